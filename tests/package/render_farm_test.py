"""The render-farm files in packaging/ and the README's copies of them: the Kubernetes Job read as
Kubernetes reads it, its index expanded as Kubernetes expands it and handed to the tool.

Usage: render_farm_test.py TOOL SOURCE_DIR VERSION
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

import yaml

TOOL, SOURCE_DIR, VERSION = sys.argv[1:4]
PACKAGING = os.path.join(SOURCE_DIR, "packaging")
JOB = os.path.join(PACKAGING, "kubernetes", "job.yaml")
CLAIM = os.path.join(PACKAGING, "kubernetes", "claim.yaml")
CONTAINERFILE = os.path.join(PACKAGING, "Containerfile")
README = os.path.join(SOURCE_DIR, "README.md")


def read(path):
    with open(path, encoding="utf-8") as text:
        return text.read()


def only_document(path):
    documents = list(yaml.safe_load_all(read(path)))
    assert len(documents) == 1, f"{path} holds {len(documents)} documents"
    return documents[0]


def expand_kubernetes(text, env):
    """A container's command and args as Kubernetes expands them: $(NAME) becomes NAME's value
    when the container has that variable and stays as written when not, $$ is one $, and any
    other $ is kept."""
    out = []
    i = 0
    while i < len(text):
        if text[i] != "$" or i + 1 == len(text):
            out.append(text[i])
            i += 1
        elif text[i + 1] == "$":
            out.append("$")
            i += 2
        elif text[i + 1] == "(" and ")" in text[i + 2:]:
            end = text.index(")", i + 2)
            name = text[i + 2:end]
            out.append(env.get(name, text[i:end + 1]))
            i = end + 1
        else:
            out.append(text[i:i + 2])
            i += 2
    return "".join(out)


def parse_as_tool(args):
    """The tool run on these arguments with --help added: it ends with status 0 when it takes
    them, 2 when its option parsing refuses them (before --help is looked at)."""
    return subprocess.run([TOOL, *args, "--help"], capture_output=True, text=True)


def shard_value(args):
    return args[args.index("--shard") + 1]


def readme_section(title):
    """The README's section of that title, up to the next heading of its level or above (code
    blocks, whose comments start with #, left alone)."""
    level = None
    lines = []
    fenced = False
    for line in read(README).splitlines(keepends=True):
        heading = None if fenced else re.match(r"(#+) (.*)$", line)
        if line.startswith("```"):
            fenced = not fenced
        if heading and level is not None and len(heading.group(1)) <= level:
            break
        if level is not None:
            lines.append(line)
        elif heading and heading.group(2) == title:
            level = len(heading.group(1))
    if level is None:
        raise AssertionError(f"the README has no section {title}")
    return "".join(lines)


def readme_command(section, program):
    """The command line of the section's shell blocks that starts with program, continuation
    lines joined."""
    for block in fenced_blocks(section, "sh"):
        for line in block.replace("\\\n", " ").splitlines():
            if line.startswith(program + " "):
                return line
    raise AssertionError(f"no {program} command in the section")


def words_as_shell_passes(command, program, env):
    """The arguments the shell gives program when it runs command in env: a stand-in of that
    name, first on the PATH, writes them out."""
    with tempfile.TemporaryDirectory(prefix="vorrelind-recipe-") as folder:
        stand_in = os.path.join(folder, program)
        with open(stand_in, "w", encoding="utf-8") as script:
            script.write('#!/bin/sh\nprintf "%s\\0" "$@"\n')
        os.chmod(stand_in, 0o755)
        out = subprocess.run(["sh", "-c", command],
                             env={**env, "PATH": folder + os.pathsep + os.environ["PATH"]},
                             check=True, capture_output=True, text=True).stdout
    return out.split("\0")[:-1]


def fenced_blocks(section, language):
    return re.findall(rf"^```{language}\n(.*?)^```$", section, re.M | re.S)


