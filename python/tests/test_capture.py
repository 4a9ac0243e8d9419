"""kvpxi.testing.Chassis.from_capture: a folder `kvpxi capture` wrote, replayed in
Python, answers as the captured set-up did."""
import os
import subprocess

import pytest

import kvpxi
from kvpxi.testing import Chassis

EXAMPLES = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "examples")


def example_environment():
    return {"KVSIM_CHASSIS": os.path.join(EXAMPLES, "chassis.json"),
            "KVPXI_REGISTRY": os.path.join(EXAMPLES, "registry.ini"),
            "KVPXI_SMBIOS_DIR": os.path.join(EXAMPLES, "smbios")}


def answers(modules):
    """What a test bench asks of each module."""
    shown = {}
    for module in modules:
        entry = {"style": module.style, "links": module.links, "eeprom": module.eeprom().data}
        if module.style == kvpxi.ModuleStyle.EMBEDDED:
            ports = ("03:00.0", "04:00.0") if module.link_count == 4 else ("08:00.0", "09:00.0")
            entry["reaches"] = module.reaches(*ports)
        entry.update(count=module.link_count, widths=module.max_link_widths)
        shown[module.name] = entry
    return shown


@pytest.fixture
def client():
    library = os.environ.get("KVPXI_LIBRARY", "")
    path = os.path.join(os.path.dirname(library), "kvpxi")
    if not os.path.isfile(path):
        pytest.skip("no kvpxi client beside the library %r to capture with" % library)
    return path


def test_a_capture_replays_as_the_captured_set_up(client, tmp_path, monkeypatch):
    for name, value in example_environment().items():
        monkeypatch.setenv(name, value)
    monkeypatch.delenv("KVSIM_TRACE", raising=False)
    captured = tmp_path / "captured"
    subprocess.run([client, "--simulate", "capture", str(captured)], check=True,
                   capture_output=True)
    with kvpxi.Library(simulate=True) as library:
        original = answers(module for model in ("KVE-2210", "KVE-4410", "KVR-1200", "KVR-1400")
                           for module in library.modules("Kalvern", model))
    trace = tmp_path / "trace.log"
    with Chassis.from_capture(captured, trace_file=trace) as chassis:
        assert os.environ["KVSIM_CHASSIS"] == str(captured / "chassis.json")
        replayed = answers(chassis.modules())
        assert any(" 516 ReadChassisEeprom " in line for line in chassis.trace())
    assert os.environ["KVSIM_CHASSIS"] == example_environment()["KVSIM_CHASSIS"]
    assert replayed == original and len(replayed) == 4


def test_a_folder_without_a_capture_is_refused(tmp_path):
    with pytest.raises(ValueError, match="holds no captured set-up"):
        Chassis.from_capture(tmp_path)
