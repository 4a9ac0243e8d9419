"""The status names and texts in Python are those of the C headers, for every code."""
import os
import subprocess

import pytest

import kvpxi


def test_every_code_has_the_name_and_text_of_the_c_headers():
    program = os.environ.get("KVPXI_STATUS_TABLE_PROGRAM")
    if not program:
        pytest.skip("KVPXI_STATUS_TABLE_PROGRAM names the build's print_status_table (ctest sets it)")
    lines = subprocess.run([program], check=True, capture_output=True, text=True).stdout.splitlines()
    rows = [line.split("\t") for line in lines]
    assert {row[0] for row in rows} == {"public", "simulator"}
    c_table = {int(value): (name, text) for _, name, value, text, _, _ in rows}
    python_table = {int(code): (code.name, kvpxi.status_text(code)) for code in kvpxi.StatusCode}
    assert python_table == c_table
    for table, name, value, text, looked_up_name, looked_up_text in rows:
        assert kvpxi.status_name(int(value)) == name
        assert kvpxi.status_text(int(value)) == text
        # The header's own lookups agree with both lists.
        assert (looked_up_name, looked_up_text) == (name, text)


def test_a_code_no_header_lists():
    assert kvpxi.status_name(-200001) is None
    assert kvpxi.status_text(-200001) == "unknown status code"
    error = kvpxi.KvpxiError(-200001, "PXISA_SystemModule_GetCount")
    assert (error.code, error.name, error.text) == (-200001, None, "unknown status code")
    assert str(error) == "PXISA_SystemModule_GetCount returned -200001: unknown status code"
