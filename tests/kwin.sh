#!/bin/sh
# SPDX-License-Identifier: Zlib
# Starts or stops a private KWin, Plasma's compositor, for the tests: in a
# window on an Xvfb of its own, whose pictures show what KWin draws (its own
# screenshots need OpenGL, which a machine without a GPU lacks), with
# Xwayland beside it and the window decoration it finds installed (Breeze,
# as on Plasma).
#   kwin.sh start DIR   DIR/env gets what reaches it: XDG_RUNTIME_DIR,
#                       WAYLAND_DISPLAY, DISPLAY (its Xwayland's),
#                       DBUS_SESSION_BUS_ADDRESS, and SCREEN, the Xvfb's
#                       display, whose root window is KWin's output
#   kwin.sh stop DIR
# Everything it keeps is in DIR: the Xvfb (screen/), a D-Bus session bus
# (session-bus/), its home, settings and runtime folder.
set -eu
here=$(dirname "$0")
. "$here/server-lib.sh"
action=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)

case $action in
start)
    rm -rf "$dir/env" "$dir/started"
    "$here/xvfb.sh" start "$dir/screen" 1024x768x24 >/dev/null
    private_session "$dir"
    unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
    # KWin starts the program it is given once it is ready, in the
    # environment it gives its clients: this one writes that down.
    printf '#!/bin/sh\nenv | grep -E "^(DISPLAY|WAYLAND_DISPLAY)=" >"%s/started.new" && mv "%s/started.new" "%s/started"\n' \
        "$dir" "$dir" "$dir" >"$dir/kwin-ready"
    chmod +x "$dir/kwin-ready"
    launch "$dir" kwin_wayland --x11-display ":$(cat "$dir/screen/display")" --xwayland --socket wayland-0 \
        --width 1024 --height 768 "$dir/kwin-ready"
    await KWin "$dir" test -s "$dir/started"
    {
        cat "$dir/started"
        printf 'XDG_RUNTIME_DIR=%s\nDBUS_SESSION_BUS_ADDRESS=%s\nSCREEN=:%s\n' \
            "$dir/run" "$DBUS_SESSION_BUS_ADDRESS" "$(cat "$dir/screen/display")"
    } >"$dir/env"
    echo "KWin $(kwin_wayland --version | sed 's/^kwin //') on $dir/run/wayland-0, $(grep '^DISPLAY=' "$dir/started"), shown on Xvfb :$(cat "$dir/screen/display")"
    ;;
stop)
    stop_server "$dir"
    stop_server "$dir/session-bus"
    "$here/xvfb.sh" stop "$dir/screen"
    ;;
*)
    echo "usage: kwin.sh start|stop DIR" >&2
    exit 2
    ;;
esac
