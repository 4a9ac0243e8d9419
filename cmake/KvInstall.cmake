# Installation: component "library" (the library), "development" (its import library or
# link name, the public header, a CMake package and, on Linux, a pkg-config file),
# "client" (the client kvpxi)
# and the optional "simulators", which go into a folder of their own so that they never
# shadow the real closed libraries beside the library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(KVPXIeSMu INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(KVPXIeSMu PROPERTIES PUBLIC_HEADER ${CMAKE_SOURCE_DIR}/include/KVPXIeSMu.h)
if(NOT WIN32)
    # The closed libraries are found beside the library.
    set_target_properties(KVPXIeSMu PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(TARGETS KVPXIeSMu EXPORT KVPXIeSMuTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(WIN32)
    # For MSVC: the import library KVPXIeSMu.lib, and the .def other tools make theirs from.
    install(FILES ${KV_MSVC_IMPORT_LIBRARY} ${CMAKE_SOURCE_DIR}/source/KVPXIeSMu.def
        DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()

set(simulator_folder kvpxi-simulators)
install(TARGETS kvsmbus kvpxibaf
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/${simulator_folder} COMPONENT simulators EXCLUDE_FROM_ALL
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${simulator_folder} COMPONENT simulators EXCLUDE_FROM_ALL
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/${simulator_folder} COMPONENT simulators EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/simulators/kvsim_control.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kvsim COMPONENT simulators EXCLUDE_FROM_ALL)

if(NOT WIN32)
    # The installed client finds the installed library (Windows: beside it in bin/).
    file(RELATIVE_PATH client_to_libdir /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(kvpxi PROPERTIES INSTALL_RPATH "$ORIGIN/${client_to_libdir}")
endif()
install(TARGETS kvpxi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KVPXIeSMu)
install(EXPORT KVPXIeSMuTargets NAMESPACE KVPXIeSMu:: DESTINATION ${config_dir} COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/KVPXIeSMuConfig.cmake.in
    ${CMAKE_BINARY_DIR}/KVPXIeSMuConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KVPXIeSMuConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KVPXIeSMuConfig.cmake ${CMAKE_BINARY_DIR}/KVPXIeSMuConfigVersion.cmake
    DESTINATION ${config_dir} COMPONENT development)

if(NOT WIN32)
    file(RELATIVE_PATH KV_PC_LIBDIR_FROM_PCDIR /prefix/${KV_PKGCONFIG_INSTALL_DIR}
        /prefix/${CMAKE_INSTALL_LIBDIR})
    file(RELATIVE_PATH KV_PC_INCLUDE_FROM_LIBDIR /prefix/${CMAKE_INSTALL_LIBDIR}
        /prefix/${CMAKE_INSTALL_INCLUDEDIR})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/KVPXIeSMu.pc.in ${CMAKE_BINARY_DIR}/KVPXIeSMu.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/KVPXIeSMu.pc DESTINATION ${KV_PKGCONFIG_INSTALL_DIR}
        COMPONENT development)
endif()

# The example chassis, registry file, descriptions and SMBIOS tables, which the client
# uses under --simulate for every variable left unset.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kvpxi/examples
    COMPONENT client)
