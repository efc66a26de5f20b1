# The Debian package zarn-host: cpack -G DEB in a configured and built release build
# (build/release) makes zarn-host_<version>_<arch>.deb, with zarn-host, its components,
# the SDK, the documents, the systemd unit zarn-host-serve@.service and the demo scenario
# as the conffile /etc/zarn-host/demo.scenario. docs/deploy.md takes it from there, and
# .ci/package-check checks it.

set(CPACK_PACKAGE_NAME zarn-host)
set(CPACK_PACKAGE_VENDOR "the zarn panel components authors")
set(ZARN_PACKAGE_MAINTAINER "zarn panel components authors <maintainers@zarn.invalid>"
    CACHE STRING "The Debian package's maintainer, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${ZARN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZARN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "broadcast control panel host in the browser, with its component SDK")
set(CPACK_PACKAGE_DESCRIPTION
    "zarn-host runs panel components in a studio of simulated or linked routers (Videohub,\n"
    "SW-P-08) and serves their panels and the routers to operators' browsers: takes, locks\n"
    "and salvos, kept in a state file across restarts. The systemd unit\n"
    "zarn-host-serve@.service runs /etc/zarn-host/<instance>.scenario as a service.\n"
    "\n"
    "The package also holds the SDK to build components (headers, the string library, a\n"
    "CMake package and a pkg-config file) and the documents.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The paths of the unit and of the conffile hold for this prefix alone.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The release build keeps its debug information; the package does not.
set(CPACK_STRIP_FILES ON)

# The dependencies: from the libraries the programs use, where dpkg-shlibdeps (dpkg-dev)
# can say which packages hold them; else named here.
find_program(ZARN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZARN_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libsqlite3-0, libstdc++6")
endif()

# The maintainer scripts (systemd told of the unit where it runs) and the conffile.
set(zarn_debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${zarn_debian_dir}/postinst ${zarn_debian_dir}/prerm ${zarn_debian_dir}/postrm
    ${zarn_debian_dir}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
