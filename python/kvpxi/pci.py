"""PCI function addresses: "BB:DD.F" (bus and device in hexadecimal) or (bus, device,
function) tuples."""
import operator
import re

_TEXT = re.compile(r"^([0-9A-Fa-f]{1,2}):([0-9A-Fa-f]{1,2})\.([0-7])$")
_LIMITS = (("bus", 0xFF), ("device", 0x1F), ("function", 7))


def parse_address(address):
    """(bus, device, function) of a PCI function address, range-checked."""
    if isinstance(address, str):
        match = _TEXT.match(address)
        if match is None:
            raise ValueError("PCI function %r: write it BB:DD.F (bus and device in "
                             "hexadecimal, function 0 to 7)" % address)
        parts = tuple(int(part, 16) for part in match.groups())
    else:
        parts = tuple(operator.index(part) for part in address)
        if len(parts) != 3:
            raise ValueError("PCI function %r: give (bus, device, function)" % (address,))
    for (what, highest), value in zip(_LIMITS, parts):
        if not 0 <= value <= highest:
            raise ValueError("PCI %s %d out of range: allowed 0 to %d" % (what, value, highest))
    return parts

