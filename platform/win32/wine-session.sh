#!/bin/sh
# The Wine session the Windows layer's tests run in: a prefix and a private X display in
# the build tree, started once before the tests and stopped after them.
#   wine-session.sh start DIR | stop DIR | run DIR PROGRAM [ARGS...]
# Wine's helper processes outlive the program that started them; their output goes to
# /dev/null so that nothing waits on them, and "stop" ends them.
set -eu

action=$1
dir=$2
shift 2
export WINEPREFIX="$dir/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"

need() {
    command -v "$1" >/dev/null 2>&1 && return 0
    echo "wine-session: $1 is not installed; the Windows tests need wine, wine64, xvfb and mingw-w64 (scripts/setup installs them)" >&2
    exit 1
}

stop() {
    if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1 || true; fi
    if [ -f "$dir/xvfb.pid" ]; then
        pid=$(cat "$dir/xvfb.pid")
        # Only the display this session started, not a process that reused its number.
        if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then kill "$pid" 2>/dev/null || true; fi
        rm -f "$dir/xvfb.pid" "$dir/display"
    fi
}

case "$action" in
start)
    need wine
    need wineserver
    need wineboot
    need Xvfb
    mkdir -p "$dir"
    stop
    # Windows need a display; this one belongs to the tests alone.
    : >"$dir/display.number"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$dir/display.number" \
        </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/xvfb.pid"
    tries=0
    while [ ! -s "$dir/display.number" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ] || ! kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null; then
            echo "wine-session: Xvfb did not start" >&2
            exit 1
        fi
        sleep 0.1
    done
    echo ":$(tr -d '\n' <"$dir/display.number")" >"$dir/display"
    DISPLAY=$(cat "$dir/display") wineboot --init </dev/null >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ] && [ ! -d "$WINEPREFIX/drive_c/windows" ]; then
        echo "wine-session: wineboot did not create $WINEPREFIX" >&2
        exit 1
    fi
    ;;
stop)
    stop
    ;;
run)
    need wine
    if [ ! -f "$dir/display" ]; then
        echo "wine-session: no session in $dir (run the win32.session test first)" >&2
        exit 1
    fi
    DISPLAY=$(cat "$dir/display") exec wine "$@"
    ;;
*)
    echo "usage: wine-session.sh start|stop|run DIR [PROGRAM ARGS...]" >&2
    exit 2
    ;;
esac
