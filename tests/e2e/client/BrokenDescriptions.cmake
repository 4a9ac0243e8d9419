# Broken description sets, one folder each in tests/fixtures/broken (and two made here:
# a file over the size limit and registry values with Path pitfalls): for each, the exit
# status and every line on standard error of check, list, diagnose and of commands that
# name a module. Each expected line is a pattern for one line after "kvpxi: ", in order.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
include(${CMAKE_CURRENT_LIST_DIR}/../RegistryPath.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")

# A file over the size limit: a valid description followed by comment lines.
set(large "${WORK_DIR}/too_large/PXIe System Modules")
file(MAKE_DIRECTORY "${large}")
file(READ "${FIXTURES}/section_twice/PXIe System Modules/SectionTwice.ini" text)
string(REPEAT "; padding padding padding padding padding padding padding padding padding\n" 30000 padding)
file(WRITE "${large}/Large.ini" "${text}${padding}")

# expect(CASE EXIT COMMAND... LINES pattern...): runs the client with the registry naming
# the case's folder; `check` alone checks every .ini file of the folder.
function(expect case expected_exit)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINES")
    set(folder "${FIXTURES}/${case}")
    if(NOT EXISTS "${folder}")
        set(folder "${WORK_DIR}/${case}")
    endif()
    kv_set_registry_path("${HOST_ROOT}${folder}/")
    set(command ${arg_UNPARSED_ARGUMENTS})
    if(command STREQUAL "check")
        file(GLOB files "${folder}/PXIe System Modules/*.ini")
        list(SORT files)
        list(TRANSFORM files PREPEND "${HOST_ROOT}")
        list(APPEND command ${files})
    endif()
    execute_process(COMMAND ${EMULATOR} ${CLIENT} ${command} RESULT_VARIABLE exit
        OUTPUT_QUIET ERROR_VARIABLE err)
    string(REPLACE "\r" "" err "${err}")
    string(REGEX REPLACE "\n$" "" err "${err}")
    set(lines "")
    if(NOT err STREQUAL "")
        string(REPLACE ";" "," err "${err}")
        string(REPLACE "\n" ";" lines "${err}")
    endif()
    set(problems "")
    if(NOT exit STREQUAL "${expected_exit}")
        string(APPEND problems "  exit ${exit}, expected ${expected_exit}\n")
    endif()
    list(LENGTH lines count)
    list(LENGTH arg_LINES wanted)
    if(NOT count EQUAL wanted)
        string(APPEND problems "  ${count} lines on standard error, expected ${wanted}\n")
    else()
        foreach(line pattern IN ZIP_LISTS lines arg_LINES)
            if(NOT "${line}" MATCHES "^kvpxi: ${pattern}$")
                string(APPEND problems "  line '${line}'\n    does not match '${pattern}'\n")
            endif()
        endforeach()
    endif()
    if(problems)
        string(REPLACE ";" "\n  " shown "${lines}")
        set(failures "${failures}${case}: ${arg_UNPARSED_ARGUMENTS}\n${problems}  standard error:\n  ${shown}\n"
            PARENT_SCOPE)
    endif()
endfunction()

set(neither ".*: neither description class accepts it: ")
set(faults "[0-9]+ faults? in the descriptions, named above. `kvpxi check FILE` explains each")
set(vidpid_read "the library reads only a part of it, 0x00001AB4. it looks for SMBus controllers with the IDs 0x0000:0x1AB4. expected")

# Numbers the library reads only in part: it keeps its reading, the client flags it.
foreach(command check list)
    set(no_module "")
    if(command STREQUAL "list")
        set(no_module "Test LspciIds: no module: none of the 3 SMBus controllers has the description's vendor and product IDs 0x0000:0x1AB4 .*")
    endif()
    expect(vidpid_lspci 1 ${command} LINES
        ".*LspciIds.ini:5: \\[ModuleId\\] SMBUSVIDPID = 1AB4:0201: ${vidpid_read} 1AB40201 \\(vendor and product ID joined, no ':'\\)"
        ${no_module})
endforeach()
expect(vidpid_letter 1 check LINES ".*Letter.ini:5: \\[ModuleId\\] SMBUSVIDPID = 1AB4G201: ${vidpid_read} one hexadecimal number .*")
expect(vidpid_suffix 1 list LINES
    ".*Suffix.ini:5: \\[ModuleId\\] SMBUSVIDPID = 1AB40201h: the library reads only a part of it, 0x1AB40201. it looks for SMBus controllers with the IDs 0x1AB4:0x0201. expected .*")
expect(vidpid_suffix 1 diagnose LINES "${faults}")

# Given twice: both lines, and which the library takes.
expect(key_twice 1 list LINES
    ".*KeyTwice.ini:6: \\[ModuleId\\] SMBUSVIDPID = 1AB40500: the key is given again \\(first at line 5: 1AB40201\\). the library takes the later value, this one. expected one SMBUSVIDPID line")
expect(key_twice 1 diagnose LINES "${faults}")
expect(section_twice 1 check LINES
    ".*SectionTwice.ini:7: \\[ModuleId\\]: the section is given again \\(first at line 2\\). the library merges both: .*expected one \\[ModuleId\\] section")

# Lines the reader passes over, named at their own line.
expect(empty_value 1 check LINES
    "${neither}\\[ModuleId\\] Model = : an empty value makes no key, so the key counts as missing"
    ".*EmptyValue.ini:4: \\[ModuleId\\] Model = : an empty value makes no key, so the key counts as missing. the library leaves the file out. expected the name callers use")
expect(no_equals 1 list LINES
    "${neither}the key \\[ModuleId\\] Model is missing"
    ".*NoEquals.ini:2: \\[ModuleId\\] Model: missing. the library leaves the file out. expected the name callers use"
    ".*NoEquals.ini:4: \\[ModuleId\\]: 'Model NoEquals' is neither a \\[section\\] header nor KEY = VALUE. the library passes the line over. expected KEY = VALUE, or '.' before a comment")
expect(no_equals 1 diagnose LINES "${faults}")
expect(section_case 1 check LINES
    ".*SectionCase.ini:11: \\[4linkBusNumbers\\]: a section named like \\[4LinkBusNumbers\\], misspelt\\?. the library reads names exactly and does not see the section. expected \\[4LinkBusNumbers\\], with this letter case"
    ".*SectionCase.ini: \\[2LinkBusNumbers, 4LinkBusNumbers\\] Link1: missing. expected .*")

expect(backslash_in_value 1 check LINES
    ".*Backslash.ini:3: \\[ModuleId\\] Vendor = Test.Labs: a backslash starts an escape and is dropped before this letter. the library reads 'TestLabs'. expected Test..Labs \\(a backslash written twice\\)")

# Peer-to-peer tables.
expect(ports_pci 1 check LINES
    ".*PciPorts.ini:18: \\[4LinkP2PConnectivity\\] Ports = 05:00.0: \"05:00.0\" is read only in part, as port 0005. a PCI function BB:DD.F is written as one port number, bus.256 \\+ device.8 \\+ function: 0500. the library takes port 0005. expected .*"
    ".*PciPorts.ini:17: \\[4LinkP2PConnectivity\\] 0005: missing. p2p queries on the module fail with -26902. expected a key for each port of Ports.*")
expect(p2p_table_missing 1 list LINES
    ".*NoTable.ini: \\[4LinkP2PConnectivity\\] Ports: missing: the file describes 4 links \\(\\[4LinkBusNumbers\\] at line 11\\) and has no peer-to-peer table for them. p2p queries on a module of a chassis wired for 4 links fail with -26902. expected a section \\[4LinkP2PConnectivity\\] .*")

# Whole files: empty, too large, UTF-16 without its mark; with its mark it is read.
expect(empty_file 1 check LINES "${neither}the file is empty"
    ".*Empty.ini: the file is empty. the library leaves the file out. expected a description: .*")
expect(too_large 1 list LINES
    ".*Large.ini: the file has 2[0-9]+ bytes, more than the 1048576 bytes \\(1 MiB\\) the library reads"
    ".*Large.ini: the file has 2[0-9]+ bytes, more than the 1048576 bytes \\(1 MiB\\) the library reads. the library takes it as unreadable and leaves it out. expected a description of a few KiB")
expect(utf16_without_bom 1 check LINES "${neither}the text is UTF-16 without a byte order mark"
    ".*Utf16.ini: the text is UTF-16 without a byte order mark. the library finds no description in it. expected the file saved as UTF-8 .*")
expect(utf16_with_bom 1 check LINES
    ".*Utf16Bom.ini:14: \\[4LinkBusNumbers\\] Link3 = smbus,pp: step 2 \"pp\" is not smbus, pop or push<hex>. queries of a module in a chassis wired for 4 links fail with -26902. expected .*")

# Two files for one pair: both named, and which wins.
expect(two_files 1 check LINES
    ".*B.ini: describes Test Twice as '.*A.ini' does. in one folder the library uses the file its folder listing gives first and leaves the other out. keep one of them")
expect(two_files 1 list LINES
    ".*(A|B).ini: not used: '.*(A|B).ini' describes Test Twice too and is the one used: the library takes the first file of the folder's listing, whose order is the file system's, not the names'. remove or rename one of them")
expect(two_files 1 diagnose LINES "${faults}")

# Names asked in another letter case or a letter off; a failure that is no description's
# told once for every attribute it spoils.
expect(section_twice 1 info "Test sectiontwice (SMBus 0)" LINES
    "no module 'Test sectiontwice \\(SMBus 0\\)'. did you mean 'Test SectionTwice \\(SMBus 0\\)'\\? Names are compared exactly. `kvpxi list` shows the modules")
expect(section_twice 1 diagnose Test SectionTwic LINES
    "'Test' 'SectionTwic': -313331 \\(KVPXI_ERROR_NO_DESCRIPTION\\): .*did you mean 'Test SectionTwice'\\?"
    "${faults}")
expect(key_twice 1 info "Test KeyTwice (SMBus 2)" LINES
    "15 attributes of 'Test KeyTwice \\(SMBus 2\\)' \\(maximum link width 1 \\(lanes\\) and the others\\): -71012 \\(KVSIM_ERROR_NO_EEPROM\\): .*")

# Path pitfalls: Path naming the description folder itself; on Linux, single backslashes
# that the registry file takes as escapes.
set(search_failed "reading the descriptions: -313327 \\(KVPXI_ERROR_SEARCH_FAILED\\): .*")
expect("section_twice/PXIe System Modules" 1 list LINES
    "${search_failed}Path names the description folder itself, and the library appends 'PXIe System Modules.' to it: Path names the folder above it, here '.*section_twice.'")
if(NOT EMULATOR)
    file(WRITE "${WORK_DIR}/backslashes/registry.ini"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion]\nPath = C:\\kvpxi\\\n")
    set(ENV{KVPXI_REGISTRY} "${WORK_DIR}/backslashes/registry.ini")
    execute_process(COMMAND ${CLIENT} list RESULT_VARIABLE exit OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT exit EQUAL 1 OR NOT err MATCHES "^kvpxi: ${search_failed}'[^']*C:kvpxiPXIe System Modules/' .*the registry file reads a backslash as the start of an escape, so Path = 'C:.kvpxi.' reads as '[^']*C:kvpxi': write each backslash doubled, or '/' between the folders\n$")
        string(APPEND failures "backslashes: exit ${exit}\n${err}\n")
    endif()
endif()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
