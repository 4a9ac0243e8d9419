"""Library, Module and SMBus on simulated chassis: every method, the errors and warnings
they raise with their names, the range checks, loading and unloading."""
import errno
import os
import shutil
import threading
import time
import warnings

import pytest

import kvpxi
from kvpxi.chassis import SimulatedChassis

FOUR_LINKS = [(3, 8), (4, 8), (6, 4), (7, 4)]
DEVICE = {"address": 0x50, "bytes": {0x10: 0x12}, "words": {0x20: 0x1234},
          "blocks": {0x30: [1, 2, 3, 4]}, "processCall": {0x40: 0xBEEF}, "receive": 0x07}


@pytest.fixture
def bench(simulated_chassis):
    return simulated_chassis(modules=[
        {"model": "KVE-4410", "links": FOUR_LINKS, "max_link_widths": (8, 8, 4, 4, 8, 4),
         "p2p": {"03:00.0": ["04:00.0"], "04:00.0": ["05:00.0"], "05:00.0": []},
         "devices": [DEVICE]},
        {"model": "KVR-1200", "style": "Remote", "links": [(11, 8), (12, -1)]},
    ])


def module_of(chassis, model):
    (module,) = chassis.modules(model=model)
    return module


def test_discovery_names_every_module_and_keeps_the_count(bench):
    modules = bench.library.modules("Kalvern", "KVE-4410")
    assert [(m.name, m.smbus) for m in modules] == [("Kalvern KVE-4410 (SMBus 0)", "SMBus 0")]
    assert bench.library.held_count("Kalvern", "KVE-4410") == 1
    assert bench.library.held_count("Kalvern", "KVR-1200") == 0  # not discovered yet
    bench.library.update_cache()
    assert bench.library.held_count("Kalvern", "KVR-1200") == 1


def test_two_modules_of_one_model_share_its_description(simulated_chassis):
    chassis = simulated_chassis(modules=[{"model": "KVE-4410", "smbus": "SMBus 3"},
                                         {"model": "KVE-4410", "smbus": "SMBus 7"}])
    assert [m.smbus for m in chassis.modules()] == ["SMBus 3", "SMBus 7"]


def test_the_computer_disabled_controllers_and_further_controllers(simulated_chassis):
    chassis = simulated_chassis(
        modules=[{"model": "KVE-2210", "smbios_product": "Bench PC", "links": 2},
                 {"model": "KVE-4410", "enabled": False}],
        controllers=[{"name": "SMBus 9", "vendorId": 0x8086, "productId": 0x1234,
                      "devices": [{"address": 0x20, "receive": 5}]}])
    assert [m.name for m in chassis.modules(model="KVE-2210")] == ["Kalvern KVE-2210 (SMBus 0)"]
    assert chassis.modules(model="KVE-4410") == []
    assert chassis.smbus("SMBus 9").read_byte(0x20) == 5
    chassis = simulated_chassis(modules=[{"model": "KVE-2210", "smbios_product": "Bench PC"}],
                                product="Another PC")
    assert chassis.modules() == []


def test_description_keys_given_by_the_test(simulated_chassis):
    chassis = simulated_chassis(modules=[
        {"model": "KVE-4410", "description": {"ModuleParams": {"MaximumLinkWidths": "4,4,4,4,4"}}}])
    (module,) = chassis.modules()
    with pytest.raises(kvpxi.KvpxiError, match="KVPXI_ERROR_DESCRIPTION_VALUE"):
        module.max_link_widths


def test_module_information(bench):
    controller, remote = module_of(bench, "KVE-4410"), module_of(bench, "KVR-1200")
    assert (controller.style, remote.style) == (kvpxi.ModuleStyle.EMBEDDED, kvpxi.ModuleStyle.REMOTE)
    assert controller.link_count == 4
    assert controller.max_link_widths == (8, 8, 4, 4, 8, 4)
    assert controller.links == tuple(kvpxi.Link(n, a3, a8) for n, (a3, a8) in enumerate(FOUR_LINKS, 1))
    assert controller.information(101) == 3 and controller.vendor_information(0) == 1


