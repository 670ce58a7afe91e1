#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Run a program on a desktop, GNOME Shell or KWin (Plasma's compositor),
follow its windows in the desktop's own window list, judge the title bar in
pictures of the screen, and have the window probe judge the rest.

    desktop_probe.py --desktop gnome|kwin --desktop-env F --judge PROBE --picture PNG
                     --title-bar titled|empty|none|bar --app ID [--caption T] [--timeout MS]
                     [expectations] -- PROGRAM [ARGS...]

F is the env file the desktop's fixture writes (tests/gnome-shell.sh,
tests/kwin.sh); the program gets both of its displays, Wayland and Xwayland,
as a desktop session offers them. Every 100 ms this asks the desktop for the
program's windows: title, whether Wayland or X11, class (a Wayland window's
app id), the app the desktop matched to it (ID expected: on GNOME the desktop
entry's, on KWin the window's class), and where its frame and its content
are. While the window is up it takes pictures of the screen and keeps in PNG
the one whose bar shows most. The title bar is the strip above the 800 x 600
content: "none" where there is none, "titled" where its middle half holds
text (30 pixels or more that stand out from the bar's own colour by more
than 60 of 255), else "empty"; "bar" expects one of the last two, where
which is a race. Mutter's frame with "Quorvantel" has 441 such pixels,
libdecor's bars without a title 0. Where a title is expected, the pictures start when the
desktop knows the title T (default "Quorvantel") and stop at the first that
shows it; else they go on through the hold, so that a title drawn late is
not missed.

Both are asked on their session bus, through GLib's D-Bus (python3-gi).
GNOME Shell answers in unsafe mode: its window list by org.gnome.Shell.Eval,
its pictures by org.gnome.Shell.Screenshot. KWin's list is a KWin script's,
kwin_windows.js, which this loads, runs and unloads at each look
(org.kde.kwin.Scripting) and which hands the list to a D-Bus service this
owns; it also tells whether KWin holds a window unresponsive (it answers no
ping: KWin then writes "Not Responding" in its bar). KWin's pictures are
the Xvfb's that shows KWin's output.

The run is written down as a timeline (probe/timeline.h) for PROBE, the
window probe, with the expectations. A window's appearance and end are known
only to the poll, 100 ms apart: too coarse to judge a 3000 ms hold by, so no
hold is judged here. Prints the probe's JSON line, then one of this one's
own: the title bar, the pictures, the titles and apps seen, and whether
KWin held a window unresponsive. Exits 1 where
either finds a fault.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

# What the window on sway and on a private desktop is read with, imported
# without leaving compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from screenshot import pixels  # noqa: E402
from wayland_probe import Program, arguments, read_env  # noqa: E402

from gi.repository import Gio, GLib  # noqa: E402

WIDTH, HEIGHT = 800, 600
BARS = ("none", "empty", "titled")  # what a title bar may show, least first


def connect(address):
    """The desktop's session bus, at ADDRESS."""
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def call(bus, dest, path, method, signature=None, *args):
    """A method of the desktop's; its answer as Python values."""
    interface, name = method.rsplit(".", 1)
    return bus.call_sync(dest, path, interface, name, GLib.Variant(signature, args) if signature else None,
                         None, Gio.DBusCallFlags.NONE, -1, None).unpack()


class Gnome:
    # The program's windows, as the shell knows them.
    WINDOWS = """global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() == %d).map(w => {
        const f = w.get_frame_rect(), c = w.frame_rect_to_client_rect(f);
        const app = imports.gi.Shell.WindowTracker.get_default().get_window_app(w);
        return {id: w.get_id(), title: w.get_title() || '', x11: w.get_client_type() == 1,
                wm_class: w.get_wm_class() || '', app: app ? app.get_id() : '',
                frame: [f.x, f.y, f.width, f.height], client: [c.x, c.y, c.width, c.height]};
    })"""

    def __init__(self, bus, env, folder):
        self.bus = bus
        # The shell writes its pictures in the fixture's folder: it has a
        # /tmp of its own.
        self.shot = os.path.join(folder, "pictures", f"{os.getpid()}.png")

    def windows(self, pid):
        ok, value = call(self.bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", "(s)",
                         self.WINDOWS % pid)
        if not ok:
            raise RuntimeError(f"Eval: {value}")
        return json.loads(value)

    def screenshot(self):
        """A picture of the screen: its file, None where there is none."""
        return self.shot if call(self.bus, "org.gnome.Shell", "/org/gnome/Shell/Screenshot",
                                 "org.gnome.Shell.Screenshot.Screenshot", "(bbs)", False, False, self.shot)[0] else None


