"""The library loaded through ctypes: discovery, and the modules it finds."""
import ctypes
import os
import enum
import threading
from collections import namedtuple
from ctypes import POINTER, c_char_p, c_int32, c_uint32, c_uint8

from . import _header, _loading
from ._status import KvpxiError, StatusCode, check
from .eeprom import SIZE as EEPROM_SIZE, Eeprom
from .pci import parse_address

_u32p = POINTER(c_uint32)
_PROTOTYPES = {
    "PXISA_SystemModule_GetCount": (c_char_p, c_char_p, _u32p),
    "PXISA_SystemModule_GetName": (c_char_p, c_char_p, c_int32, c_char_p, c_char_p),
    "PXISA_SystemModule_GetInformation": (c_char_p, c_char_p, c_uint32, _u32p),
    "PXISA_SystemModule_GetChassisEEPROM": (c_char_p, c_char_p, POINTER(c_uint8)),
    "PXISA_SystemModule_SMBusOperation": (c_char_p, c_char_p, c_int32, c_uint32, c_uint32,
                                          c_uint32, c_uint32, POINTER(c_uint8), _u32p,
                                          POINTER(c_uint8)),
    "KVPXI_SystemModule_GetInformation": (c_char_p, c_char_p, c_uint32, _u32p),
    "KVPXI_SystemModule_GetEmbeddedP2PSupport": (c_char_p, c_char_p, _u32p, _u32p, _u32p),
    "KVPXI_SystemModule_UpdateCache": (),
    "KVPXI_SystemModule_GetCount_NoCache": (c_char_p, c_char_p, _u32p),
}


def encode(text):
    """Names are NUL-terminated 8-bit texts; surrogateescape carries bytes that are not
    UTF-8 both ways."""
    if not isinstance(text, str):
        raise TypeError("a name is a str, not %s" % type(text).__name__)
    if "\0" in text:
        raise ValueError("a name cannot hold a NUL character: %r" % text)
    return text.encode("utf-8", "surrogateescape")


def decode(data):
    return data.decode("utf-8", "surrogateescape")


class LibraryClosedError(RuntimeError):
    """A call on a Library that close() has unloaded, or close() called from inside one
    of its calls."""


class _Gate:
    """Lets calls into the library run side by side and close() wait until none is
    inside, so the library is never unloaded under a call. A thread that close() would
    wait for itself (close() from a signal handler that interrupted one of its calls) is
    refused instead."""

    def __init__(self):
        self._condition = threading.Condition(threading.RLock())
        self._inside = {}  # thread id -> its calls inside the library
        self.open = True

    def enter(self, library):
        with self._condition:
            if not self.open:
                raise LibraryClosedError("the library %s is unloaded" % library.path)
            me = threading.get_ident()
            self._inside[me] = self._inside.get(me, 0) + 1

    def leave(self):
        with self._condition:
            me = threading.get_ident()
            self._inside[me] -= 1
            if not self._inside[me]:
                del self._inside[me]
                self._condition.notify_all()

    def shut(self, library, take):
        """Refuses new calls, waits for those inside, then returns what `take()` gives,
        with no call inside. A wait cut short (KeyboardInterrupt) leaves the calls
        refused, and the next shut waits again."""
        with self._condition:
            if threading.get_ident() in self._inside:
                raise LibraryClosedError("close() of %s from inside one of its calls"
                                         % library.path)
            self.open = False
            while self._inside:
                self._condition.wait()
            return take()


class _GatedFunction:
    """A function of the loaded files, called through the library's gate."""

    def __init__(self, library, function):
        self._library = library
        self._function = function

    def __call__(self, *arguments):
        return self._library._through_gate(lambda: self._function(*arguments))

    def __getattr__(self, name):
        return getattr(self._function, name)


class ModuleStyle(enum.IntEnum):
    NONE = 0
    EMBEDDED = 1
    REMOTE = 2


Link = namedtuple("Link", "number attribute3 attribute8")
Link.__doc__ = "One PCI Express link: its two values from the PCI hierarchy, None where not supported."


