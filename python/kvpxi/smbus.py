"""Single SMBus transactions on a named controller, with 7-bit addresses and the ranges
of the i2c tools checked before the library is called."""
import ctypes
import operator
from ctypes import c_uint8, c_uint32

from . import _header
from .library import encode

ADDRESS_RANGE = (0x03, 0x77)
BYTE_RANGE = (0x00, 0xFF)
WORD_RANGE = (0x0000, 0xFFFF)
BLOCK_LENGTH_RANGE = (1, 32)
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
    """One SMBus controller, by the name the SMBus access library gives it. Addresses are
    7-bit (0x03 to 0x77); the read/write bit is added here. `options` is passed to the
    library with every transaction but the quick command."""

    def __init__(self, controller, library, *, options=0):
        self.controller = controller
        self.library = library
        self.options = options

    def __repr__(self):
        return "<kvpxi.SMBus %r>" % self.controller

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

    def quick(self, address, read=False):
        """Quick command; `read` sets the read/write bit."""
        self._run(_header.PXISA_SMBUS_QUICK_COMMAND, address, read)

    def send_byte(self, address, value):
        self._run(_header.PXISA_SMBUS_SEND_BYTE, address, False,
                  write=bytes((_checked("byte", value, BYTE_RANGE),)))

    def receive_byte(self, address):
        return self._run(_header.PXISA_SMBUS_RECEIVE_BYTE, address, True)[0][0]

    def write_byte(self, address, command, value):
        self._run(_header.PXISA_SMBUS_WRITE_BYTE, address, False, command,
                  bytes((_checked("byte", value, BYTE_RANGE),)))

    def read_byte(self, address, command):
        return self._run(_header.PXISA_SMBUS_READ_BYTE, address, True, command)[0][0]

    def write_word(self, address, command, value):
        self._run(_header.PXISA_SMBUS_WRITE_WORD, address, False, command, self._word(value))

    def read_word(self, address, command):
        data = self._run(_header.PXISA_SMBUS_READ_WORD, address, True, command)[0]
        return data[0] | data[1] << 8

    def process_call(self, address, command, value):
        """Writes a word and returns the word the device answers."""
        data = self._run(_header.PXISA_SMBUS_PROCESS_CALL, address, False, command,
                         self._word(value))[0]
        return data[0] | data[1] << 8

    def write_block(self, address, command, data):
        data = [_checked("byte", value, BYTE_RANGE) for value in data]
        _checked("block length", len(data), BLOCK_LENGTH_RANGE, None)
        self._run(_header.PXISA_SMBUS_BLOCK_WRITE, address, False, command, bytes(data))

    def read_block(self, address, command):
        data, length = self._run(_header.PXISA_SMBUS_BLOCK_READ, address, True, command)
        return bytes(data[:length & 0xFF])
