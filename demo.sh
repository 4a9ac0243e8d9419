#!/bin/sh
# The demo: builds the library, the simulators and the client natively, then runs the
# client on the bundled example chassis: every module listed, its information, its
# chassis EEPROM decoded and, for embedded modules, its peer-to-peer matrix; then why
# each SMBus controller is or is not a module of one model.
set -eu
cd "$(dirname "$0")"

./scripts/install-packages.sh cmake ninja-build g++ nlohmann-json3-dev libcli11-dev

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVPXI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kvpxi >/dev/null

# The simulators stand in for the closed libraries; the example registry file names
# examples/ as the base folder of the descriptions.
export KVPXI_REGISTRY=examples/registry.ini
export KVSIM_CHASSIS=examples/chassis.json
export KVPXI_SMBIOS_DIR=examples/smbios
kvpxi="$build/bin/kvpxi"

show() {
    echo
    printf '$ kvpxi'
    for word in "$@"; do
        case "$word" in *" "*) printf ' "%s"' "$word" ;; *) printf ' %s' "$word" ;; esac
    done
    echo
    "$kvpxi" "$@" || true
}

show product
show check "examples/PXIe System Modules/"*.ini
show list
for module in "Kalvern KVE-4410 (SMBus 0)|SMBus 0" "Kalvern KVE-2210 (SMBus 1)|SMBus 1" \
              "Kalvern KVR-1200 (SMBus 2)|SMBus 2" "Kalvern KVR-1400 (SMBus 3)|SMBus 3"; do
    name=${module%|*}
    smbus=${module#*|}
    show info "$name" "$smbus"
    show eeprom "$name" "$smbus"
    case "$name" in *KVE*) show p2p-matrix "$name" "$smbus" ;; esac
done
show diagnose Kalvern KVE-4410
show smbus list
show smbus get "SMBus 0" 0x50 0x10
show smbus get "SMBus 0" 0x50 0x30 s
