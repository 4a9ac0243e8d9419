"""The KVPXIeSMu library from Python: discovery of PXI Express system modules, their
information, chassis EEPROM and peer-to-peer support, and single SMBus transactions.

    import kvpxi
    with kvpxi.Library() as lib:
        for module in lib.modules("Kalvern", "KVE-4410"):
            print(module.name, module.style.name, module.link_count)
"""
# The package's own version: 5.0.0 renamed the SMBus methods to smbus2's names. The
# version of the library's header it was built with is LIBRARY_VERSION.
__version__ = "5.0.0"

from ._header import KVPXI_VERSION_MAJOR, KVPXI_VERSION_MINOR, KVPXI_VERSION_PATCH  # noqa: E402
from ._loading import LibraryLoadError
from ._status import KvpxiError, KvpxiWarning, StatusCode, status_name, status_text
from .eeprom import Eeprom
from .functions import Function
from .library import Library, LibraryClosedError, Link, Module, ModuleStyle
from .smbus import SMBus

LIBRARY_VERSION = "%d.%d.%d" % (KVPXI_VERSION_MAJOR, KVPXI_VERSION_MINOR, KVPXI_VERSION_PATCH)
__all__ = ["Eeprom", "Function", "KvpxiError", "KvpxiWarning", "Library", "LibraryClosedError",
           "LibraryLoadError", "Link", "Module", "ModuleStyle", "SMBus", "StatusCode", "status_name",
           "status_text"]
