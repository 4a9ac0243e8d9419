#!/bin/sh
# Builds the kvpxi wheel with Debian's build tool from a copy of the sources (no network,
# no build isolation), installs it into fresh virtual environments without an index and
# runs it: alone (it needs only the standard library), and beside the system's pytest,
# where the fixture comes in through the plugin's entry point.
# Usage: wheel_in_venv.sh PYTHON SOURCE_DIR WORK_DIR LIBRARY
set -eu
python=$1
source=$2
work=$3
library=$4

rm -rf "$work"
mkdir -p "$work/src/include"
cp -R "$source/python" "$work/src/python"
cp "$source/include/KVPXIeSMu.h" "$work/src/include/"
if ! "$python" -m build --wheel --no-isolation --outdir "$work/dist" "$work/src/python" \
        >"$work/build.log" 2>&1; then
    cat "$work/build.log"
    exit 1
fi
wheel=$(ls "$work"/dist/kvpxi-*.whl)
echo "built $wheel"

cd "$work"  # away from the sources: kvpxi must come from the wheel
unset PYTHONPATH
export KVPXI_LIBRARY="$library"

# Into a fresh venv of the build's interpreter and of whatever python3 comes first on
# PATH (another interpreter, a pyenv one for example): the wheel is pure Python.
plain_run() {
    "$1" -m venv "$work/$2"
    "$work/$2/bin/python" -m pip install --no-index --quiet "$wheel"
    "$work/$2/bin/python" -B - <<'PYTHON'
import os, sys
import kvpxi
from kvpxi.chassis import SimulatedChassis

assert kvpxi.__file__.startswith(sys.prefix), kvpxi.__file__
chassis = SimulatedChassis("plain-chassis-%d%d" % sys.version_info[:2],
                           modules=[{"model": "KVE-4410", "links": 4}])
os.environ.update(chassis.environment)
with kvpxi.Library(simulate=True) as lib:
    (module,) = lib.modules("Kalvern", "KVE-4410")
    assert module.link_count == 4 and module.eeprom().checksum_valid
    assert kvpxi.status_name(-52005) == "KVPXI_ERROR_INVALID_ARGUMENT"
    with kvpxi.SMBus("SMBus 0", lib) as bus:
        try:
            bus.read_byte_data(0x51, 0x10)
        except OSError as error:
            assert error.errno is not None
print("kvpxi", kvpxi.__version__, "runs from", os.path.dirname(kvpxi.__file__), "on", sys.version.split()[0])
PYTHON
}
plain_run "$python" plain
other=$(command -v python3 || true)
if [ -n "$other" ] && [ "$("$other" -c 'import sys; print(sys.base_prefix)')" != \
        "$("$python" -c 'import sys; print(sys.base_prefix)')" ]; then
    plain_run "$other" plain-other
fi

"$python" -m venv --system-site-packages "$work/with-pytest"
"$work/with-pytest/bin/python" -m pip install --no-index --quiet "$wheel"
"$work/with-pytest/bin/python" -B -m pytest -p no:cacheprovider -q \
    "$source/python/tests/test_bench_example.py"