class Library:
    """The KVPXIeSMu library, loaded from `path`, else the file KVPXI_LIBRARY names, else
    the installed one. With `simulate` (default: KVPXI_SIMULATE=1) the simulators are
    loaded first from their folder beside the library, so the library uses them.
    close() (or leaving a with block) unloads it. Calls may come from any number of
    threads; close() waits for those inside the library, and calls after it raise
    LibraryClosedError."""

    def __init__(self, path=None, *, simulate=None):
        if simulate is None:
            simulate = os.environ.get("KVPXI_SIMULATE") == "1"
        self._gate = _Gate()
        self._file = _loading.load(path, simulate)
        self.path = self._file.path
        self._functions = {}
        for name, argtypes in _PROTOTYPES.items():
            try:
                function = getattr(self._file.library, name)
            except AttributeError:
                self._file.close()
                raise _loading.LibraryLoadError(
                    "%s is not the KVPXIeSMu library" % self.path,
                    [(self.path, "the export %s is missing" % name)],
                    "Name the library file KVPXIeSMu itself.") from None
            function.argtypes = argtypes
            function.restype = c_int32
            self._functions[name] = function

    def close(self):
        """Unloads the library (and the simulators loaded for it) once the calls inside it
        have returned; later calls raise LibraryClosedError."""
        def take():
            loaded, self._file, self._functions = self._file, None, {}
            return loaded
        loaded = self._gate.shut(self, take)
        if loaded is not None:
            loaded.close()

    @property
    def closed(self):
        return not self._gate.open

    def _through_gate(self, call):
        self._gate.enter(self)
        try:
            return call()
        finally:
            self._gate.leave()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __repr__(self):
        return "<kvpxi.Library %s%s>" % (self.path, " (closed)" if self.closed else "")

    def call(self, name, *arguments):
        """Calls the export `name`; raises KvpxiError on an error code and warns with a
        KvpxiWarning on a warning code. Returns the code."""
        return check(self._through_gate(lambda: self._functions[name](*arguments)), name)

    def simulator_symbol(self, name):
        """A function the preloaded simulators export (their control API), or None;
        called like the library's own, it raises LibraryClosedError once closed."""
        def find():
            for simulator in self._file.simulators:
                if hasattr(simulator, name):
                    return _GatedFunction(self, getattr(simulator, name))
            return None
        return self._through_gate(find)

    def modules(self, vendor, model):
        """Discovers the modules of `vendor` and `model` afresh: the count, then every
        name by position, as the library's calling order requires."""
        count = c_uint32(0)
        self.call("PXISA_SystemModule_GetCount", encode(vendor), encode(model), ctypes.byref(count))
        found = []
        for index in range(1, count.value + 1):
            name = ctypes.create_string_buffer(_header.KVPXI_NAME_BUFFER_SIZE)
            smbus = ctypes.create_string_buffer(_header.KVPXI_NAME_BUFFER_SIZE)
            self.call("PXISA_SystemModule_GetName", encode(vendor), encode(model), index, name, smbus)
            found.append(Module(self, decode(name.value), decode(smbus.value)))
        return found

    def update_cache(self):
        """Discovers the modules of every described vendor and model afresh."""
        self.call("KVPXI_SystemModule_UpdateCache")

    def held_count(self, vendor, model):
        """How many modules of `vendor` and `model` the last discovery left, without
        discovering again."""
        count = c_uint32(0)
        self.call("KVPXI_SystemModule_GetCount_NoCache", encode(vendor), encode(model),
                  ctypes.byref(count))
        return count.value

    def smbus(self, controller, *, options=0):
        """Single SMBus transactions on the named controller."""
        from .smbus import SMBus
        return SMBus(controller, self, options=options)


class Module:
    """A system module a discovery found. Each property asks the library afresh."""

    def __init__(self, library, name, smbus):
        self.library = library
        self.name = name
        self.smbus = smbus

    def __repr__(self):
        return "<kvpxi.Module %r on %r>" % (self.name, self.smbus)

    def _query(self, export, attribute):
        value = c_uint32(0)
        self.library.call(export, encode(self.name), encode(self.smbus), attribute, ctypes.byref(value))
        return c_int32(value.value).value

    def information(self, attribute):
        """A standard information attribute by id (0-5, 100-108)."""
        return self._query("PXISA_SystemModule_GetInformation", attribute)

    def vendor_information(self, attribute):
        """A vendor information attribute by id (0: the module style)."""
        return self._query("KVPXI_SystemModule_GetInformation", attribute)

    @property
    def style(self):
        return ModuleStyle(self.vendor_information(_header.KVPXI_ATTR_MODULE_STYLE))

    @property
    def link_count(self):
        return self.information(_header.PXISA_ATTR_LINK_COUNT)

    @property
    def max_link_widths(self):
        first = _header.PXISA_ATTR_MAXIMUM_LINK_WIDTH_0
        return tuple(self.information(first + i) for i in range(6))

    def _link_value(self, attribute):
        try:
            return self.information(attribute)
        except KvpxiError as error:
            if error.code == StatusCode.KVPXI_ERROR_NOT_SUPPORTED:
                return None
            raise

    @property
    def links(self):
        """Links 1 to 4; on a two-link module the values of links 3 and 4 are None."""
        return tuple(Link(number,
                          self._link_value(_header.PXISA_ATTR_LINK_ATTRIBUTE3_1 + number - 1),
                          self._link_value(_header.PXISA_ATTR_LINK_ATTRIBUTE8_1 + number - 1))
                     for number in range(1, 5))

    def eeprom(self):
        """The checked chassis EEPROM image. When the check fails, the KvpxiError also
        carries the image read as `eeprom`."""
        buffer = (c_uint8 * EEPROM_SIZE)()
        try:
            self.library.call("PXISA_SystemModule_GetChassisEEPROM", encode(self.name),
                              encode(self.smbus), buffer)
        except KvpxiError as error:
            if error.code in (StatusCode.KVPXI_ERROR_EEPROM_CHECKSUM,
                              StatusCode.KVPXI_ERROR_EEPROM_UNRECOGNISED):
                error.eeprom = Eeprom(bytes(buffer))
            raise
        return Eeprom(bytes(buffer))

    def reaches(self, first, second):
        """Whether the first PCI function behind this embedded module reaches the second
        peer-to-peer; each written "BB:DD.F" or as (bus, device, function)."""
        a = (c_uint32 * 3)(*parse_address(first))
        b = (c_uint32 * 3)(*parse_address(second))
        supported = c_uint32(0)
        self.library.call("KVPXI_SystemModule_GetEmbeddedP2PSupport", encode(self.name),
                          encode(self.smbus), a, b, ctypes.byref(supported))
        return supported.value != 0