def test_links_of_a_two_link_module_are_none_past_link_2_and_a_missing_value_raises(bench):
    remote = module_of(bench, "KVR-1200")
    assert remote.link_count == 2
    with pytest.raises(kvpxi.KvpxiError) as raised:
        remote.links  # link 2's attribute 8 reads as -1
    assert raised.value.name == "KVPXI_ERROR_ATTRIBUTE_NO_VALUE"
    assert remote.information(101) == 11
    with pytest.raises(kvpxi.KvpxiError, match="KVPXI_ERROR_NOT_SUPPORTED"):
        remote.information(103)


def test_eeprom_decoded(bench):
    image = module_of(bench, "KVE-4410").eeprom()
    assert len(image.data) == 256 and image.signature == b"\x5a\x31\x00" and image.signature_valid
    assert image.stored_checksum == image.computed_checksum and image.checksum_valid
    assert (image.link_configuration, image.link_count) == (1, 4)


@pytest.mark.parametrize("eeprom, name, decoded", [
    ({"links": 4, "set": {5: 0x77}}, "KVPXI_ERROR_EEPROM_CHECKSUM", ("checksum_valid", False)),
    ({"links": 4, "set": {124: 2}, "recomputeChecksum": True}, "KVPXI_ERROR_EEPROM_UNRECOGNISED",
     ("link_count", None)),
    ({"links": 4, "set": {0: 0x5B}, "recomputeChecksum": True}, "KVPXI_ERROR_EEPROM_UNRECOGNISED",
     ("signature_valid", False)),
    ({"links": 4, "set": {1: 0x30}, "recomputeChecksum": True}, "KVPXI_ERROR_EEPROM_UNRECOGNISED",
     ("signature_valid", False)),
    ({"links": 4, "set": {2: 0x01}, "recomputeChecksum": True}, "KVPXI_ERROR_EEPROM_UNRECOGNISED",
     ("signature_valid", False)),
])
def test_a_rejected_eeprom_raises_with_the_image(simulated_chassis, eeprom, name, decoded):
    chassis = simulated_chassis(modules=[{"model": "KVE-4410", "eeprom": eeprom}])
    (module,) = chassis.modules()
    with pytest.raises(kvpxi.KvpxiError) as raised:
        module.eeprom()
    assert raised.value.name == name
    assert getattr(raised.value.eeprom, decoded[0]) == decoded[1]
    assert module.style == kvpxi.ModuleStyle.EMBEDDED  # the vendor attribute still answers


def test_eeprom_given_as_bytes():
    image = bytearray(256)
    image[0:3] = b"\x5a\x31\x00"
    assert kvpxi.Eeprom(image).computed_checksum == 0x008B  # the checksum bytes do not count
    with pytest.raises(ValueError, match="256 bytes"):
        kvpxi.Eeprom(b"\x5a")


def test_peer_to_peer(bench):
    controller = module_of(bench, "KVE-4410")
    assert controller.reaches("03:00.0", "04:00.0")
    assert controller.reaches((4, 0, 0), "05:00.0")
    assert not controller.reaches("04:00.0", (3, 0, 0))  # only the first port's list counts
    assert not controller.reaches("05:00.0", "03:00.0")
    with pytest.raises(kvpxi.KvpxiError) as raised:
        controller.reaches("03:00.0", "09:00.0")
    assert (raised.value.code, raised.value.name) == (-52005, "KVPXI_ERROR_INVALID_ARGUMENT")
    with pytest.raises(kvpxi.KvpxiError, match=r"-52002 \(KVPXI_ERROR_NOT_SUPPORTED\)"):
        module_of(bench, "KVR-1200").reaches("03:00.0", "04:00.0")


@pytest.mark.parametrize("address, message", [
    ("3:0", "write it BB:DD.F"), ("03:20.0", "device 32 out of range: allowed 0 to 31"), ("03:00.8", "write it BB:DD.F"),
    ((256, 0, 0), "bus 256 out of range: allowed 0 to 255"),
    ((0, 32, 0), "device 32 out of range: allowed 0 to 31"),
    ((0, 0, 8), "function 8 out of range: allowed 0 to 7"),
    ((0, 0), "give \\(bus, device, function\\)"),
])
def test_peer_to_peer_address_errors(bench, address, message):
    with pytest.raises(ValueError, match=message):
        module_of(bench, "KVE-4410").reaches(address, "03:00.0")


