"""Linux: the library's file names, where an installed one is found (LD_LIBRARY_PATH,
then the ld.so cache, as dlopen searches), and dlopen/dlclose."""
import ctypes
import os
import re
import subprocess

LIBRARY_NAMES = ("libKVPXIeSMu.so.4", "libKVPXIeSMu.so")
SIMULATOR_FILES = ("libkvsmbus.so", "libkvpxibaf.so")
SEARCH_PLACES = "LD_LIBRARY_PATH and the ld.so cache"
EXAMPLE_PATH = "<prefix>/lib/libKVPXIeSMu.so.4"

_CACHE_LINE = re.compile(r"^\s*(\S+) \(.*\) => (\S+)$")


def _cached_paths():
    for ldconfig in ("/sbin/ldconfig", "/usr/sbin/ldconfig"):
        if os.access(ldconfig, os.X_OK):
            listing = subprocess.run([ldconfig, "-p"], capture_output=True, text=True).stdout
            return [m.groups() for m in map(_CACHE_LINE.match, listing.splitlines()) if m]
    return []


def installed_paths(name):
    """Full paths at which dlopen would find the library file `name`."""
    for folder in os.environ.get("LD_LIBRARY_PATH", "").split(":"):
        if folder and os.path.isfile(os.path.join(folder, name)):
            yield os.path.join(folder, name)
    for cached_name, path in _cached_paths():
        if cached_name == name:
            yield path


def open_library(path, share_symbols):
    # A simulator opened with RTLD_GLOBAL satisfies the library's own dependency by its
    # SONAME, so the library binds to it and not to an installed hardware library.
    mode = os.RTLD_NOW | (os.RTLD_GLOBAL if share_symbols else os.RTLD_LOCAL)
    return ctypes.CDLL(path, mode=mode)


def close_library(library):
    import _ctypes
    _ctypes.dlclose(library._handle)
