# A Debian package made by CPack from the install rules: `cpack -G DEB` in the
# build folder leaves composition-app_<version>_<arch>.deb there. Installed
# under /usr. The libraries the binaries link are found by dpkg-shlibdeps;
# what they load at run time without linking it is named here.
set(CPACK_PACKAGE_NAME composition-app)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "composition-app developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Hand-tracking painting composition with its runtime, runner and live-editing host")
set(CPACK_PACKAGE_DESCRIPTION
    "composition-app runs an interactive painting driven by hand tracking (or the mouse), with the runtime that starts, schedules, supervises and stops it. composition-ctl controls a running composition and watches its telemetry; composition-host replaces a running composition by a rebuilt module and keeps its state.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(ZEL_PACKAGE_MAINTAINER "composition-app developers <maintainers@localhost>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debugging information stays in the build; the package holds stripped binaries.
set(CPACK_STRIP_FILES ON)
# Used at run time, not linked: the OpenGL driver (llvmpipe on machines
# without a GPU), the font every text image can fall back to, and Graphviz's
# dot program, which draws composition-ctl's graph pictures.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1-mesa-dri, libegl-mesa0, fonts-dejavu-core, graphviz")
include(CPack)
