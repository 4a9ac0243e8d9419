# Debian packages (cpack -G DEB): one per installed component.
#   libkvpxiesmu4      component library     the library
#   libkvpxiesmu-dev   component development the header, the link name, CMake and pkg-config files
#   kvpxi              component client      the client and its manual page
#   kvpxi-simulators   component simulators  the simulators of the closed libraries
#   kvpxi-hardware     component hardware    the Linux hardware libraries, the udev rule,
#                                            the modules-load.d entry for i2c-dev
# dpkg-shlibdeps finds the system libraries' packages (libc6, libi2c0, libpci3); the
# packages' dependencies on one another are written here.
if(WIN32)
    include(PackagingWindows)
    return()
endif()

set(kv_packaging_dir ${CMAKE_SOURCE_DIR}/cmake/debian)
set(kv_deb_version ${PROJECT_VERSION})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvpxiesmu)
set(CPACK_PACKAGE_VERSION ${kv_deb_version})
set(CPACK_PACKAGE_CONTACT "KVPXIeSMu developers <kvpxiesmu@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "system modules of PXI Express chassis")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development client simulators hardware)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries of this build that others need, for dpkg-shlibdeps to find.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin ${KV_HARDWARE_DIR})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Packages with libraries in the linker's folders have ldconfig run after them.
set(kv_ldconfig_trigger ${kv_packaging_dir}/triggers)
# Manual pages and changelogs are compressed as Debian wants them; cpack's own ldconfig
# scripts are taken out again (the trigger runs ldconfig).
set(CPACK_PRE_BUILD_SCRIPTS ${kv_packaging_dir}/CompressDocs.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${kv_packaging_dir}/DropGeneratedLdconfig.cmake)

set(exact "(= ${kv_deb_version})")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libkvpxiesmu4)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${kv_ldconfig_trigger})
# Loading the library needs the closed libraries' roles: the hardware ones, or the
# simulators the client preloads with --simulate.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS "kvpxi-hardware ${exact}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SUGGESTS "kvpxi-simulators ${exact}, kvpxi ${exact}")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "library for the system modules of PXI Express chassis
 Finds the system modules of PXI Express chassis from their description files
 and the SMBus controllers, and answers their information, chassis EEPROM and
 SMBus transactions.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkvpxiesmu-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libkvpxiesmu4 ${exact}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "library for PXI Express system modules: development files
 The public header, the link name, a CMake package and a pkg-config file of
 libKVPXIeSMu.")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME kvpxi)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "libkvpxiesmu4 ${exact}")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "kvpxi-hardware ${exact}")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS "kvpxi-simulators ${exact}")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "command-line client for PXI Express system modules
 Lists the system modules of PXI Express chassis, shows their information and
 chassis EEPROM, runs SMBus transactions and says why a controller is no module.")

set(CPACK_DEBIAN_SIMULATORS_PACKAGE_NAME kvpxi-simulators)
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_DEPENDS "libkvpxiesmu4 ${exact}")
set(CPACK_COMPONENT_SIMULATORS_DESCRIPTION "simulated chassis for the PXI Express system module library
 Simulators of the SMBus access and bridge access libraries, which the client
 loads with --simulate to answer from a chassis file instead of hardware.")

set(CPACK_DEBIAN_HARDWARE_PACKAGE_NAME kvpxi-hardware)
set(CPACK_DEBIAN_HARDWARE_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_HARDWARE_PACKAGE_DEPENDS "adduser, udev | systemd-standalone-udev")
set(CPACK_DEBIAN_HARDWARE_PACKAGE_SUGGESTS "i2c-tools")
set(CPACK_DEBIAN_HARDWARE_PACKAGE_CONTROL_EXTRA ${kv_ldconfig_trigger}
    ${kv_packaging_dir}/kvpxi-hardware/postinst ${kv_packaging_dir}/kvpxi-hardware/postrm)
set(CPACK_COMPONENT_HARDWARE_DESCRIPTION "Linux hardware libraries for PXI Express system modules
 The SMBus access library over i2c-dev and the bridge access library over the
 PCI sysfs tree, with a udev rule giving the i2c device nodes to group i2c and
 an entry loading the i2c-dev module at boot.")

# lintian's verdicts the interface makes unavoidable, each with why.
install(FILES ${kv_packaging_dir}/kvpxi-hardware/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kvpxi-hardware
    COMPONENT hardware EXCLUDE_FROM_ALL)

# Each package's copyright and changelog.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    set(doc ${CMAKE_BINARY_DIR}/packaging/${package})
    string(TIMESTAMP kv_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    configure_file(${kv_packaging_dir}/changelog.in ${doc}/changelog @ONLY)
    install(FILES ${kv_packaging_dir}/copyright ${doc}/changelog
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
