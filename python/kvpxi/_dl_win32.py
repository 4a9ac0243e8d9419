"""Windows: the library's file name, where an installed one is found (the folders of
PATH), and LoadLibrary/FreeLibrary."""
import ctypes
import os

LIBRARY_NAMES = ("KVPXIeSMu.dll",)
SIMULATOR_FILES = ("kvsmbus.dll", "kvpxibaf.dll")
SEARCH_PLACES = "the folders of PATH"
EXAMPLE_PATH = "<prefix>\\bin\\KVPXIeSMu.dll"


def installed_paths(name):
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        if folder and os.path.isfile(os.path.join(folder, name)):
            yield os.path.join(folder, name)


def open_library(path, share_symbols):
    # Loaded by full path; a module of the same name already loaded (a simulator)
    # satisfies the library's import of it.
    return ctypes.CDLL(path)


def close_library(library):
    import _ctypes
    _ctypes.FreeLibrary(library._handle)
