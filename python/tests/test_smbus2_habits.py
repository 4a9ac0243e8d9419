"""kvpxi.SMBus as smbus2's users write: a routine written for smbus2 runs unchanged
apart from the constructor; faults and trace lines by function name."""
import errno
import os

import pytest

import kvpxi

DEVICE = {"address": 0x48, "bytes": {0x01: 0x60}, "words": {0x00: 0x1A0C},
          "blocks": {0x10: [7, 8, 9]}, "receive": 0x33}


def read_thermometer(bus):
    """Written for smbus2.SMBus: five transactions and an `except OSError` for the
    device that is not there."""
    bus.write_byte_data(0x48, 0x01, 0x61)
    config = bus.read_byte_data(0x48, 0x01)
    raw = bus.read_word_data(0x48, 0x00)
    serial = bus.read_block_data(0x48, 0x10)
    latest = bus.read_byte(0x48)
    try:
        bus.read_byte_data(0x49, 0x00)
        missing = None
    except OSError as error:
        missing = error.errno
    return config, raw, serial, latest, missing


def test_a_routine_written_for_smbus2_runs_unchanged(simulated_chassis):
    chassis = simulated_chassis(modules=[{"model": "KVE-4410", "devices": [DEVICE]}])
    with kvpxi.SMBus("SMBus 0", chassis.library) as bus:  # smbus2: SMBus(1)
        assert read_thermometer(bus) == (0x61, 0x1A0C, [7, 8, 9], 0x33, errno.ENXIO)


def test_every_method_is_documented():
    public = [name for name in dir(kvpxi.SMBus) if not name.startswith("_")]
    assert {"read_byte", "write_byte", "read_byte_data", "write_byte_data", "read_word_data",
            "write_word_data", "read_block_data", "write_block_data", "write_quick",
            "process_call", "close", "pec", "enable_pec"} <= set(public)
    for name in public:
        assert getattr(kvpxi.SMBus, name).__doc__, name
    assert not hasattr(kvpxi.SMBus, "block_process_call")  # the library has no such call


@pytest.mark.parametrize("key", ["ReadByte", kvpxi.Function.ReadByte, 506, "506"])
def test_a_fault_by_function_name_or_ordinal(simulated_chassis, key):
    chassis = simulated_chassis(modules=[{"model": "KVE-4410", "devices": [DEVICE],
                                          "faults": {key: -71011}}])
    bus = chassis.smbus("SMBus 0")
    with pytest.raises(kvpxi.KvpxiError) as raised:
        bus.read_byte_data(0x48, 0x01)
    assert raised.value.name == "KVSIM_ERROR_NO_REGISTER" and raised.value.errno is None
    assert bus.read_word_data(0x48, 0x00) == 0x1A0C  # only that function fails
    assert any(line.startswith("kvsmbus 506 ReadByte ") and line.endswith("-> -71011")
               for line in chassis.trace())


@pytest.mark.parametrize("name, number", [
    ("KVPXI_HW_ERROR_TIMEOUT", errno.ETIMEDOUT),
    ("KVPXI_HW_ERROR_BUS_BUSY", errno.EBUSY),
    ("KVPXI_HW_ERROR_NO_ACKNOWLEDGE", errno.ENXIO),
    ("KVPXI_HW_ERROR_NOT_SUPPORTED", errno.EOPNOTSUPP),
    ("KVPXI_HW_ERROR_PEC", errno.EBADMSG),
    ("KVPXI_HW_ERROR_PROTOCOL", errno.EPROTO),
    ("KVPXI_HW_ERROR_IO", errno.EIO),
    ("KVPXI_HW_ERROR_PERMISSION", errno.EACCES),
    ("KVPXI_HW_ERROR_NO_DEVICE_NODE", errno.ENOENT),
    ("KVPXI_HW_ERROR_OUT_OF_MEMORY", errno.ENOMEM),
    ("KVPXI_ERROR_INVALID_ARGUMENT", None),  # no kernel error behind it
])
def test_a_hardware_failure_carries_the_kernels_errno(simulated_chassis, name, number):
    """What i2c-dev said (the hardware library's code) is the errno smbus2 users test."""
    chassis = simulated_chassis(modules=[{"model": "KVE-4410", "devices": [DEVICE],
                                          "faults": {"ReadByte": int(kvpxi.StatusCode[name])}}])
    bus = chassis.smbus("SMBus 0")
    with pytest.raises(OSError) as raised:
        bus.read_byte_data(0x48, 0x01)
    assert (raised.value.name, raised.value.errno) == (name, number)


def test_an_attribute_fault_by_name(simulated_chassis):
    chassis = simulated_chassis(modules=[{"model": "KVE-4410"}],
                                faults={"NodeAttribute:8": -71015})
    (module,) = chassis.modules()
    with pytest.raises(kvpxi.KvpxiError, match="KVSIM_ERROR_NO_NODE"):
        module.links


def test_an_unknown_function_name_lists_the_known_ones(simulated_chassis):
    with pytest.raises(ValueError, match="no such function; known: OpenConnection, "):
        simulated_chassis(modules=[{"model": "KVE-4410", "faults": {"ReadBite": -1}}])


def test_the_function_names_are_the_closed_libraries_own():
    """Function matches the module-definition files the Windows build imports by."""
    folder = os.path.join(os.path.dirname(__file__), "..", "..", "bridgeaccess")
    listed = {}
    for library in ("kvsmbus", "kvpxibaf"):
        with open(os.path.join(folder, library + ".def"), encoding="utf-8") as text:
            for line in text:
                words = line.split()
                if len(words) >= 2 and words[1].startswith("@"):
                    listed[words[0][len(library) + 1:]] = int(words[1][1:])
    assert listed == {function.name: int(function) for function in kvpxi.Function}
