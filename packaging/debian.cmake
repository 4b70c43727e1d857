# The Debian package, made by tools/package.sh: both programs, the sample generator, the manual
# page and the desktop entry. Its version is the project's; its dependencies are the libraries
# the programs link, as dpkg-shlibdeps finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorrelind)
set(CPACK_PACKAGE_VENDOR Vorrelind)
set(CPACK_PACKAGE_CONTACT "Vorrelind maintainers <maintainers@users.noreply.c-seed-fb76849a.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "panoramic textures into circular fisheye images")
set(CPACK_PACKAGE_DESCRIPTION
    "Vorrelind projects a panoramic texture into a circular fisheye image, a dome master.
vorrelind is the window; vorrelind-batch does the same from the command line, for scripts,
image sequences split between machines, and raw video through pipes; vorrelind-samples
writes a demo texture and blank canvases.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
