# Installs the files that run zarn-host serve as a service, under the prefix being
# installed to (cmake --install, and cpack, which installs under /usr whatever prefix the
# build was configured for; hence a script run then, not paths fixed when configuring):
# the systemd unit zarn-host-serve@.service into <prefix>/lib/systemd/system, written with
# that prefix's paths, and the demo scenario into the configuration folder, which is
# /etc/zarn-host under the prefix /usr (or /) and <prefix>/<sysconfdir>/zarn-host under any
# other.
# Set by packaging/CMakeLists.txt: ZARN_UNIT_TEMPLATE, ZARN_UNIT_OUTPUT (where the unit is
# written first), ZARN_DEMO_SCENARIO, and ZARN_BINDIR, ZARN_SYSCONFDIR and ZARN_DOCDIR as
# GNUInstallDirs has them (relative to the prefix, or absolute).

string(REGEX REPLACE "/+$" "" zarn_prefix "${CMAKE_INSTALL_PREFIX}")

# <prefix>/<dir>, or <dir> when it is absolute.
function(zarn_installed_path variable dir)
    if(IS_ABSOLUTE "${dir}")
        set(${variable} "${dir}" PARENT_SCOPE)
    else()
        set(${variable} "${zarn_prefix}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

zarn_installed_path(ZARN_BIN_DIR "${ZARN_BINDIR}")
zarn_installed_path(ZARN_DOC_DIR "${ZARN_DOCDIR}")
if((zarn_prefix STREQUAL "/usr" OR zarn_prefix STREQUAL "") AND ZARN_SYSCONFDIR STREQUAL "etc")
    set(ZARN_CONFIG_DIR "/etc/zarn-host")
else()
    zarn_installed_path(zarn_sysconf_dir "${ZARN_SYSCONFDIR}")
    set(ZARN_CONFIG_DIR "${zarn_sysconf_dir}/zarn-host")
endif()

configure_file("${ZARN_UNIT_TEMPLATE}" "${ZARN_UNIT_OUTPUT}" @ONLY)
file(INSTALL "${ZARN_UNIT_OUTPUT}" DESTINATION "${zarn_prefix}/lib/systemd/system")
file(INSTALL "${ZARN_DEMO_SCENARIO}" DESTINATION "${ZARN_CONFIG_DIR}")
