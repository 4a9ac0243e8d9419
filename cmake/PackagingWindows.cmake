# The Windows installer (cpack -G NSIS in a Windows build folder): kvpxi-<version>-win64.exe,
# a 64-bit installer (NSIS's amd64-unicode target) made from cmake/nsis/NSIS.template.in.
#   library      KVPXIeSMu.dll (always)
#   client       kvpxi.exe and the examples
#   simulators   the simulators, in bin\kvpxi-simulators\
#   development  the header, the import libraries and the .def, the CMake package (optional)
# It also writes the registry value Path (32-bit view) naming a descriptions folder, and
# on request adds the client's folder to the system PATH; its uninstaller takes back only
# what it added.
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME KVPXIeSMu)
set(CPACK_PACKAGE_VENDOR Kalvern)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "system modules of PXI Express chassis")
set(CPACK_PACKAGE_FILE_NAME kvpxi-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY KVPXIeSMu)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY KVPXIeSMu)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "KVPXIeSMu ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "KVPXIeSMu ${PROJECT_VERSION}")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS "-V2")
# Our own script template, in place of CPack's.
list(PREPEND CPACK_MODULE_PATH ${CMAKE_SOURCE_DIR}/cmake/nsis)
# The descriptions shipped with the examples, which the installer copies into the
# descriptions folder the registry names (one line each in the script).
file(GLOB kv_descriptions RELATIVE "${CMAKE_SOURCE_DIR}/examples/PXIe System Modules"
    "${CMAKE_SOURCE_DIR}/examples/PXIe System Modules/*.ini")
set(CPACK_NSIS_KV_INSTALL_DESCRIPTIONS "")
set(CPACK_NSIS_KV_UNINSTALL_DESCRIPTIONS "")
foreach(file IN LISTS kv_descriptions)
    string(APPEND CPACK_NSIS_KV_INSTALL_DESCRIPTIONS "  !insertmacro InstallDescription '${file}'\n")
    string(APPEND CPACK_NSIS_KV_UNINSTALL_DESCRIPTIONS "    !insertmacro UninstallDescription '${file}'\n")
endforeach()

set(CPACK_COMPONENTS_ALL library client simulators development)
set(CPACK_COMPONENT_LIBRARY_DISPLAY_NAME "Library")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "KVPXIeSMu.dll, which test software loads")
set(CPACK_COMPONENT_LIBRARY_REQUIRED ON)
set(CPACK_COMPONENT_CLIENT_DISPLAY_NAME "Client kvpxi")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "The command-line client and the example chassis")
set(CPACK_COMPONENT_CLIENT_DEPENDS library)
set(CPACK_COMPONENT_SIMULATORS_DISPLAY_NAME "Simulators")
set(CPACK_COMPONENT_SIMULATORS_DESCRIPTION
    "Simulated closed libraries, in a folder of their own, for kvpxi --simulate")
set(CPACK_COMPONENT_SIMULATORS_DEPENDS library)
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "Development files")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "KVPXIeSMu.h, the import libraries KVPXIeSMu.lib (MSVC) and libKVPXIeSMu.dll.a (MinGW), the .def and the CMake package")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)

include(CPack)
