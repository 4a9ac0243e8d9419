#!/bin/sh
# Runs a Windows program under Wine with a prefix inside the build tree, made once.
# The build tree is the nearest parent folder holding CMakeCache.txt.
dir=$(pwd)
while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
[ -f "$dir/CMakeCache.txt" ] || dir=$(pwd)
export WINEPREFIX="$dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.kv-ready" ]; then
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.kv-ready" ]; then
            wineboot -i >/dev/null 2>&1 && wineserver -w && touch "$WINEPREFIX/.kv-ready"
        fi
    ) 9>"$dir/.wineprefix.lock"
fi
exec wine "$@"
