#!/bin/sh
# SPDX-License-Identifier: Zlib
# Starts or stops a server the tests run on, everything it keeps in a folder
# DIR of its own: its pid (DIR/pid), its output (DIR/server.log) and,
# through private-tmp.sh, its /tmp (DIR/tmp).
#   fixture.sh KIND start DIR [ARGS...]
#   fixture.sh KIND stop DIR       ends every server started in DIR
# KIND is one of (what the tests read is in DIR):
#   xvfb [WxHxD]    Xvfb on a free display: DIR/display, its number
#   openbox [WxHxD] Xvfb with a plain background and openbox: DIR/display
#   compositor      sway, else weston (Debian 12's sway will not run as root),
#                   headless, with Xwayland: DIR/env (XDG_RUNTIME_DIR,
#                   WAYLAND_DISPLAY, XWAYLAND_DISPLAY, SWAYSOCK), DIR/display
#   gnome           GNOME Shell, headless, in unsafe mode (its window list and
#                   pictures answer on D-Bus): DIR/env (XDG_RUNTIME_DIR,
#                   WAYLAND_DISPLAY, DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS)
#   kwin            KWin in a window of an Xvfb of its own (KWin's own pictures
#                   need OpenGL): DIR/env as gnome's, and SCREEN, the Xvfb's
#   wine DISPLAY_FILE BUILD CASE...
#                   a Wine prefix (DIR/prefix) with its server and services
#                   running, and DIR/cases/CASE for each CASE with copies of
#                   quorvantel.exe and SDL.dll from BUILD; WINEPREFIX and the
#                   rest come from the caller
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kind=$1 action=$2
dir=$(mkdir -p "$3" && cd "$3" && pwd)
shift 3

# launch DIR COMMAND...: the server COMMAND in the background, holding no
# pipe of the caller's open, in the caller's session: Linux shares the CPUs
# between sessions first, and a server in a session of its own, beside a busy
# suite, waited for a CPU for up to 5.9 s at a time. Its fd 3 is the FIFO
# DIR/ready, on which it, or what it starts, says it is ready (await).
launch() {
    server_dir=$1
    shift
    mkdir -p "$server_dir"
    rm -f "$server_dir/ready"
    mkfifo "$server_dir/ready"
    "$here/private-tmp.sh" "$server_dir" "$@" </dev/null >"$server_dir/server.log" 2>&1 3<>"$server_dir/ready" &
    echo $! >"$server_dir/pid"
}

# await NAME DIR: the first line said on DIR/ready, within 30 s (GNOME Shell
# took 2.9 s here); where the server ends first, or says nothing, the end of
# its output, and a failure.
await() {
    line=$(timeout 30 head -n 1 "$2/ready") && [ -n "$line" ] && echo "$line" && return
    failed "$1" "$2"
}

# failed NAME DIR: says NAME did not start, with the end of its output.
failed() {
    echo "$1 did not start:" >&2
    tail -n 20 "$2/server.log" >&2
    return 1
}

# stop_server DIR: ends the server, waits up to 5 s for it to go (its pidfd
# says when), and forgets its pid and display.
stop_server() {
    [ -f "$1/pid" ] || return 0
    /usr/bin/python3 -c 'import os, select, signal, sys
pidfd = os.pidfd_open(int(sys.argv[1]))
signal.pidfd_send_signal(pidfd, signal.SIGTERM)
select.select([pidfd], [], [], 5)' "$(cat "$1/pid")" 2>/dev/null || true
    rm -f "$1/pid" "$1/display" "$1/ready"
}

# xvfb DIR [WxHxD]: an Xvfb in DIR, on a display free of abstract sockets.
xvfb() {
    rm -f "$1/display" "$1/pid"
    launch "$1" Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${2:-1280x1024x24}"
    await Xvfb "$1" >"$1/display"
}

# private_session: a desktop session's session bus, runtime folder and home,
# in DIR, for what is started next.
private_session() {
    rm -rf "$dir/run" "$dir/home"
    mkdir -m 0700 "$dir/run"
    mkdir -p "$dir/home"
    launch "$dir/session-bus" dbus-daemon --nofork --nopidfile --session --print-address=3 \
        --address="unix:path=$dir/session-bus/socket"
    await "the session bus" "$dir/session-bus" >/dev/null
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/session-bus/socket"
    export XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
    export XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache"
    export XDG_STATE_HOME="$dir/home/.local/state"
    unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
}

