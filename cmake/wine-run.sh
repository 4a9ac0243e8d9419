#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGUMENTS...].
# PREFIX is the Wine prefix inside the build tree, made on first use.
# wine-run.sh PREFIX --start-server makes the prefix and starts one wine server that
# outlives every program of a test run; wine-run.sh PREFIX --stop-server ends it. Without
# it each program whose start finds no server starts one, which lingers a few seconds
# after the last program ends: on a busy machine a program then meets a server on its
# way out, and fails to start.
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs only: no window, so no display is looked for.
unset DISPLAY
if [ ! -f "$WINEPREFIX/.kv-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.kv-ready" ]; then
            wineboot -i >/dev/null 2>&1 && wineserver -w && touch "$WINEPREFIX/.kv-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
case "$1" in
--start-server)
    # A server left by an interrupted run goes first; the new one ends by itself five
    # minutes after its last program, should the stop never come.
    wineserver -k >/dev/null 2>&1
    wineserver -w
    wineserver -p300 </dev/null >/dev/null 2>&1 || exit 1
    # The first program of a server starts Wine's own services, which live as long as
    # the server and keep the standard streams they were given: here none, so that no
    # test waits for them to close its output.
    exec wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
--stop-server)
    wineserver -k >/dev/null 2>&1
    exec wineserver -w
    ;;
esac
exec wine "$@"
