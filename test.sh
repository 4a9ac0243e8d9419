#!/bin/sh
# Builds everything and runs every test: Linux (release, with benchmarks built),
# AddressSanitizer+UndefinedBehaviorSanitizer (with the fuzz targets), ThreadSanitizer,
# and the Windows build under Wine. Installs missing Debian packages first.
set -eu
cd "$(dirname "$0")"

./scripts/install-packages.sh cmake ninja-build g++ clang libclang-rt-14-dev \
    libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev libcli11-dev \
    libinih-dev pkg-config g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
    binutils-mingw-w64-x86-64 wine wine64 bsdutils valgrind \
    python3 python3-pytest python3-build python3-setuptools python3-venv \
    libi2c-dev libpci-dev pciutils dpkg-dev file lintian graphviz nsis llvm lld

jobs=$(nproc)
for preset in native asan tsan windows; do
    echo "== $preset =="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
echo "All builds and tests passed."
