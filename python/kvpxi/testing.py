"""pytest plugin: the fixture `simulated_chassis` builds a chassis from a short
description, points the simulators and the library at it, loads a fresh library with
the simulators and unloads it when the test ends.

    def test_my_bench(simulated_chassis):
        chassis = simulated_chassis(modules=[{"model": "KVE-4410", "links": 4}])
        (module,) = chassis.modules()
        assert module.link_count == 4
"""
import json
import os

import pytest

from .chassis import DESCRIPTION_FOLDER, SimulatedChassis
from .functions import name_trace_line
from .library import Library

_SIMULATOR_RESETS = ("kvsim_smbus_Reset", "kvsim_pxibaf_Reset")


class _SimulatorSession:
    """The library loaded with the simulators on a set-up whose described models are
    `self.models`."""

    def load(self, library_path=None):
        self.library = Library(library_path, simulate=True)
        # Should the simulators have stayed loaded from elsewhere in the process, nothing
        # an earlier test wrote to their devices survives.
        for name in _SIMULATOR_RESETS:
            reset = self.library.simulator_symbol(name)
            if reset is not None:
                reset()
        return self

    def close(self):
        self.library.close()

    def modules(self, vendor=None, model=None):
        """Discovers the modules of the described models (all of them, or those of the
        given vendor or model), in the order described."""
        found = []
        for described_vendor, described_model in self.models:
            if vendor in (None, described_vendor) and model in (None, described_model):
                found += self.library.modules(described_vendor, described_model)
        return found

    def smbus(self, controller, **options):
        return self.library.smbus(controller, **options)


class LoadedChassis(_SimulatorSession, SimulatedChassis):
    """A chassis written to its folder, with the library loaded on it."""


class Chassis(_SimulatorSession):
    """A set-up that `kvpxi capture DIR` wrote, replayed by the simulators:

        with kvpxi.testing.Chassis.from_capture("rack-7") as chassis:
            (module, *_) = chassis.modules()

    While it is open the process's KVSIM_CHASSIS, KVPXI_REGISTRY and KVPXI_SMBIOS_DIR
    name the captured files (and KVSIM_TRACE `trace_file`, when given); `close()` puts
    back what they were and unloads the library."""

    def __init__(self, folder, library_path=None, trace_file=None):
        self.folder = os.path.abspath(os.fspath(folder))
        self.chassis_file = os.path.join(self.folder, "chassis.json")
        self.registry_file = os.path.join(self.folder, "registry.ini")
        self.description_folder = os.path.join(self.folder, DESCRIPTION_FOLDER)
        self.smbios_folder = os.path.join(self.folder, "smbios")
        self.trace_file = os.fspath(trace_file) if trace_file is not None else None
        manifest_file = os.path.join(self.folder, "manifest.json")
        if not os.path.isfile(self.chassis_file) or not os.path.isfile(manifest_file):
            raise ValueError("%s holds no captured set-up (no chassis.json and manifest.json); "
                             "`kvpxi capture DIR` writes one" % self.folder)
        with open(manifest_file, encoding="utf-8") as text:
            self.manifest = json.load(text)
        self.models = [(pair["vendor"], pair["model"]) for pair in self.manifest.get("pairs", [])]
        self._saved = {name: os.environ.get(name) for name in self.environment}
        os.environ.update(self.environment)
        try:
            self.load(library_path)
        except BaseException:
            self._restore()
            raise

    @classmethod
    def from_capture(cls, folder, library_path=None, trace_file=None):
        return cls(folder, library_path, trace_file)

    @property
    def environment(self):
        variables = {"KVSIM_CHASSIS": self.chassis_file, "KVPXI_REGISTRY": self.registry_file,
                     "KVPXI_SMBIOS_DIR": self.smbios_folder}
        if self.trace_file is not None:
            variables["KVSIM_TRACE"] = self.trace_file
        return variables

    def trace(self):
        """The simulators' trace lines, named as SimulatedChassis.trace() names them."""
        if self.trace_file is None or not os.path.exists(self.trace_file):
            return []
        with open(self.trace_file, encoding="utf-8") as text:
            return [name_trace_line(line) for line in text.read().splitlines()]

    def _restore(self):
        for name, value in self._saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value

    def close(self):
        self.library.close()
        self._restore()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def pytest_addoption(parser):
    parser.addoption("--kvpxi-library", metavar="PATH", default=None,
                     help="the KVPXIeSMu library simulated_chassis loads "
                          "(default: KVPXI_LIBRARY, else the installed one)")


@pytest.fixture
def simulated_chassis(tmp_path, monkeypatch, request):
    """A factory: simulated_chassis(modules=[...], controllers=[...], pci=[...],
    faults={...}, product=...) writes the chassis (see kvpxi.chassis.SimulatedChassis),
    loads a fresh library on it and returns it. A second call replaces the first."""
    if os.name == "nt":
        pytest.skip("simulated_chassis writes the registry as a file, which only Linux reads")
    library_path = request.config.getoption("--kvpxi-library")
    built = []

    def build(**description):
        if built:
            built[-1].close()
        chassis = LoadedChassis(tmp_path / ("chassis-%d" % len(built)), **description)
        for name, value in chassis.environment.items():
            monkeypatch.setenv(name, value)
        built.append(chassis.load(library_path))
        return chassis

    yield build
    if built:
        built[-1].close()
