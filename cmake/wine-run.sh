#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGUMENTS...].
# PREFIX is the Wine prefix inside the build tree, made on first use.
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.kv-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.kv-ready" ]; then
            wineboot -i >/dev/null 2>&1 && wineserver -w && touch "$WINEPREFIX/.kv-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