start_xvfb() {
    xvfb "$dir" "$@"
    echo "Xvfb on :$(cat "$dir/display"), pid $(cat "$dir/pid")"
}

start_openbox() {
    xvfb "$dir/xvfb" "${1:-1024x768x24}"
    export DISPLAY=":$(cat "$dir/xvfb/display")"
    xsetroot -solid '#3465a4'
    # Openbox announces itself on the display before it is done starting, and
    # a window mapped then can stay unmanaged (classic SDL once waited eleven
    # minutes; a window of the check below, 1 start in 3): ready once it runs
    # its start-up command, then has listed a window of ours as managed and
    # no longer once it is gone, as the root window's events say.
    launch "$dir" openbox --sm-disable --startup "sh -c 'echo started >$dir/ready'"
    await openbox "$dir" >/dev/null
    timeout 30 /usr/bin/python3 -c 'from Xlib import X, display
d = display.Display()
root = d.screen().root
root.change_attributes(event_mask=X.PropertyChangeMask)
window = root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
atom = d.intern_atom("_NET_CLIENT_LIST")
def listed():
    clients = root.get_full_property(atom, X.AnyPropertyType)
    return clients is not None and window.id in clients.value
window.map()
while not listed():
    d.next_event()
window.destroy()
while listed():
    d.next_event()' || failed openbox "$dir"
    cp "$dir/xvfb/display" "$dir/display"
}

