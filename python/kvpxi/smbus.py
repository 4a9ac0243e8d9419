"""Single SMBus transactions on a named controller, with smbus2's method names and
signatures, 7-bit addresses and the ranges of the i2c tools checked before the library
is called."""
import ctypes
import operator
from ctypes import c_uint8, c_uint32

from . import _header
from .library import encode

ADDRESS_RANGE = (0x03, 0x77)
BYTE_RANGE = (0x00, 0xFF)
WORD_RANGE = (0x0000, 0xFFFF)
BLOCK_LENGTH_RANGE = (1, 32)
PEC_OPTION = 0x1  # bit 0 of the SMBus libraries' option value
_READ_ROOM = 256  # a block read's count is one byte


def _checked(what, value, allowed, digits=2):
    """`value` as an integer within `allowed`; else a ValueError naming the range, in
    hexadecimal with `digits` digits (decimal when None)."""
    value = operator.index(value)
    low, high = allowed
    if not low <= value <= high:
        def written(number):
            if digits is None:
                return str(number)
            return ("-" if number < 0 else "") + "0x%0*X" % (digits, abs(number))
        raise ValueError("%s %s out of range: allowed %s to %s"
                         % (what, written(value), written(low), written(high)))
    return value


class SMBus:
    """One SMBus controller, by the name the SMBus access library gives it, with the
    transactions of smbus2's SMBus under the same names and arguments:

        with kvpxi.SMBus("SMBus 0") as bus:
            value = bus.read_byte_data(0x50, 0x10)

    `library` is a loaded `kvpxi.Library`; without one the bus loads its own (as
    `kvpxi.Library()` does) and `close()` unloads it. Addresses are 7-bit (0x03 to
    0x77); the read/write bit is added here. `options` is passed to the library with
    every transaction but the quick command; `pec` (bit 0 of it) asks for packet error
    checking, as smbus2's `pec` does. smbus2's `force` arguments are accepted and have no
    effect: the library has no kernel driver to push aside. A failed transaction raises
    `kvpxi.KvpxiError`, an `OSError`."""

    def __init__(self, controller, library=None, *, options=0):
        if library is None:
            from .library import Library
            library = Library()
            self._owned = library
        else:
            self._owned = None
        self.controller = controller
        self.library = library
        self.options = options

    def __repr__(self):
        return "<kvpxi.SMBus %r>" % self.controller

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def close(self):
        """Ends the use of the bus; a library the bus loaded itself is unloaded. Each
        transaction opens and closes its own connection, so nothing else stays open."""
        if self._owned is not None:
            self._owned.close()
            self._owned = None

    @property
    def pec(self):
        """Packet error checking on every transaction but the quick command (bool)."""
        return bool(self.options & PEC_OPTION)

    @pec.setter
    def pec(self, enable):
        self.options = self.options | PEC_OPTION if enable else self.options & ~PEC_OPTION

    def enable_pec(self, enable=True):
        """Turns packet error checking on or off, as smbus2's `enable_pec`."""
        self.pec = enable

    def _run(self, operation, address, read, command=0, write=b""):
        address_byte = _checked("address", address, ADDRESS_RANGE) << 1 | (1 if read else 0)
        command = _checked("command", command, BYTE_RANGE)
        data = (c_uint8 * max(len(write), 1))(*write)
        read_length = c_uint32(0)
        read_data = (c_uint8 * _READ_ROOM)()
        # The module name is required but not used; the controller's name stands in.
        self.library.call("PXISA_SystemModule_SMBusOperation", encode(self.controller),
                          encode(self.controller), operation, address_byte, command,
                          self.options, len(write), data if write else None,
                          ctypes.byref(read_length), read_data)
        return read_data, read_length.value

    def _word(self, value):
        value = _checked("word", value, WORD_RANGE, 4)
        return bytes((value & 0xFF, value >> 8))

    def write_quick(self, i2c_addr, force=None):
        """Quick command with the write bit (smbus2's write_quick)."""
        self._run(_header.PXISA_SMBUS_QUICK_COMMAND, i2c_addr, False)

    def read_quick(self, i2c_addr, force=None):
        """Quick command with the read bit set (smbus2 has none; i2cdetect's -q uses the
        write form)."""
        self._run(_header.PXISA_SMBUS_QUICK_COMMAND, i2c_addr, True)

    def read_byte(self, i2c_addr, force=None):
        """Receive byte: one byte from the device, no command code sent; returns it."""
        return self._run(_header.PXISA_SMBUS_RECEIVE_BYTE, i2c_addr, True)[0][0]

    def write_byte(self, i2c_addr, value, force=None):
        """Send byte: the single byte `value`, no command code."""
        self._run(_header.PXISA_SMBUS_SEND_BYTE, i2c_addr, False,
                  write=bytes((_checked("byte", value, BYTE_RANGE),)))

    def read_byte_data(self, i2c_addr, register, force=None):
        """Read byte: the byte of command code `register`; returns it."""
        return self._run(_header.PXISA_SMBUS_READ_BYTE, i2c_addr, True, register)[0][0]

    def write_byte_data(self, i2c_addr, register, value, force=None):
        """Write byte: `value` to command code `register`."""
        self._run(_header.PXISA_SMBUS_WRITE_BYTE, i2c_addr, False, register,
                  bytes((_checked("byte", value, BYTE_RANGE),)))

    def read_word_data(self, i2c_addr, register, force=None):
        """Read word: the 16-bit word of command code `register` (low byte first on the
        bus); returns it."""
        data = self._run(_header.PXISA_SMBUS_READ_WORD, i2c_addr, True, register)[0]
        return data[0] | data[1] << 8

    def write_word_data(self, i2c_addr, register, value, force=None):
        """Write word: the 16-bit `value` to command code `register`."""
        self._run(_header.PXISA_SMBUS_WRITE_WORD, i2c_addr, False, register, self._word(value))

    def process_call(self, i2c_addr, register, value, force=None):
        """Process call: writes the word `value` to `register` and returns the word the
        device answers."""
        data = self._run(_header.PXISA_SMBUS_PROCESS_CALL, i2c_addr, False, register,
                         self._word(value))[0]
        return data[0] | data[1] << 8

    def read_block_data(self, i2c_addr, register, force=None):
        """Block read: the block of command code `register`, as a list of up to 32
        integers (the device sends its count first)."""
        data, length = self._run(_header.PXISA_SMBUS_BLOCK_READ, i2c_addr, True, register)
        return list(data[:length & 0xFF])

    def write_block_data(self, i2c_addr, register, data, force=None):
        """Block write: the 1 to 32 bytes of `data` (integers) to `register`, with their
        count."""
        data = [_checked("byte", value, BYTE_RANGE) for value in data]
        _checked("block length", len(data), BLOCK_LENGTH_RANGE, None)
        self._run(_header.PXISA_SMBUS_BLOCK_WRITE, i2c_addr, False, register, bytes(data))