class KWin:
    # The service kwin_windows.js hands KWin's windows to, which this owns.
    SERVICE = "org.quorvantel.DesktopProbe"
    INTERFACE = Gio.DBusNodeInfo.new_for_xml(f"""<node><interface name="{SERVICE}">
        <method name="Windows"><arg type="s" direction="in"/></method></interface></node>""").interfaces[0]
    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kwin_windows.js")

    def __init__(self, bus, env, folder):
        self.bus, self.screen, self.listed = bus, env["SCREEN"], None
        self.shot = os.path.join(folder, f"picture-{os.getpid()}.png")
        bus.register_object("/", self.INTERFACE, self.handed, None, None)
        if call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.RequestName", "(su)",
                self.SERVICE, Gio.BusNameOwnerFlags.DO_NOT_QUEUE)[0] != 1:
            raise RuntimeError(f"{self.SERVICE} is taken on the desktop's bus")

    def handed(self, bus, sender, path, interface, method, args, invocation):
        self.listed = json.loads(args.unpack()[0])
        invocation.return_value(None)

    def windows(self, pid):
        """The program's windows, as KWin's script hands them over: loaded,
        run and unloaded again."""
        self.listed, expired = None, []
        scripting = ("org.kde.KWin", "/Scripting")
        call(self.bus, *scripting, "org.kde.kwin.Scripting.loadScript", "(ss)", self.SCRIPT, self.SERVICE)
        call(self.bus, *scripting, "org.kde.kwin.Scripting.start")
        timer = GLib.timeout_add(5000, expired.append, True)
        while self.listed is None and not expired:
            GLib.MainContext.default().iteration(True)
        call(self.bus, *scripting, "org.kde.kwin.Scripting.unloadScript", "(s)", self.SERVICE)
        if expired:
            raise RuntimeError(f"{self.SCRIPT} did not answer in 5 s")
        GLib.source_remove(timer)
        return [dict(w, frame=[round(v) for v in w["frame"]], client=[round(v) for v in w["client"]])
                for w in self.listed if w["pid"] == pid]

    def screenshot(self):
        subprocess.run(["import", "-display", self.screen, "-window", "root", self.shot], check=True)
        return self.shot


DESKTOPS = {"gnome": Gnome, "kwin": KWin}


def picture(desktop, window):
    """A picture of the desktop's screen (its file and its pixels()), and the
    window in it as it is now (None where it has gone meanwhile)."""
    shot = desktop.screenshot()
    now = [w for w in desktop.windows(window["pid"]) if w["id"] == window["id"]]
    if not shot or not now:
        return None, None, None
    return shot, pixels(shot), now[0]