class KubernetesJobTest(unittest.TestCase):
    def setUp(self):
        self.job = only_document(JOB)
        self.spec = self.job["spec"]
        self.pod = self.spec["template"]["spec"]
        (self.container,) = self.pod["containers"]

    def shard_count(self):
        return int(shard_value(self.container["args"]).rsplit("/", 1)[1])

    def test_is_an_indexed_job_with_one_completion_per_shard(self):
        self.assertEqual((self.job["apiVersion"], self.job["kind"]), ("batch/v1", "Job"))
        self.assertEqual(self.spec["completionMode"], "Indexed")
        self.assertEqual(self.spec["completions"], self.shard_count())
        self.assertTrue(1 <= self.spec["parallelism"] <= self.spec["completions"])
        self.assertIn(self.pod["restartPolicy"], ("Never", "OnFailure"))

    def test_runs_the_packaged_tool_from_the_image_of_this_version(self):
        self.assertEqual(self.container["command"], ["vorrelind-batch"])
        self.assertTrue(self.container["image"].endswith(f"/vorrelind:{VERSION}"),
                        self.container["image"])

    def test_mounts_a_claim_every_pod_can_write(self):
        claim = only_document(CLAIM)
        self.assertEqual(claim["kind"], "PersistentVolumeClaim")
        self.assertIn("ReadWriteMany", claim["spec"]["accessModes"])
        (mount,) = self.container["volumeMounts"]
        (volume,) = [v for v in self.pod["volumes"] if v["name"] == mount["name"]]
        self.assertEqual(volume["persistentVolumeClaim"]["claimName"], claim["metadata"]["name"])
        paths = [a for a in self.container["args"] if a.startswith("/")]
        self.assertTrue(paths)
        for path in paths:
            with self.subTest(path=path):
                self.assertTrue(path.startswith(mount["mountPath"].rstrip("/") + "/"))

    def test_every_index_reaches_the_tool_as_its_own_shard(self):
        count = self.shard_count()
        env = {v["name"]: v.get("value", "") for v in self.container.get("env", [])}
        for index in range(count):
            env["JOB_COMPLETION_INDEX"] = str(index)
            args = [expand_kubernetes(a, env) for a in self.container["args"]]
            with self.subTest(index=index):
                self.assertEqual(shard_value(args), f"{index}/{count}")
                outcome = parse_as_tool(args)
                self.assertEqual(outcome.returncode, 0, outcome.stdout + outcome.stderr)

    def test_shell_form_of_the_index_is_refused(self):
        # Kubernetes runs no shell: this form reaches the tool unexpanded.
        args = [expand_kubernetes(a, {"JOB_COMPLETION_INDEX": "3"})
                for a in ["--shard", "$JOB_COMPLETION_INDEX/16", "frames_%05d.exr"]]
        self.assertEqual(shard_value(args), "$JOB_COMPLETION_INDEX/16")
        outcome = parse_as_tool(args)
        self.assertEqual(outcome.returncode, 2)
        self.assertIn("--shard", outcome.stderr)


class KubernetesExpansionTable(unittest.TestCase):
    def test_rows(self):
        env = {"JOB_COMPLETION_INDEX": "7"}
        rows = [
            ("reference", "$(JOB_COMPLETION_INDEX)/16", "7/16"),
            ("unknown_name_kept", "$(OTHER)/16", "$(OTHER)/16"),
            ("escaped_dollar", "$$(JOB_COMPLETION_INDEX)", "$(JOB_COMPLETION_INDEX)"),
            ("shell_form_kept", "$JOB_COMPLETION_INDEX", "$JOB_COMPLETION_INDEX"),
            ("unclosed_kept", "$(JOB_COMPLETION_INDEX", "$(JOB_COMPLETION_INDEX"),
            ("trailing_dollar", "a$", "a$"),
        ]
        for name, text, expected in rows:
            with self.subTest(name):
                self.assertEqual(expand_kubernetes(text, env), expected)


class ReadmeCopiesTest(unittest.TestCase):
    def setUp(self):
        self.section = readme_section("On a render farm")

    def test_manifests_are_the_files(self):
        blocks = fenced_blocks(self.section, "yaml")
        for path in (CLAIM, JOB):
            with self.subTest(path=os.path.relpath(path, SOURCE_DIR)):
                self.assertIn(read(path), blocks)

    def test_containerfile_is_the_file(self):
        self.assertIn(read(CONTAINERFILE), fenced_blocks(self.section, "dockerfile"))


class ReadmeRecipesTest(unittest.TestCase):
    """The Slurm and GNU parallel lines as their schedulers run them, handed to the tool."""

    def setUp(self):
        self.section = readme_section("On a render farm")

    def assertToolTakes(self, args):
        outcome = parse_as_tool(args)
        self.assertEqual(outcome.returncode, 0, outcome.stdout + outcome.stderr)

    def test_slurm_task_runs_its_shard_also_when_submitted_again_alone(self):
        sbatch = words_as_shell_passes(readme_command(self.section, "sbatch"), "sbatch", {})
        options = dict(word.split("=", 1) for word in sbatch if "=" in word)
        wrap = sbatch[sbatch.index("--wrap") + 1]
        first, last = map(int, options["--array"].split("-"))
        self.assertEqual(first, 0)
        count = last + 1
        self.assertTrue(options["--output"].startswith("logs/"), options["--output"])
        tasks = [(f"array_task_{task}", task, count) for task in range(count)]
        tasks.append(("task_3_submitted_alone", 3, 1))
        for name, task, tasks_in_array in tasks:
            env = {"SLURM_ARRAY_TASK_ID": str(task), "SLURM_ARRAY_TASK_COUNT": str(tasks_in_array)}
            args = words_as_shell_passes(wrap, "vorrelind-batch", env)
            with self.subTest(name):
                self.assertEqual(shard_value(args), f"{task}/{count}")
                self.assertToolTakes(args)

    def test_parallel_gives_each_input_its_shard(self):
        words = words_as_shell_passes(readme_command(self.section, "parallel"), "parallel", {})
        self.assertIn("--workdir", words)
        separator = words.index(":::")
        command = words[words.index("vorrelind-batch") + 1:separator]
        inputs = words[separator + 1:]
        count = len(inputs)
        self.assertEqual(inputs, [str(shard) for shard in range(count)])
        for shard in inputs:
            args = [word.replace("{}", shard) for word in command]
            with self.subTest(shard=shard):
                self.assertEqual(shard_value(args), f"{shard}/{count}")
                self.assertToolTakes(args)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
