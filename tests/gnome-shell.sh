#!/bin/sh
# SPDX-License-Identifier: Zlib
# Starts or stops a private GNOME Shell for the tests: headless, one virtual
# monitor, Xwayland beside it, in unsafe mode so that its window list and its
# screenshots answer on D-Bus (org.gnome.Shell.Eval, org.gnome.Shell.Screenshot).
#   gnome-shell.sh start DIR   DIR/env gets what reaches it: XDG_RUNTIME_DIR,
#                              WAYLAND_DISPLAY, DISPLAY and XAUTHORITY (its
#                              Xwayland's), DBUS_SESSION_BUS_ADDRESS
#   gnome-shell.sh stop DIR
# Everything it keeps is in DIR: a D-Bus system bus and session bus of its
# own (system-bus/, session-bus/), its home, settings and runtime folder, and
# the program's desktop entry (share/applications), by which it knows the
# program's windows as the app the entry names.
set -eu
. "$(dirname "$0")/server-lib.sh"
action=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)

# eval_js JS: what the shell's JavaScript JS evaluates to, as gdbus prints
# it: (true, 'VALUE') where it ran.
eval_js() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1" 2>/dev/null
}

case $action in
start)
    rm -rf "$dir/env" "$dir/share" "$dir/pictures"
    mkdir -p "$dir/share/applications" "$dir/pictures" "$dir/system-bus"
    cp "$source_dir/data/quorvantel.desktop" "$dir/share/applications/"
    # The shell needs a system bus (it asks logind and others there, and
    # aborts without one): one that lets everything through, answering for
    # no service.
    cat >"$dir/system-bus/bus.conf" <<EOF
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/system-bus/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
    launch "$dir/system-bus" dbus-daemon --nofork --nopidfile --config-file="$dir/system-bus/bus.conf"
    await "the system bus" "$dir/system-bus" test -S "$dir/system-bus/socket"

    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system-bus/socket"
    private_session "$dir"
    export XDG_DATA_DIRS="$dir/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
    # Settings in memory: nothing written, the same defaults every start.
    export GSETTINGS_BACKEND=memory
    unset DISPLAY WAYLAND_DISPLAY
    launch "$dir" gnome-shell --headless --virtual-monitor 1024x768 --unsafe-mode --wayland-display wayland-0
    # Up when its start-up animation is over (1.7 to 2.9 s here).
    started() { [ "$(eval_js 'Main.layoutManager._startingUp')" = "(true, 'false')" ]; }
    await "GNOME Shell" "$dir" started
    # Then as a user finds it after logging in: not in the overview, with no
    # notification over the windows (run as root, the shell shows "Logged in
    # as a privileged user" across the top of the screen, over a window's
    # title bar). The overview's animation can bring it back for a moment,
    # so this is done until it holds. The shell writes its Xwayland's
    # display and authority, which it keeps in its own environment, to
    # DIR/xwayland (a newline is String.fromCharCode(10): gdbus reads escapes
    # in the text it is given).
    settle="Main.overview.hide();
        Main.messageTray.bannerBlocked = true;
        Main.messageTray.getSources().forEach(s => s.destroy());
        const nl = String.fromCharCode(10);
        imports.gi.GLib.file_set_contents('$dir/xwayland',
            'DISPLAY=' + imports.gi.GLib.getenv('DISPLAY') + nl +
            'XAUTHORITY=' + imports.gi.GLib.getenv('XAUTHORITY') + nl);
        Main.overview.visible || Main.overview.animationInProgress"
    settled() { [ "$(eval_js "$settle")" = "(true, 'false')" ]; }
    await "GNOME Shell's desktop" "$dir" settled
    {
        cat "$dir/xwayland"
        printf 'XDG_RUNTIME_DIR=%s\nWAYLAND_DISPLAY=wayland-0\nDBUS_SESSION_BUS_ADDRESS=%s\n' \
            "$dir/run" "$DBUS_SESSION_BUS_ADDRESS"
    } >"$dir/env"
    echo "GNOME Shell $(gnome-shell --version | sed 's/^GNOME Shell //') on $dir/run/wayland-0, $(head -n 1 "$dir/xwayland")"
    ;;
stop)
    stop_server "$dir"
    stop_server "$dir/session-bus"
    stop_server "$dir/system-bus"
    ;;
*)
    echo "usage: gnome-shell.sh start|stop DIR" >&2
    exit 2
    ;;
esac
