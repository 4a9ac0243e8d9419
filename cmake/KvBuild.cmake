# Build helpers shared by every folder: the platform split, warnings, unit tests.

if(WIN32)
    set(KV_PLATFORM win32)
else()
    set(KV_PLATFORM posix)
endif()

if(MINGW)
    # The DLL and the test programs need no MinGW runtime DLL.
    add_link_options(-static-libgcc -static-libstdc++ -static)
endif()

# Shared libraries carry their own C++ runtime: the DLLs (every MinGW link above is
# static) and, on Linux, the library and the simulators. dlopen then loads no libstdc++,
# a client's runtime never meets ours, and with the runtime's symbols hidden no unique
# symbol pins the library past dlclose; what the runtime allocates at load is released
# at unload. Sanitizer builds keep the shared runtime: their interceptors of its
# allocation and exception functions would not see a private static copy.
function(kv_static_cxx_runtime target)
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
        return()
    endif()
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/kvorra/quarks/memory/StaticRuntimeRelease.cpp)
    if(NOT WIN32)
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
            -Wl,--exclude-libs,libstdc++.a:libgcc.a:libgcc_eh.a)
    endif()
endfunction()

# kv_add_version_resource(TARGET DESCRIPTION): on Windows, the version resource every
# shipped binary carries (file and product version, its file name and what it is).
function(kv_add_version_resource target description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(KV_RC_FILE_TYPE VFT_APP)
        set(KV_RC_FILE_NAME ${target}.exe)
    else()
        set(KV_RC_FILE_TYPE VFT_DLL)
        set(KV_RC_FILE_NAME ${target}.dll)
    endif()
    set(KV_RC_NAME ${target})
    set(KV_RC_DESCRIPTION "${description}")
    set(rc ${CMAKE_BINARY_DIR}/version-resources/${target}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/VersionResource.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()

# Where the pkg-config file is installed: on a multiarch system the architecture's own
# folder, which the cross-building pkg-config of Debian searches too (it skips
# lib/pkgconfig), else lib/pkgconfig.
include(GNUInstallDirs)
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(KV_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig)
else()
    set(KV_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# Internal include roots: the repository (folders by subsystem) and the platform layer.
set(KV_INCLUDE_DIRS ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/kvorra ${CMAKE_SOURCE_DIR}/include)

# A static library of one subsystem: its portable sources plus, for each name given
# under PLATFORM, the file NAME_win32.cpp or NAME_posix.cpp that completes it.
function(kv_add_subsystem target)
    cmake_parse_arguments(ARG "" "" "SOURCES;PLATFORM;DEPENDS" ${ARGN})
    set(sources ${ARG_SOURCES})
    foreach(name IN LISTS ARG_PLATFORM)
        list(APPEND sources ${name}_${KV_PLATFORM}.cpp)
    endforeach()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${KV_INCLUDE_DIRS})
    target_compile_definitions(${target} PRIVATE KVPXI_BUILDING_LIBRARY)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(ARG_DEPENDS)
        target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    endif()
endfunction()

if(KVPXI_BUILD_TESTS)
    if(CMAKE_CROSSCOMPILING)
        # Debian's googletest sources, built by the cross compiler.
        set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    else()
        find_package(GTest REQUIRED)
        include(GoogleTest)
    endif()
endif()

# Tests that run a Windows program: under Wine they share the wine server that the
# fixture wine_server keeps up (tests/CMakeLists.txt).
function(kv_under_wine)
    if(CMAKE_CROSSCOMPILING)
        set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine_server)
    endif()
endfunction()

# A GoogleTest program. Natively each test case is its own CTest test; under Wine the
# program is one CTest test, since every start of a Windows program costs a Wine start.
# REGISTRY: the program writes the registry value naming the descriptions; under Wine
# every program of the prefix shares the registry, so such programs run one at a time.
# TIMEOUT: seconds after which a test counts as hung.
function(kv_add_gtest name)
    cmake_parse_arguments(ARG "REGISTRY" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${KV_INCLUDE_DIRS} ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KV_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${name} COMMAND ${name})
        kv_under_wine(${name})
        if(ARG_REGISTRY)
            set_tests_properties(${name} PROPERTIES RESOURCE_LOCK kv_registry)
        endif()
        if(ARG_TIMEOUT)
            set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
        endif()
    elseif(ARG_TIMEOUT)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120)
    endif()
endfunction()

# Header-only libraries from Debian (nlohmann-json, CLI11). The cross compiler gets an
# include folder of the build tree that links to their folders only, never /usr/include.
function(kv_host_headers target)
    if(CMAKE_CROSSCOMPILING)
        set(dir ${CMAKE_BINARY_DIR}/host-headers)
        foreach(name nlohmann CLI)
            if(NOT EXISTS ${dir}/${name})
                file(MAKE_DIRECTORY ${dir})
                file(CREATE_LINK /usr/include/${name} ${dir}/${name} SYMBOLIC)
            endif()
        endforeach()
        target_include_directories(${target} PUBLIC ${dir})
    endif()
endfunction()

# Adds every folder matching `pattern` (relative to the calling folder) that holds a
# CMakeLists.txt: each test area, benchmark and fuzz target has a folder of its own.
function(kv_add_subdirectories)
    foreach(pattern IN LISTS ARGN)
        file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
        foreach(dir IN LISTS dirs)
            if(EXISTS ${dir}/CMakeLists.txt)
                add_subdirectory(${dir})
            endif()
        endforeach()
    endforeach()
endfunction()