def test_every_smbus_transaction(bench):
    bus = bench.smbus("SMBus 0")
    bus.write_quick(0x50)
    bus.read_quick(0x50)
    assert bus.read_byte_data(0x50, 0x10) == 0x12
    bus.write_byte_data(0x50, 0x10, 0xA5)
    assert bus.read_byte_data(0x50, 0x10) == 0xA5
    assert bus.read_word_data(0x50, 0x20) == 0x1234
    bus.write_word_data(0x50, 0x20, 0xBEAD)
    assert bus.read_word_data(0x50, 0x20) == 0xBEAD
    assert bus.process_call(0x50, 0x40, 0x0102) == 0xBEEF
    assert bus.read_block_data(0x50, 0x30) == [1, 2, 3, 4]
    bus.write_block_data(0x50, 0x30, [9, 8])
    assert bus.read_block_data(0x50, 0x30) == [9, 8]
    assert bus.read_byte(0x50) == 0x07
    bus.write_byte(0x50, 0x42)
    assert bus.read_byte(0x50) == 0x42


# Each name runs the transaction smbus2 runs under it (ordinals of the SMBus library).
@pytest.mark.parametrize("call, function, address_byte", [
    (lambda bus: bus.write_quick(0x50), "QuickCommandWrite", 0xA0),
    (lambda bus: bus.read_quick(0x50), "QuickCommandRead", 0xA1),
    (lambda bus: bus.read_byte(0x50), "ReceiveByte", 0xA1),
    (lambda bus: bus.write_byte(0x50, 1), "SendByte", 0xA0),
    (lambda bus: bus.read_byte_data(0x50, 0x10), "ReadByte", 0xA1),
    (lambda bus: bus.write_byte_data(0x50, 0x10, 1), "WriteByte", 0xA0),
    (lambda bus: bus.read_word_data(0x50, 0x20), "ReadWord", 0xA1),
    (lambda bus: bus.write_word_data(0x50, 0x20, 1), "WriteWord", 0xA0),
    (lambda bus: bus.process_call(0x50, 0x40, 1), "ProcessCall", 0xA0),
    (lambda bus: bus.read_block_data(0x50, 0x30), "BlockRead", 0xA1),
    (lambda bus: bus.write_block_data(0x50, 0x30, [1]), "BlockWrite", 0xA0),
])
def test_smbus_methods_run_smbus2s_transactions(bench, call, function, address_byte):
    call(kvpxi.SMBus("SMBus 0", bench.library))
    (line,) = [line for line in bench.trace() if line.split()[1] not in ("401", "402")]
    words = line.split()
    assert words[:3] == ["kvsmbus", str(int(kvpxi.Function[function])), function]
    assert int(words[4]) == address_byte


def test_pec_sets_bit_0_of_the_options(bench):
    with kvpxi.SMBus("SMBus 0", bench.library) as bus:
        bus.pec = True
        bus.read_byte_data(0x50, 0x10)
        bus.enable_pec(False)
        bus.read_byte_data(0x50, 0x10)
    reads = [line.split() for line in bench.trace() if " ReadByte " in line]
    assert [words[6] for words in reads] == ["1", "0"]  # connection, address, command, options
    assert not bench.library.closed  # a library given to the bus stays loaded


@pytest.mark.parametrize("call, message", [
    (lambda bus: bus.write_quick(0x02), "address 0x02 out of range: allowed 0x03 to 0x77"),
    (lambda bus: bus.read_byte_data(0x78, 0), "address 0x78 out of range: allowed 0x03 to 0x77"),
    (lambda bus: bus.read_byte_data(0x50, 0x100), "command 0x100 out of range: allowed 0x00 to 0xFF"),
    (lambda bus: bus.write_byte_data(0x50, 0, -1), "byte -0x01 out of range: allowed 0x00 to 0xFF"),
    (lambda bus: bus.write_byte(0x50, 256), "byte 0x100 out of range: allowed 0x00 to 0xFF"),
    (lambda bus: bus.write_word_data(0x50, 0, 0x10000), "word 0x10000 out of range: allowed 0x0000 to 0xFFFF"),
    (lambda bus: bus.process_call(0x50, 0, -1), "word -0x0001 out of range"),
    (lambda bus: bus.write_block_data(0x50, 0, []), "block length 0 out of range: allowed 1 to 32"),
    (lambda bus: bus.write_block_data(0x50, 0, [0] * 33), "block length 33 out of range: allowed 1 to 32"),
    (lambda bus: bus.write_block_data(0x50, 0, [1, 300]), "byte 0x12C out of range"),
])
def test_smbus_range_errors_call_nothing(bench, call, message):
    with pytest.raises(ValueError, match=message):
        call(bench.smbus("SMBus 0"))
    assert not any(line.startswith("kvsmbus 401") for line in bench.trace())