def title_bar(image, w):
    """What the bar above the window's content shows in the picture IMAGE
    (pixels()' width, height and reader): none, empty or titled, and how
    many pixels of text its middle half has."""
    cx, cy, cw, ch = w["client"]
    fx, fy, fw, fh = w["frame"]
    bar = cy - fy
    if bar < 10:
        return "none", 0
    width, height, at = image
    rows = range(max(0, fy + bar // 4), min(height, fy + bar * 3 // 4))
    cols = range(max(0, cx + cw // 4), min(width, cx + cw * 3 // 4))
    grey = sorted(sum(at(i, j)) // 3 for j in rows for i in cols)
    if not grey:
        return "none", 0
    median = grey[len(grey) // 2]
    text = sum(1 for g in grey if abs(g - median) > 60)
    return ("titled" if text >= 30 else "empty"), text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], allow_abbrev=False)
    parser.add_argument("--desktop", required=True, choices=DESKTOPS)
    parser.add_argument("--desktop-env", required=True)
    parser.add_argument("--picture", required=True)
    parser.add_argument("--title-bar", required=True, choices=BARS + ("bar",))
    parser.add_argument("--app", required=True)
    args, expectations, command = arguments(parser)

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
    env.update(read_env(args.desktop_env))
    bus = connect(env["DBUS_SESSION_BUS_ADDRESS"])
    desktop = DESKTOPS[args.desktop](bus, env, os.path.dirname(os.path.abspath(args.desktop_env)))

    program = Program(command, env)
    seen = {}  # window id -> what was seen of it
    bar, text, taken, polls, asked, unresponsive = None, 0, 0, 0, 0.0, False
    while True:
        # A window is there no later than the answer that lists it, and was
        # not before the poll that missed it was sent; it has gone no later
        # than the answer that misses it, and not before the poll that last
        # listed it was sent (the timeline's _early moments).
        before, asked = asked, program.since()
        listed = desktop.windows(program.pid)
        t, polls = program.since(), polls + 1
        for w in listed:
            s = seen.setdefault(w["id"], {"created": t, "mapped_early": before, "captioned": -1,
                                          "captioned_early": -1, "gone": -1, "gone_early": -1,
                                          "pid": program.pid, "titles": set()})
            s.update(w, listed=asked)
            s["titles"].add(w["title"])
            unresponsive = unresponsive or w.get("unresponsive", False)
            if s["captioned"] < 0 and w["title"] == args.caption:
                s["captioned"], s["captioned_early"] = t, before
        for s in seen.values():
            if s["gone"] < 0 and s["listed"] != asked:
                s["gone"], s["gone_early"] = t, s["listed"]
        if not program.watched(seen.values(), args.timeout):
            break
        # Pictures while the window is up: where a title is expected, from
        # when the desktop knows it until one shows it (the frame is drawn
        # a moment later); else all through the hold, and the bar is the
        # most that any showed, so that a title that comes late is not
        # missed.
        up = [s for s in seen.values() if s["gone"] < 0 and s["client"][2] == WIDTH]
        wanted = bar != "titled" and (args.title_bar != "titled" or (up and up[0]["captioned"] >= 0))
        if up and wanted:
            shot, image, now = picture(desktop, up[0])
            if now:  # the window was still where it was listed
                taken += 1
                seen_bar, seen_text = title_bar(image, now)
                if bar is None or BARS.index(seen_bar) >= BARS.index(bar):
                    bar, text = seen_bar, seen_text
                    shutil.move(shot, args.picture)
        time.sleep(0.1)
    for s in seen.values():
        s.update(width=s["client"][2], height=s["client"][3], shell="xwayland" if s["x11"] else "xdg_shell",
                 wm_name=s["title"])
    judged = program.judged(args.judge, args.caption, expectations, seen)
    apps = sorted({s["app"] for s in seen.values()})
    titles = sorted(set().union(*(s["titles"] for s in seen.values())))
    print(json.dumps({"title_bar": bar or "no picture", "title_bar_text_px": text, "pictures": taken,
                      "polls": polls, "titles": titles, "apps": apps,
                      "unresponsive": unresponsive}))
    faults = []
    if bar != args.title_bar and not (args.title_bar == "bar" and bar in ("empty", "titled")):
        faults.append(f"the title bar {args.title_bar}, got {bar or 'no picture'}")
    if apps != [args.app]:
        faults.append(f"the app {args.app}, got {apps}")
    for fault in faults:
        print(f"desktop_probe: expected {fault}", file=sys.stderr)
    sys.exit(judged or int(bool(faults)))


if __name__ == "__main__":
    main()
