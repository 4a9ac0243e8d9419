"""Status codes: every failure becomes a KvpxiError, every warning a KvpxiWarning, both
named from the tables generated from the C headers."""
import enum
import errno as _errno
import os
import sys
import warnings

from . import _header

_TABLE = {value: (name, text)
          for name, value, text in _header.STATUS_CODES + _header.SIMULATOR_STATUS_CODES}
UNKNOWN_TEXT = "unknown status code"


def status_name(code):
    """The symbolic name of a status code, or None for a code the headers do not list."""
    entry = _TABLE.get(code)
    return entry[0] if entry else None


def status_text(code):
    """A short sentence on a status code; "unknown status code" for one not listed."""
    entry = _TABLE.get(code)
    return entry[1] if entry else UNKNOWN_TEXT


def describe(code):
    name = status_name(code)
    return "%d (%s): %s" % (code, name, status_text(code)) if name else "%d: %s" % (code, UNKNOWN_TEXT)


class _Status:
    """What a failure and a warning both tell: the code, its name and its sentence, and
    the library function that returned it."""

    def _set_status(self, code, function):
        self.code = code
        self.name = status_name(code)
        self.text = status_text(code)
        self.function = function
        return "%s returned %s" % (function, describe(code))


# The codes whose cause is a kernel error (the Linux hardware libraries report i2c-dev's
# errno so), and the simulators' absent device, which the kernel reports alike.
_ERRNO = {
    "KVPXI_HW_ERROR_NO_ACKNOWLEDGE": _errno.ENXIO,
    "KVPXI_HW_ERROR_BUS_BUSY": _errno.EBUSY,
    "KVPXI_HW_ERROR_TIMEOUT": _errno.ETIMEDOUT,
    "KVPXI_HW_ERROR_NOT_SUPPORTED": _errno.EOPNOTSUPP,
    "KVPXI_HW_ERROR_PERMISSION": _errno.EACCES,
    "KVPXI_HW_ERROR_NO_DEVICE_NODE": _errno.ENOENT,
    "KVPXI_HW_ERROR_PEC": _errno.EBADMSG,
    "KVPXI_HW_ERROR_PROTOCOL": _errno.EPROTO,
    "KVPXI_HW_ERROR_IO": _errno.EIO,
    "KVPXI_HW_ERROR_OUT_OF_MEMORY": _errno.ENOMEM,
    "KVSIM_ERROR_NO_DEVICE": _errno.ENXIO,
}


class KvpxiError(_Status, OSError):
    """A call of the library failed with a negative status code. An `OSError`, so that
    code written for smbus2 catches it: `errno` is set where a kernel error is the cause
    (no acknowledge ENXIO, timeout ETIMEDOUT, ...), else None; `strerror` is the message."""

    def __init__(self, code, function):
        message = self._set_status(code, function)
        number = _ERRNO.get(self.name)
        if number is None:
            super().__init__(message)
        else:
            super().__init__(number, message)

    def __str__(self):
        return self.strerror if self.errno is not None else super().__str__()


class KvpxiWarning(_Status, UserWarning):
    """A call of the library did its work and returned a positive status code."""

    def __init__(self, code, function):
        super().__init__(self._set_status(code, function))


def _caller_level():
    """The stack level of the first caller outside this package, so that a warning
    names the user's line."""
    package = os.path.dirname(os.path.abspath(__file__))
    frame, level = sys._getframe(1), 1
    while frame is not None and os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == package:
        frame, level = frame.f_back, level + 1
    return level


def check(code, function):
    """Raises on an error code and warns on a warning code; returns the code."""
    if code < 0:
        raise KvpxiError(code, function)
    if code > 0:
        warnings.warn(KvpxiWarning(code, function), stacklevel=_caller_level())
    return code


StatusCode = enum.IntEnum("StatusCode", [(name, value) for value, (name, _) in _TABLE.items()])
StatusCode.__doc__ = "Every status code the headers list, by its symbolic name."
