"""Writes kvpxi/_header.py from the public C header: the status tables (the X-macro lists
KVPXI_STATUS_CODES and KVPXI_SIMULATOR_STATUS_CODES) and its numeric #defines.

Used by setup.py when the wheel is built and by CMake when the build tree stages the
package, so that Python never carries a second hand-kept copy of the tables.

    python3 header_table.py PUBLIC_HEADER OUTPUT
"""
import ast
import re
import sys

_ENTRY = re.compile(r'^\s*X\((\w+),\s*(-?\d+),\s*("(?:[^"\\]|\\.)*")\)\s*\\?\s*$')
_NESTED = re.compile(r'^\s*(\w+_STATUS_CODES)\(X\)\s*\\?\s*$')
_NUMBER = re.compile(r"^#define\s+((?:KVPXI|PXISA)_[A-Z0-9_]+)\s+\(?(-?\d+)\)?(?:\s|$)")


def status_entries(text, macro):
    """The (name, value, text) entries of the X-macro list `macro`, in order; a list
    named inside it (`OTHER_STATUS_CODES(X)`) gives its entries in its place."""
    lines = text.splitlines()
    head = "#define %s(X) \\" % macro
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == head)
    except StopIteration:
        raise ValueError("no list %s(X) in the header" % macro)
    entries = []
    for line in lines[start + 1:]:
        match = _ENTRY.match(line)
        nested = _NESTED.match(line)
        if nested is not None:
            entries.extend(status_entries(text, nested.group(1)))
        elif match is None:
            raise ValueError("%s: not an entry X(NAME, value, \"text\"): %r" % (macro, line))
        else:
            entries.append((match.group(1), int(match.group(2)), ast.literal_eval(match.group(3))))
        if not line.rstrip().endswith("\\"):
            return entries
    raise ValueError("%s: the list does not end" % macro)


def numeric_defines(text):
    """Every `#define KVPXI_...` or `PXISA_...` whose value is a plain integer."""
    found = {}
    for line in text.splitlines():
        match = _NUMBER.match(line)
        if match:
            found[match.group(1)] = int(match.group(2))
    return found


def render(public_text):
    out = ["# Generated from KVPXIeSMu.h by header_table.py; do not edit.", ""]
    for variable, macro in (("STATUS_CODES", "KVPXI_STATUS_CODES"),
                            ("SIMULATOR_STATUS_CODES", "KVPXI_SIMULATOR_STATUS_CODES")):
        out.append("%s = (" % variable)
        out.extend("    (%r, %d, %r)," % entry for entry in status_entries(public_text, macro))
        out.append(")")
    out.append("")
    out.extend("%s = %d" % item for item in sorted(numeric_defines(public_text).items()))
    return "\n".join(out) + "\n"


def write(public_header, output):
    with open(public_header, encoding="utf-8") as public:
        text = render(public.read())
    with open(output, "w", encoding="utf-8") as target:
        target.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: header_table.py PUBLIC_HEADER OUTPUT")
    write(*sys.argv[1:])
