"""pytest plugin: the fixture `simulated_chassis` builds a chassis from a short
description, points the simulators and the library at it, loads a fresh library with
the simulators and unloads it when the test ends.

    def test_my_bench(simulated_chassis):
        chassis = simulated_chassis(modules=[{"model": "KVE-4410", "links": 4}])
        (module,) = chassis.modules()
        assert module.link_count == 4
"""
import os

import pytest

from .chassis import SimulatedChassis
from .library import Library

_SIMULATOR_RESETS = ("kvsim_smbus_Reset", "kvsim_pxibaf_Reset")


class LoadedChassis(SimulatedChassis):
    """A chassis written to its folder, with the library loaded on it."""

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
