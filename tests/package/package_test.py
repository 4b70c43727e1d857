"""The Debian package CPack makes from this build: its name and fields, its files, the libraries
it declares, and what its programs and manual page say about themselves.

Usage: package_test.py CPACK CPACK_CONFIG VERSION GUI(ON|OFF)
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest

CPACK, CPACK_CONFIG, VERSION, GUI = sys.argv[1:5]
WITH_WINDOW = GUI.upper() in ("ON", "1", "TRUE", "YES")


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="vorrelind-package-")
        out = cls.folder.name
        subprocess.run([CPACK, "--config", CPACK_CONFIG, "-B", out], check=True,
                       stdout=subprocess.DEVNULL)
        cls.debs = sorted(name for name in os.listdir(out) if name.endswith(".deb"))
        cls.deb = os.path.join(out, cls.debs[0]) if len(cls.debs) == 1 else None
        cls.tree = os.path.join(out, "tree")
        if cls.deb:
            run("dpkg-deb", "-x", cls.deb, cls.tree)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def setUp(self):
        self.assertEqual(len(self.debs), 1, f"CPack made {self.debs}")

    def field(self, name):
        return run("dpkg-deb", "--field", self.deb, name).strip()

    def entries(self):
        """(mode, owner, path) of each file in the package, directories left out."""
        rows = []
        for line in run("dpkg-deb", "--contents", self.deb).splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            if not mode.startswith("d"):
                rows.append((mode, owner, path.removeprefix(".")))
        return rows

    def test_name_and_fields_carry_the_project_version(self):
        arch = run("dpkg", "--print-architecture").strip()
        self.assertEqual(os.path.basename(self.deb), f"vorrelind_{VERSION}_{arch}.deb")
        for name, expected in [("Package", "vorrelind"), ("Version", VERSION),
                               ("Architecture", arch)]:
            with self.subTest(field=name):
                self.assertEqual(self.field(name), expected)

    def test_holds_exactly_the_programs_page_and_entry_owned_by_root(self):
        expected = {
            "/usr/bin/vorrelind-batch": "-rwxr-xr-x",
            "/usr/bin/vorrelind-samples": "-rwxr-xr-x",
            "/usr/share/man/man1/vorrelind-batch.1.gz": "-rw-r--r--",
        }
        if WITH_WINDOW:
            expected["/usr/bin/vorrelind"] = "-rwxr-xr-x"
            expected["/usr/share/applications/vorrelind.desktop"] = "-rw-r--r--"
        entries = self.entries()
        self.assertEqual({path: mode for mode, _owner, path in entries}, expected)
        for _mode, owner, path in entries:
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")

    def test_declares_the_package_of_every_library_its_programs_link(self):
        declared = {re.split(r"[ (]", part.strip())[0]
                    for part in self.field("Depends").split(",")}
        self.assertFalse({name for name in declared if name.endswith("-dev")})
        programs = [path for mode, _owner, path in self.entries() if mode.startswith("-rwx")]
        self.assertTrue(programs)
        links = []  # (program, library, the file it resolves to here)
        for program in programs:
            binary = self.tree + program
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]",
                                run("readelf", "--dynamic", binary))
            found = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", binary), re.M))
            links += [(program, library, found.get(library)) for library in needed]
        owners = owning_packages({path for _program, _library, path in links if path})
        for program, library, path in links:
            with self.subTest(program=program, library=library):
                self.assertIsNotNone(path, "not found by ldd")
                self.assertIn(owners.get(path), declared)

    def test_tool_reports_the_package_version(self):
        out = run(self.tree + "/usr/bin/vorrelind-batch", "--version")
        self.assertEqual(out, f"vorrelind-batch {self.field('Version')}\n")

    def test_manual_page_names_every_option_of_the_help(self):
        help_text = run(self.tree + "/usr/bin/vorrelind-batch", "--help")
        options = re.findall(r"^\s+(?:-\w, )?(--[a-z-]+)", help_text, re.M)
        self.assertIn("--shard", options)
        with gzip.open(self.tree + "/usr/share/man/man1/vorrelind-batch.1.gz", "rt") as page:
            text = page.read()
        self.assertIn(f'"vorrelind-batch {VERSION}"', text.split("\n", 2)[1])
        for option in options:
            with self.subTest(option=option):
                self.assertIn("\\fB" + option.replace("-", "\\-") + "\\fR", text)

    @unittest.skipUnless(WITH_WINDOW, "this build has no window")
    def test_desktop_entry_is_valid_and_starts_the_packaged_window(self):
        entry = self.tree + "/usr/share/applications/vorrelind.desktop"
        subprocess.run(["desktop-file-validate", entry], check=True)
        with open(entry, encoding="utf-8") as text:
            program = re.search(r"^Exec=(\S+)", text.read(), re.M).group(1)
        self.assertTrue(os.access(self.tree + "/usr/bin/" + program, os.X_OK), program)


def owning_packages(paths):
    """The installed package that holds each library, whichever side of the merged /usr its
    path names: {path: package}, in one look-up of the package database."""
    spellings = {}
    for path in paths:
        for spelling in (path, re.sub(r"^/usr(?=/lib)", "", path), "/usr" + path):
            spellings.setdefault(spelling, path)
    listed = subprocess.run(["dpkg-query", "--search", *spellings], capture_output=True,
                            text=True).stdout
    owners = {}
    for line in listed.splitlines():
        package, _, spelling = line.partition(": ")
        if spelling in spellings:
            owners[spellings[spelling]] = package.split(":")[0]
    return owners


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
