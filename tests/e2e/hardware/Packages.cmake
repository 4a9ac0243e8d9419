# The Debian packages as a deployer gets them: cpack builds them into a fresh folder; their
# dependencies, file lists and lintian's verdict are checked; the client then runs from
# their contents unpacked into a temporary root, on the hardware libraries and on the
# simulators.
cmake_minimum_required(VERSION 3.25)  # empty list fields are kept
file(REMOVE_RECURSE ${WORK_DIR})
set(packages ${WORK_DIR}/packages)
set(root ${WORK_DIR}/root)

include(${CMAKE_CURRENT_LIST_DIR}/../RunExpecting.cmake)

function(expect text pattern what)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "${what}: no match for '${pattern}' in:\n${text}")
    endif()
endfunction()

run(0 cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${packages})

# Package, what its Depends must hold, what they must not, the files it must carry.
set(v "\\(= ${VERSION}\\)")
set(cases
    "libkvpxiesmu4|libc6|libstdc|usr/lib/libKVPXIeSMu.so.4 usr/share/doc/libkvpxiesmu4/copyright"
    "libkvpxiesmu-dev|libkvpxiesmu4 ${v}||usr/include/KVPXIeSMu.h usr/lib/libKVPXIeSMu.so usr/${PKGCONFIG_DIR}/KVPXIeSMu.pc usr/lib/cmake/KVPXIeSMu/KVPXIeSMuConfig.cmake"
    "kvpxi|libkvpxiesmu4 ${v}||usr/bin/kvpxi usr/share/man/man1/kvpxi.1.gz usr/share/kvpxi/examples/chassis.json usr/share/kvpxi/examples/registry.ini"
    "kvpxi-simulators|libkvpxiesmu4 ${v}|libstdc|usr/lib/kvpxi-simulators/libkvsmbus.so usr/lib/kvpxi-simulators/libkvpxibaf.so"
    "kvpxi-hardware|libi2c0.*libpci3|libstdc|usr/lib/libkvsmbus.so usr/lib/libkvpxibaf.so usr/lib/udev/rules.d/99-kvpxi-i2c.rules usr/lib/modules-load.d/kvpxi.conf usr/share/lintian/overrides/kvpxi-hardware")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 needs)
    list(GET fields 2 refuses)
    list(GET fields 3 files)
    file(GLOB deb ${packages}/${name}_${VERSION}_*.deb)
    if(NOT deb)
        message(FATAL_ERROR "no package ${name} in ${packages}")
    endif()
    run(0 dpkg-deb -f ${deb} Depends)
    expect("${run_output}" "${needs}" "${name} Depends")
    if(refuses AND run_output MATCHES "${refuses}")
        message(FATAL_ERROR "${name} depends on ${refuses}: ${run_output}")
    endif()
    run(0 dpkg-deb -c ${deb})
    string(REPLACE " " ";" files "${files}")
    foreach(path IN LISTS files)
        expect("${run_output}" " \\./${path}( -> [^\n]+)?\n" "${name} files")
    endforeach()
    run(0 dpkg-deb -x ${deb} ${root})
endforeach()

# The group rule of i2c-tools, and i2c-dev loaded at boot.
file(READ ${root}/usr/lib/udev/rules.d/99-kvpxi-i2c.rules rule)
expect("${rule}" "\nSUBSYSTEM==\"i2c-dev\", KERNEL==\"i2c-\\[0-9\\]\\*\", GROUP=\"i2c\", MODE=\"0660\"" "udev rule")
file(READ ${root}/usr/lib/modules-load.d/kvpxi.conf modules)
expect("${modules}" "\ni2c-dev\n" "modules-load.d entry")
# ldconfig runs through dpkg's trigger, never from a maintainer script: the hardware
# package keeps its own scripts (the group i2c), the others have none.
foreach(name libkvpxiesmu4 kvpxi-hardware kvpxi-simulators)
    file(GLOB deb ${packages}/${name}_*.deb)
    run(0 dpkg-deb -I ${deb})
    set(info "${run_output}")
    if(name STREQUAL "kvpxi-simulators")
        # Its libraries sit in a folder of their own, which ldconfig does not read.
        if(info MATCHES "postinst|postrm|triggers")
            message(FATAL_ERROR "${name} has maintainer scripts or triggers:\n${info}")
        endif()
        continue()
    endif()
    foreach(script postinst postrm)
        execute_process(COMMAND dpkg-deb -I ${deb} ${script} OUTPUT_VARIABLE text ERROR_QUIET)
        if(text MATCHES "ldconfig")
            message(FATAL_ERROR "${name} ${script} calls ldconfig:\n${text}")
        endif()
    endforeach()
    execute_process(COMMAND dpkg-deb -I ${deb} triggers OUTPUT_VARIABLE text)
    expect("${text}" "^activate-noawait ldconfig\n$" "${name} triggers")
endforeach()
file(GLOB hardware ${packages}/kvpxi-hardware_*.deb)
run(0 dpkg-deb -I ${hardware})
expect("${run_output}" "postinst.*postrm.*triggers" "kvpxi-hardware maintainer scripts")

# lintian: no error and no warning; an override only with a comment saying why.
file(GLOB debs ${packages}/*.deb)
execute_process(COMMAND lintian --allow-root --show-overrides ${debs} OUTPUT_VARIABLE verdict
    ERROR_VARIABLE err RESULT_VARIABLE result)
if(verdict MATCHES "(^|\n)[EW]: " OR NOT result MATCHES "^[01]$")
    message(FATAL_ERROR "lintian (exit ${result}):\n${verdict}\n${err}")
endif()
# lintian prints an override's comment just before it.
string(REPLACE ";" "," lines "${verdict}")
string(REPLACE "\n" ";" lines "${lines}")
set(previous "")
foreach(line IN LISTS lines)
    if(line MATCHES "^O: " AND NOT previous MATCHES "^N: ")
        message(FATAL_ERROR "a lintian override without a comment: ${line}\nin:\n${verdict}")
    endif()
    set(previous "${line}")
endforeach()

# The client from the unpacked root: it finds the library and the hardware libraries
# beside it through its own run path, nothing from the build tree.
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{LD_PRELOAD})
unset(ENV{KVPXI_SIMULATE})
set(client ${root}/usr/bin/kvpxi)
run(0 ${client} --version)
expect("${run_output}" "${VERSION}" "kvpxi --version")
# The hardware library's own reasons prove it is the one loaded.
set(ENV{KVPXI_I2C_SYSFS} ${WORK_DIR}/no-i2c)
run(1 ${client} smbus list)
expect("${run_output}" "-52006.*no-i2c/devices does not exist" "kvpxi smbus list")
unset(ENV{KVPXI_I2C_SYSFS})
# With no variable set, --simulate takes the examples the client package carries.
foreach(variable KVSIM_CHASSIS KVPXI_REGISTRY KVPXI_SMBIOS_DIR)
    unset(ENV{${variable}})
endforeach()
run(0 ${client} --simulate list)
expect("${run_output}" "Kalvern KVE-4410 \\(SMBus 0\\)" "kvpxi --simulate list")