def test_smbus_errors_and_warnings_carry_their_names(simulated_chassis):
    chassis = simulated_chassis(modules=[
        {"model": "KVE-4410", "devices": [DEVICE], "faults": {401: 240050}}])
    bus = chassis.smbus("SMBus 0")
    with pytest.warns(kvpxi.KvpxiWarning) as warned:
        assert bus.read_byte_data(0x50, 0x10) == 0x12  # the work is done beside the warning
    (warning,) = warned
    assert (warning.message.code, warning.message.name) == (240050, "KVPXI_WARNING_SMBIOS_STRING_UNSET")
    assert warning.message.text == kvpxi.status_text(240050)
    assert warning.filename == __file__  # the warning names the caller's line
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(kvpxi.KvpxiError) as raised:
            bus.read_byte_data(0x51, 0x10)
    assert (raised.value.code, raised.value.name) == (-71010, "KVSIM_ERROR_NO_DEVICE")
    assert isinstance(raised.value, OSError) and raised.value.errno == errno.ENXIO
    assert raised.value.function == "PXISA_SystemModule_SMBusOperation"


def test_discovery_error_carries_its_name(bench):
    with pytest.raises(kvpxi.KvpxiError) as raised:
        bench.library.modules("Kalvern", "No such model")
    assert raised.value.name == "KVPXI_ERROR_NO_DESCRIPTION"
    assert str(raised.value) == ("PXISA_SystemModule_GetCount returned -313331 "
                                 "(KVPXI_ERROR_NO_DESCRIPTION): no description of that vendor and model")


@pytest.mark.parametrize("name, error", [("Kalvern\0KVE-4410", ValueError), (None, TypeError)])
def test_names_that_cannot_reach_the_library(bench, name, error):
    with pytest.raises(error):
        bench.library.modules(name, "KVE-4410")


def test_a_fault_injected_at_the_top_level(simulated_chassis):
    chassis = simulated_chassis(modules=[{"model": "KVE-4410"}], faults={"1023": -52000})
    (module,) = chassis.modules()
    with pytest.raises(kvpxi.KvpxiError, match="KVPXI_ERROR_OUT_OF_MEMORY"):
        module.link_count


@pytest.mark.parametrize("modules, message", [
    ({"model": "KVE-4410", "links": 3}, "2 or 4 links, not 3"),
    ({"model": "KVE-4410", "style_": "Remote"}, r"unknown keys \['style_'\]"),
    ({"model": "KVE-4410", "style": "embedded"}, "style 'embedded': give \"Embedded\" or \"Remote\""),
    ({"model": "KVE-4410", "bus": 0}, "bus 0 out of range: allowed 1 to 255"),
    ({"model": "KVE-4410", "links": [(3, 8), (3, 8)]}, r"bus numbers \[3\] are given twice"),
    ({"model": "KVE-4410", "max_link_widths": (8, 8)}, "give six maximum link widths"),
    ({"style": "Remote"}, "module 0: give its model"),
    ([{"model": "KVE-4410"}, {"model": "KVE-4410", "style": "Remote"}],
     "modules of Kalvern KVE-4410 share one description but differ in 'style'"),
])
def test_a_description_the_fixture_cannot_build(simulated_chassis, modules, message):
    with pytest.raises(ValueError, match=message):
        simulated_chassis(modules=modules if isinstance(modules, list) else [modules])


def library_path():
    """The library this run tests, found as the fixture finds it."""
    with kvpxi.Library(simulate=True) as lib:
        return lib.path


