"""Status codes: every failure becomes a KvpxiError, every warning a KvpxiWarning, both
named from the tables generated from the C headers."""
import enum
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


class KvpxiError(_Status, Exception):
    """A call of the library failed with a negative status code."""

    def __init__(self, code, function):
        super().__init__(self._set_status(code, function))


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
