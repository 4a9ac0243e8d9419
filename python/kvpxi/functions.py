"""The closed libraries' functions by name, for fault injection and for reading the
simulators' trace: `faults={"ReadByte": code}` in place of the ordinal 506."""
import enum


class Function(enum.IntEnum):
    """Every function of the SMBus access library (kvsmbus) and the bridge access library
    (kvpxibaf), valued by its ordinal."""

    OpenConnection = 401
    CloseConnection = 402
    GetControllerAttribute = 421
    ListControllers = 481
    ReleaseControllerList = 482
    QuickCommandWrite = 501
    QuickCommandRead = 502
    SendByte = 503
    ReceiveByte = 504
    WriteByte = 505
    ReadByte = 506
    WriteWord = 507
    ReadWord = 508
    ProcessCall = 509
    BlockWrite = 510
    BlockRead = 511
    ReadChassisEeprom = 516
    NodeOfFunction = 1002
    NodeOfBus = 1006
    ParentNode = 1012
    NodeAttribute = 1022
    Open = 1023
    Close = 1024


def fault_key(key):
    """A fault's key as the chassis file writes it: an ordinal, a Function or its name,
    each optionally with ":ATTRIBUTE" (GetControllerAttribute and NodeAttribute)."""
    if isinstance(key, int):  # a Function is an int too
        return str(int(key))
    text = str(key)
    name, colon, attribute = text.partition(":")
    if name.isdigit():
        return text
    try:
        return str(int(Function[name])) + colon + attribute
    except KeyError:
        raise ValueError("fault %r: no such function; known: %s"
                         % (text, ", ".join(f.name for f in Function))) from None


def name_trace_line(line):
    """A trace line "<library> <ordinal> <arguments> -> <status>" with the function's name
    after the ordinal: "kvsmbus 506 ReadByte 4294967298 161 16 0 -> 0"."""
    parts = line.split(" ", 2)
    if len(parts) >= 2 and parts[1].isdigit():
        try:
            parts.insert(2, Function(int(parts[1])).name)
        except ValueError:
            pass
    return " ".join(parts)
