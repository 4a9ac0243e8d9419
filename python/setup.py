"""Build hook: kvpxi/_header.py (the status tables and the header's constants) is
generated from the public C header while the wheel is built: in the repository from
../include; a source distribution carries a copy in headers/."""
import os
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import header_table  # noqa: E402


def find_headers():
    for folder in (("..", "include"), ("headers",)):
        path = os.path.join(HERE, *folder, "KVPXIeSMu.h")
        if os.path.isfile(path):
            return (path,)
    raise SystemExit("kvpxi: KVPXIeSMu.h not found: build from the "
                     "repository's python/ folder or from a source distribution of it")


class BuildPyWithHeader(build_py):
    def run(self):
        super().run()
        header_table.write(*find_headers(), os.path.join(self.build_lib, "kvpxi", "_header.py"))


class SdistWithHeaders(sdist):
    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        self.mkpath(os.path.join(base_dir, "headers"))
        for path in find_headers():
            self.copy_file(path, os.path.join(base_dir, "headers"))
        self.copy_file(os.path.join(HERE, "header_table.py"), base_dir)


setup(cmdclass={"build_py": BuildPyWithHeader, "sdist": SdistWithHeaders})