def test_loading_fails_with_every_place_it_tried(monkeypatch, tmp_path):
    monkeypatch.delenv("KVPXI_LIBRARY", raising=False)
    monkeypatch.setenv("LD_LIBRARY_PATH", str(tmp_path))
    platform = kvpxi._loading._platform
    if any(path for name in platform.LIBRARY_NAMES for path in platform.installed_paths(name)):
        pytest.skip("a KVPXIeSMu library is installed on this machine")
    with pytest.raises(kvpxi.LibraryLoadError) as raised:
        kvpxi.Library()
    message = str(raised.value)
    for expected in ("cannot load the KVPXIeSMu library", "KVPXI_LIBRARY: not set",
                     "libKVPXIeSMu.so.4 in LD_LIBRARY_PATH and the ld.so cache: not found",
                     "libKVPXIeSMu.so in LD_LIBRARY_PATH and the ld.so cache: not found",
                     "set KVPXI_LIBRARY to the library file"):
        assert expected in message


def test_loading_fails_on_a_path_that_is_no_library(monkeypatch, tmp_path):
    missing = tmp_path / "libKVPXIeSMu.so"
    with pytest.raises(kvpxi.LibraryLoadError, match="path given: .*libKVPXIeSMu.so: no such file"):
        kvpxi.Library(missing)
    missing.write_text("not a shared library")
    monkeypatch.setenv("KVPXI_LIBRARY", str(missing))
    with pytest.raises(kvpxi.LibraryLoadError) as raised:
        kvpxi.Library()
    assert "KVPXI_LIBRARY: " + str(missing) in str(raised.value)
    assert raised.value.tried[0][0] == "KVPXI_LIBRARY"


def test_loading_fails_on_another_library_and_without_simulators(tmp_path):
    library = library_path()
    simulator = os.path.join(os.path.dirname(library), kvpxi._loading._platform.SIMULATOR_FILES[0])
    with pytest.raises(kvpxi.LibraryLoadError, match="the export PXISA_SystemModule_GetCount is missing"):
        kvpxi.Library(simulator)
    alone = tmp_path / os.path.basename(library)
    shutil.copy(library, alone)
    with pytest.raises(kvpxi.LibraryLoadError, match="cannot find the simulators") as raised:
        kvpxi.Library(alone, simulate=True)
    assert raised.value.tried[0] == (str(tmp_path / "kvpxi-simulators"), "not there")


def loaded_files():
    with open("/proc/self/maps") as maps:
        return {line.split()[-1] for line in maps if "/" in line}


@pytest.mark.skipif(not os.path.exists("/proc/self/maps"), reason="needs /proc/self/maps")
def test_close_unloads_the_library_and_its_simulators(tmp_path, monkeypatch):
    chassis = SimulatedChassis(tmp_path, modules=[{"model": "KVE-4410"}])
    for name, value in chassis.environment.items():
        monkeypatch.setenv(name, value)
    with kvpxi.Library(simulate=True) as lib:
        assert len(lib.modules("Kalvern", "KVE-4410")) == 1
        # The maps name the file itself, where lib.path may be a link to it.
        folder = os.path.dirname(os.path.realpath(lib.path))
        assert os.path.realpath(lib.path) in loaded_files()
    assert lib.closed
    assert [path for path in loaded_files() if path.startswith(folder + os.sep)] == []
    with pytest.raises(kvpxi.LibraryClosedError, match="unloaded"):
        lib.update_cache()


def test_a_description_rewritten_in_place_is_read_again_at_the_next_change_of_the_folder(
        simulated_chassis):
    chassis = simulated_chassis(modules=[{"model": "KVE-4410"}])
    lib = chassis.library
    assert len(lib.modules("Kalvern", "KVE-4410")) == 1
    (path,) = [os.path.join(chassis.description_folder, name)
               for name in os.listdir(chassis.description_folder)]
    with open(path, encoding="utf-8") as text:
        description = text.read()
    with open(path, "w", encoding="utf-8") as out:  # in place, the same size
        out.write(description.replace("Model = KVE-4410", "Model = KVE-4411"))
    with pytest.raises(kvpxi.KvpxiError) as unknown:  # the folder has not changed
        lib.modules("Kalvern", "KVE-4411")
    assert unknown.value.name == "KVPXI_ERROR_NO_DESCRIPTION"
    with open(os.path.join(chassis.description_folder, "notes.ini"), "w", encoding="utf-8"):
        pass
    assert [m.name for m in lib.modules("Kalvern", "KVE-4411")] == ["Kalvern KVE-4411 (SMBus 0)"]
    assert len(lib.modules("Kalvern", "KVE-4410")) == 1  # the pair held stays