start_compositor() {
    rm -rf "$dir/run" "$dir/env" "$dir/display" "$dir/xwayland-display"
    mkdir -m 0700 "$dir/run"
    export XDG_RUNTIME_DIR="$dir/run"
    if command -v sway >/dev/null; then
        name="sway $(sway --version | sed 's/sway version //')"
        printf 'output HEADLESS-1 resolution 1280x1024\nxwayland force\n' >"$dir/config"
        # Xwayland's display is in the environment sway gives what it starts,
        # once it listens.
        printf 'exec echo display=$DISPLAY >%s/ready\n' "$dir" >>"$dir/config"
        # Sway's events, which time the hold, carry no stamp: sway runs at
        # real-time priority where allowed (a busy machine once held one back).
        rt=""
        if chrt -f 10 true 2>/dev/null; then
            rt="chrt -f 10"
        fi
        launch "$dir" $rt env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
            sway --config "$dir/config"
        display=$(await sway "$dir")
        display=${display#display=}
        display=${display#:}
        echo "SWAYSOCK=$(ls "$dir/run"/sway-ipc.*.sock)" >"$dir/env"
        # Sway starts no Xwayland where X servers elsewhere hold displays 0 to 32.
        [ -n "$display" ] || {
            echo "sway started no Xwayland: no X display free (X servers elsewhere hold them)" >&2
            exit 1
        }
    else
        name="weston $(weston --version | sed 's/weston //')"
        # weston picks Xwayland's display by the lock files in its /tmp, and
        # goes on without one where another server holds it: the displays in
        # use are marked taken there, and it starts again until the Xwayland
        # that answers is its own (its outputs are XWAYLAND0...). It starts
        # its client weston-ready once it listens, with Xwayland's DISPLAY.
        printf '[autolaunch]\npath=%s/weston-ready\n' "$dir" >"$dir/weston.ini"
        printf '#!/bin/sh\necho display=$DISPLAY >%s/ready\n' "$dir" >"$dir/weston-ready"
        chmod +x "$dir/weston-ready"
        mkdir -p "$dir/tmp"
        rm -f "$dir"/tmp/.X*-lock
        taken() { printf '%10d\n' 1 >"$dir/tmp/.X$1-lock"; }
        for n in $(sed -n 's|.* @/tmp/\.X11-unix/X\([0-9][0-9]*\)$|\1|p' /proc/net/unix | sort -u); do
            taken "$n"
        done
        attempt=0
        while :; do
            rm -f "$dir/run/wayland-1"
            launch "$dir" weston --config="$dir/weston.ini" --backend=headless-backend.so --xwayland \
                --socket=wayland-1 --width=1280 --height=1024 --idle-time=0
            display=$(await weston "$dir")
            display=${display#display=}
            display=${display#:}
            # weston starts Xwayland when the first X client arrives.
            if xrandr --display ":$display" --query 2>/dev/null | grep -q "^XWAYLAND"; then
                break
            fi
            stop_server "$dir"
            attempt=$((attempt + 1))
            if [ $attempt -ge 10 ]; then
                echo "no Xwayland of weston's answered on :$display:" >&2
                tail -n 20 "$dir/server.log" >&2
                exit 1
            fi
            taken "$display"
        done
    fi
    printf 'XDG_RUNTIME_DIR=%s\nWAYLAND_DISPLAY=wayland-1\nXWAYLAND_DISPLAY=:%s\n' "$dir/run" "$display" >>"$dir/env"
    echo "$display" >"$dir/display"
    echo "$name on $dir/run/wayland-1, Xwayland on :$display"
}

# eval_js JS: what GNOME Shell's JavaScript JS evaluates to, as gdbus prints
# it: (true, 'VALUE') where it ran.
eval_js() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1" 2>/dev/null
}

start_gnome() {
    rm -rf "$dir/env" "$dir/share" "$dir/pictures"
    mkdir -p "$dir/share/applications" "$dir/pictures" "$dir/system-bus"
    # The program's desktop entry, by which the shell knows its windows as
    # the app the entry names.
    cp "$here/../data/quorvantel.desktop" "$dir/share/applications/"
    # The shell aborts without a system bus: one that lets everything through.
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
    launch "$dir/system-bus" dbus-daemon --nofork --nopidfile --print-address=3 \
        --config-file="$dir/system-bus/bus.conf"
    await "the system bus" "$dir/system-bus" >/dev/null
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system-bus/socket"
    private_session
    export XDG_DATA_DIRS="$dir/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
    # Settings in memory: nothing written, the same defaults every start.
    export GSETTINGS_BACKEND=memory
    launch "$dir" gnome-shell --headless --virtual-monitor 1024x768 --unsafe-mode --wayland-display wayland-0
    # Its Eval answers once it owns org.gtk.MountOperationHandler: the shell
    # takes that name right after it exports Eval's object (GNOME 48 and 50).
    timeout 30 gdbus wait --session org.gtk.MountOperationHandler || failed "GNOME Shell" "$dir"
    # Ready once its start-up animation is over (1.0 to 1.7 s here), as a user
    # finds it after logging in: not in the overview, with no banner over the
    # windows (as root: "Logged in as a privileged user"). Then it writes its
    # Xwayland's DISPLAY and XAUTHORITY to DIR/xwayland and says so on
    # DIR/ready (gdbus reads escapes, so a newline is fromCharCode(10)).
    evaluated=$(eval_js "const GLib = imports.gi.GLib;
        const settle = () => {
            Main.overview.hide();
            Main.messageTray.bannerBlocked = true;
            Main.messageTray.getSources().forEach(s => s.destroy());
            if (Main.overview.visible || Main.overview.animationInProgress) {
                const id = Main.overview.connect('hidden', () => { Main.overview.disconnect(id); settle(); });
                return;
            }
            const nl = String.fromCharCode(10);
            GLib.file_set_contents('$dir/xwayland',
                'DISPLAY=' + GLib.getenv('DISPLAY') + nl + 'XAUTHORITY=' + GLib.getenv('XAUTHORITY') + nl);
            GLib.spawn_command_line_async('sh -c \"echo settled >$dir/ready\"');
        };
        Main.layoutManager._startingUp ? Main.layoutManager.connect('startup-complete', settle) : settle();")
    case $evaluated in "(true,"*) ;; *) failed "GNOME Shell ($evaluated)" "$dir" ;; esac
    await "GNOME Shell" "$dir" >/dev/null
    {
        cat "$dir/xwayland"
        printf 'XDG_RUNTIME_DIR=%s\nWAYLAND_DISPLAY=wayland-0\nDBUS_SESSION_BUS_ADDRESS=%s\n' \
            "$dir/run" "$DBUS_SESSION_BUS_ADDRESS"
    } >"$dir/env"
    echo "GNOME Shell $(gnome-shell --version | sed 's/^GNOME Shell //') on $dir/run/wayland-0, $(head -n 1 "$dir/xwayland")"
}

start_kwin() {
    rm -rf "$dir/env" "$dir/started"
    xvfb "$dir/screen" 1024x768x24
    private_session
    # KWin starts this once ready, in the environment it gives its clients.
    printf '#!/bin/sh\nenv | grep -E "^(DISPLAY|WAYLAND_DISPLAY)=" >"%s/started" && echo started >"%s/ready"\n' \
        "$dir" "$dir" >"$dir/kwin-ready"
    chmod +x "$dir/kwin-ready"
    launch "$dir" kwin_wayland --x11-display ":$(cat "$dir/screen/display")" --xwayland --socket wayland-0 \
        --width 1024 --height 768 "$dir/kwin-ready"
    await KWin "$dir" >/dev/null
    {
        cat "$dir/started"
        printf 'XDG_RUNTIME_DIR=%s\nDBUS_SESSION_BUS_ADDRESS=%s\nSCREEN=:%s\n' \
            "$dir/run" "$DBUS_SESSION_BUS_ADDRESS" "$(cat "$dir/screen/display")"
    } >"$dir/env"
    echo "KWin $(kwin_wayland --version | sed 's/^kwin //') on $dir/run/wayland-0, $(grep '^DISPLAY=' "$dir/started"), shown on Xvfb :$(cat "$dir/screen/display")"
}

# Wine runs with DIR/tmp as its /tmp (private-tmp.sh), where its server's
# socket is; the tests run Wine so too.
in_dir() { "$here/private-tmp.sh" "$dir" "$@"; }
ms() { date +%s%3N; }
# wine_failed WHAT: says what failed, with the end of Wine's log, and ends.
wine_failed() {
    echo "$1; the end of $dir/wine.log:" >&2
    tail -n 30 "$dir/wine.log" >&2
    exit 1
}

start_wine() {
    export DISPLAY=":$(cat "$1")"
    build=$2
    shift 2
    for file in quorvantel.exe SDL.dll; do
        [ -f "$build/$file" ] || { echo "no $build/$file: run 'make windows' first" >&2; exit 1; }
    done
    for case in "$@"; do
        mkdir -p "$dir/cases/$case"
        cp --remove-destination "$build/quorvantel.exe" "$build/SDL.dll" "$dir/cases/$case/"
    done
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        t=$(ms)
        # Some Wine reports the missing 32-bit half as a failure: the prefix
        # is judged by a program run in it.
        WINEDEBUG=fixme-all in_dir wineboot --init </dev/null >>"$dir/wine.log" 2>&1 ||
            echo "wineboot: status $?" >>"$dir/wine.log"
        in_dir wineserver --wait || wine_failed "wineserver --wait ended with status $?"
        [ -f "$WINEPREFIX/system.reg" ] || wine_failed "could not make the Wine prefix"
        echo "made the Wine prefix in $(($(ms) - t)) ms"
    fi
    t=$(ms)
    # In the foreground, so that it stays in this session (launch). Ready once
    # its socket is made, in a folder of Debian's Wine's own naming under its
    # /tmp: each folder there watched (inotify), until one holds it.
    launch "$dir" wineserver --foreground --persistent
    timeout 30 /usr/bin/python3 -c 'import ctypes, glob, os, sys
libc = ctypes.CDLL(None)
inotify = libc.inotify_init()
while True:
    for folder, _, _ in os.walk(sys.argv[1]):
        libc.inotify_add_watch(inotify, folder.encode(), 0x100)  # IN_CREATE
    if glob.glob(sys.argv[1] + "/*/server-*/socket", include_hidden=True):
        break
    os.read(inotify, 4096)' "$dir/tmp" || wine_failed "wineserver made no socket in 30 s"
    in_dir wine cmd.exe /c exit 0 </dev/null >>"$dir/wine.log" 2>&1 ||
        wine_failed "Wine ran no program in the prefix (status $?)"
    echo "wineserver and services up in $(($(ms) - t)) ms"
}

case $kind:$action in
xvfb:start | openbox:start | compositor:start | gnome:start | kwin:start | wine:start)
    "start_$kind" "$@"
    ;;
*:stop)
    [ "$kind" != wine ] || in_dir wineserver --kill </dev/null >>"$dir/wine.log" 2>&1 || true
    # The server first, then what it ran on (its buses, its Xvfb).
    stop_server "$dir"
    for server in "$dir"/*/pid; do
        [ ! -f "$server" ] || stop_server "$(dirname "$server")"
    done
    ;;
*)
    echo "usage: fixture.sh xvfb|openbox|compositor|gnome|kwin|wine start|stop DIR [ARGS...]" >&2
    exit 2
    ;;
esac
