# SPDX-License-Identifier: Zlib
# What the scripts that start a server for the tests share (xvfb.sh,
# compositor.sh, desktop.sh, gnome-shell.sh, kwin.sh); sourced, not run, by
# a script in tests/. Each server keeps, in its folder DIR, its pid
# (DIR/pid), its output (DIR/server.log) and, through private-tmp.sh, its
# /tmp (DIR/tmp).

# launch DIR COMMAND...: starts the server COMMAND in the background. No
# inherited pipe stays open, or the caller would wait for the server to end.
# The server stays in the caller's session: Linux shares the CPUs between
# sessions first (autogroups), and a server in a session of its own, beside
# a busy suite, waited runnable for a CPU for up to 5.9 s at a time, every
# client's window standing still with it.
launch() {
    server_dir=$1
    shift
    "$(dirname "$0")/private-tmp.sh" "$server_dir" "$@" </dev/null >"$server_dir/server.log" 2>&1 &
    echo $! >"$server_dir/pid"
}

# await NAME DIR COMMAND...: waits up to 10 s for COMMAND to succeed while the
# server in DIR lives; if it does not, shows the end of its output and fails.
await() {
    name=$1 server_dir=$2
    shift 2
    i=0
    until "$@"; do
        i=$((i + 1))
        if [ $i -gt 200 ] || ! kill -0 "$(cat "$server_dir/pid")" 2>/dev/null; then
            echo "$name did not start:" >&2
            tail -n 20 "$server_dir/server.log" >&2
            return 1
        fi
        sleep 0.05
    done
}

# stop_server DIR: ends the server, waits up to 5 s for it to go, and forgets
# its pid and display.
stop_server() {
    [ -f "$1/pid" ] || return 0
    pid=$(cat "$1/pid")
    kill "$pid" 2>/dev/null || true
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do
        i=$((i + 1))
        sleep 0.1
    done
    rm -f "$1/pid" "$1/display"
}

# private_session DIR: what a desktop's session gives the programs in it,
# kept in DIR: a D-Bus session bus of its own (DIR/session-bus), a runtime
# folder (DIR/run) and a home (DIR/home) with its settings, exported for
# what the caller starts next. stop_server DIR/session-bus ends the bus.
private_session() {
    rm -rf "$1/run" "$1/home"
    mkdir -m 0700 "$1/run"
    mkdir -p "$1/home" "$1/session-bus"
    launch "$1/session-bus" dbus-daemon --nofork --nopidfile --session \
        --address="unix:path=$1/session-bus/socket"
    await "the session bus" "$1/session-bus" test -S "$1/session-bus/socket"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$1/session-bus/socket"
    export XDG_RUNTIME_DIR="$1/run" HOME="$1/home" XDG_CONFIG_HOME="$1/home/.config"
    export XDG_DATA_HOME="$1/home/.local/share" XDG_CACHE_HOME="$1/home/.cache"
    export XDG_STATE_HOME="$1/home/.local/state"
}