def test_close_waits_for_the_calls_inside_and_later_calls_raise_the_packages_error(
        tmp_path, monkeypatch):
    """Threads call every kind of export while another thread closes the library, round
    after round: each thread's calls end with LibraryClosedError, never another error or
    a crash, and close() unloads only once they have left."""
    chassis = SimulatedChassis(tmp_path, modules=[{"model": "KVE-4410", "devices": [DEVICE]}])
    for name, value in chassis.environment.items():
        monkeypatch.setenv(name, value)

    def callers(lib):
        (module,) = lib.modules("Kalvern", "KVE-4410")
        bus = lib.smbus("SMBus 0")
        opened = lib.simulator_symbol("kvsim_smbus_OpenConnections")
        return [lambda: lib.modules("Kalvern", "KVE-4410"), lambda: module.links,
                lambda: module.eeprom(), lambda: bus.read_byte_data(0x50, 0x10),
                lambda: lib.update_cache(), lambda: lib.held_count("Kalvern", "KVE-4410"),
                lambda: opened()]

    for round_ in range(25):
        lib = kvpxi.Library(simulate=True)
        started = threading.Barrier(8)
        endings = []

        def run(call):
            started.wait()
            try:
                while True:
                    call()
            except BaseException as error:  # noqa: B902 - the test names what ended it
                endings.append(error)

        threads = [threading.Thread(target=run, args=(call,)) for call in callers(lib)]
        for thread in threads:
            thread.start()
        started.wait()
        time.sleep(0.001 * (round_ % 5))
        lib.close()
        assert lib.closed
        for thread in threads:
            thread.join()
        assert [type(error) for error in endings] == [kvpxi.LibraryClosedError] * len(threads), \
            [str(error) for error in endings if not isinstance(error, kvpxi.LibraryClosedError)]
    with pytest.raises(kvpxi.LibraryClosedError, match="unloaded"):
        lib.modules("Kalvern", "KVE-4410")
    lib.close()  # a second close does nothing


def installed_layout(folder, library):
    """The library in <folder>/lib and the simulators in <folder>/lib/kvpxi-simulators,
    as an installation lays them out."""
    platform = kvpxi._loading._platform
    simulators = folder / "lib" / "kvpxi-simulators"
    simulators.mkdir(parents=True)
    for name in platform.SIMULATOR_FILES:
        shutil.copy(os.path.join(os.path.dirname(library), name), simulators / name)
    shutil.copy(library, folder / "lib" / platform.LIBRARY_NAMES[0])
    return folder / "lib", simulators


@pytest.mark.skipif(not os.path.exists("/proc/self/maps"), reason="needs /proc/self/maps")
def test_installed_library_found_on_the_search_path_uses_the_preloaded_simulators(tmp_path, monkeypatch):
    build_folder = os.path.dirname(library_path())
    lib_folder, simulators = installed_layout(tmp_path / "prefix", library_path())
    chassis = SimulatedChassis(tmp_path / "chassis", modules=[{"model": "KVE-4410"}])
    for name, value in dict(chassis.environment, KVPXI_SIMULATE="1", LD_LIBRARY_PATH=str(lib_folder)).items():
        monkeypatch.setenv(name, value)
    monkeypatch.delenv("KVPXI_LIBRARY")
    with kvpxi.Library() as lib:
        assert lib.path == str(lib_folder / "libKVPXIeSMu.so.4")
        (module,) = lib.modules("Kalvern", "KVE-4410")
        assert module.link_count == 4
        loaded = loaded_files()
        assert {str(simulators / name) for name in kvpxi._loading._platform.SIMULATOR_FILES} <= loaded
        assert not any(path.startswith(build_folder + os.sep) for path in loaded)
