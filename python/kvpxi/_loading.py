"""Finding and loading the library file: a path given, else KVPXI_LIBRARY, else the
installed one; with the simulators preloaded from their folder when asked."""
import os

if os.name == "nt":
    from . import _dl_win32 as _platform
else:
    from . import _dl_posix as _platform

SIMULATOR_FOLDER = "kvpxi-simulators"


class LibraryLoadError(OSError):
    """The library could not be loaded; `tried` lists (place, reason) for every attempt."""

    def __init__(self, what, tried, advice):
        self.tried = list(tried)
        lines = [what + "; tried:"] + ["  %s: %s" % entry for entry in self.tried] + [advice]
        super().__init__("\n".join(lines))


def _advice():
    return ("Pass kvpxi.Library(path=...) or set KVPXI_LIBRARY to the library file "
            "(for example %s)." % _platform.EXAMPLE_PATH)


def _candidates(path):
    """(place, path) pairs to try in order; a path given or KVPXI_LIBRARY is the only one."""
    if path is not None:
        return [("path given", os.fspath(path))], []
    variable = os.environ.get("KVPXI_LIBRARY")
    if variable:
        return [("KVPXI_LIBRARY", variable)], []
    tried = [("KVPXI_LIBRARY", "not set")]
    found = [(name + " in " + _platform.SEARCH_PLACES, candidate)
             for name in _platform.LIBRARY_NAMES for candidate in _platform.installed_paths(name)]
    if not found:
        tried += [(name + " in " + _platform.SEARCH_PLACES, "not found")
                  for name in _platform.LIBRARY_NAMES]
    return found, tried


def simulator_folder(library_path):
    """The simulators' folder: installed beside the library in kvpxi-simulators/; in the
    build tree the simulators sit beside the library itself."""
    folder = os.path.dirname(os.path.abspath(library_path))
    places = [os.path.join(folder, SIMULATOR_FOLDER), folder]
    for place in places:
        if all(os.path.isfile(os.path.join(place, name)) for name in _platform.SIMULATOR_FILES):
            return place
    raise LibraryLoadError(
        "cannot find the simulators " + " and ".join(_platform.SIMULATOR_FILES),
        [(place, "not there") for place in places],
        "Install the component 'simulators' beside the library.")


class LoadedFile:
    """The library (and the simulators preloaded for it) held open until close()."""

    def __init__(self, path, library, simulators):
        self.path = path
        self.library = library
        self.simulators = simulators

    def close(self):
        # The library first: the simulators it binds to stay until it is gone.
        for handle in [self.library] + self.simulators[::-1]:
            _platform.close_library(handle)


def load(path=None, simulate=False):
    candidates, tried = _candidates(path)
    for place, candidate in candidates:
        if not os.path.isfile(candidate):
            tried.append((place, candidate + ": no such file"))
            continue
        simulators = []
        try:
            if simulate:
                folder = simulator_folder(candidate)
                simulators = [_platform.open_library(os.path.join(folder, name), True)
                              for name in _platform.SIMULATOR_FILES]
            return LoadedFile(os.path.abspath(candidate),
                              _platform.open_library(candidate, False), simulators)
        except OSError as error:
            for handle in simulators[::-1]:
                _platform.close_library(handle)
            if isinstance(error, LibraryLoadError):
                raise
            tried.append((place, str(error)))
    raise LibraryLoadError("cannot load the KVPXIeSMu library", tried, _advice())
