# The verdicts on broken description sets, one case a folder of tests/fixtures/verdicts:
# for each, list's exit status and standard error, diagnose's verdict lines, and that the
# modules list and diagnose say were taken are exactly those GetCount and GetName give.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
include(${CMAKE_CURRENT_LIST_DIR}/../RegistryPath.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ModuleLines.cmake)
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")

function(run program variable_out variable_err variable_exit)
    execute_process(COMMAND ${EMULATOR} ${program} ${ARGN} RESULT_VARIABLE exit
        OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r" "" out "${out}")
    string(REPLACE "\r" "" err "${err}")
    set(${variable_out} "${out}" PARENT_SCOPE)
    set(${variable_err} "${err}" PARENT_SCOPE)
    set(${variable_exit} "${exit}" PARENT_SCOPE)
endfunction()

# verdict_case(CASE EXIT MODULES LIST_ERR DIAGNOSE_OUT): list exits with EXIT and says
# LIST_ERR on standard error, diagnose says DIAGNOSE_OUT, and MODULES modules are taken.
function(verdict_case case expected_exit expected_modules list_err diagnose_out)
    kv_set_registry_path("${HOST_ROOT}${FIXTURES}/${case}/")
    set(problems "")
    # With --json the messages still go to standard error, so one run serves both.
    run(${CLIENT} listed err exit --json list)
    if(NOT exit STREQUAL "${expected_exit}")
        string(APPEND problems "  list exits ${exit}, expected ${expected_exit}\n")
    endif()
    if(NOT "${err}" MATCHES "${list_err}")
        string(APPEND problems "  list's standard error does not match ${list_err}:\n${err}\n")
    endif()
    run(${CLIENT} out err exit diagnose)
    if(NOT "${out}" MATCHES "${diagnose_out}")
        string(APPEND problems "  diagnose does not match ${diagnose_out}:\n${out}\n")
    endif()
    run(${CLIENT} diagnosed err exit --json diagnose)
    string(JSON listed GET "${listed}" result)
    string(JSON diagnosed GET "${diagnosed}" result)
    collect_modules("${listed}" modules "" name from_list)
    collect_modules("${diagnosed}" controllers taken module from_diagnose)
    run(${EXPORTED_MODULES} exported err exit)
    string(REGEX REPLACE "\\|[^|\n]*\n" ";" from_exports "${exported}")
    string(REGEX REPLACE ";$" "" from_exports "${from_exports}")
    if(NOT "${from_list}" STREQUAL "${from_exports}" OR
       NOT "${from_diagnose}" STREQUAL "${from_exports}")
        string(APPEND problems "  list takes '${from_list}', diagnose '${from_diagnose}', "
            "the exports give '${from_exports}'\n")
    endif()
    list(LENGTH from_exports count)
    if(NOT count EQUAL expected_modules)
        string(APPEND problems "  ${count} modules, expected ${expected_modules}\n")
    endif()
    if(problems)
        set(failures "${failures}${case}:\n${problems}" PARENT_SCOPE)
    endif()
endfunction()

if(EMULATOR)
    # Wine's WMI has no SMBIOS version: the product cannot be read, which list reports.
    set(smbios_exit 1)
else()
    set(smbios_exit 0)
endif()
verdict_case(healthy 0 1 "^$" "SMBus 0: taken as 'Test Healthy \\(SMBus 0\\)'\n +EEPROM: ok")
verdict_case(refused_style 1 0
    "Style.ini:[0-9]+: \\[ModuleParams\\] ModuleStyle = remote: neither Embedded nor Remote"
    "Style.ini: rejected: \\[ModuleParams\\] ModuleStyle = remote: neither Embedded nor Remote")
verdict_case(missing_key 1 0 "NoModel.ini:[0-9]+: \\[ModuleId\\] Model: missing"
    "NoModel.ini: rejected: the key \\[ModuleId\\] Model is missing")
verdict_case(malformed_widths 1 1
    "Widths.ini:[0-9]+: \\[ModuleParams\\] MaximumLinkWidths = 8,8,4,4,8: not six numbers"
    "SMBus 0: taken as 'Test Widths \\(SMBus 0\\)'")
verdict_case(link_path 1 1 "LinkPath.ini:[0-9]+: \\[4LinkBusNumbers\\] Link2 = smbus,psh18: step 2"
    "LinkPath.ini:[0-9]+: \\[4LinkBusNumbers\\] Link2 = smbus,psh18")
verdict_case(p2p_ports 1 1 "Ports.ini:[0-9]+: \\[4LinkP2PConnectivity\\] 0500 = 0500,zz"
    "Ports.ini:[0-9]+: \\[4LinkP2PConnectivity\\] 0500 = 0500,zz")
verdict_case(name_too_long 0 0 "no module: .*name too long"
    "SMBus 2: not taken: name too long: the module name has 256 bytes")
# Which of the two comes first is the folder listing's order.
verdict_case(two_descriptions 1 1
    "(A|B).ini: not used: '[^']*(A|B).ini' describes Test Twice too and is the one used"
    "(A|B).ini: cPxie[A-Za-z]+ \\(Test Twice\\), not used: '[^']*(A|B).ini' describes")
verdict_case(unreadable_file 1 1 "Folder.ini: cannot be opened or read: -313316"
    "Folder.ini: rejected: cannot be opened or read")
verdict_case(disabled_controller 0 0 "Test Disabled: no module: .*'SMBus 1'.* disabled"
    "SMBus 1: not taken: disabled")
verdict_case(other_ids 0 0 "Test WrongIds: no module: none of the 3 SMBus controllers"
    "SMBus 0: not taken: IDs 0x1AB4:0x0201, the description wants 0x1AB4:0xFFFF")
verdict_case(smbios_mismatch ${smbios_exit} 0 "Test OtherComputer: .*SMBIOS product 'Another Computer'"
    "Test OtherComputer \\(Embedded\\): 0 modules[^\n]*\n +why: [^\n]*SMBIOS product 'Another Computer'")

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
