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
as a desktop session offers them. Before the program starts, a script of
this one's is put in the desktop (gnome_windows.js, kwin_windows.js): it
hands each change of a window to a D-Bus service this one owns on the
desktop's session bus, as it happens, stamped with the desktop's clock: a
window added, changed (its title, class, size, place, the app the desktop
matched to it: ID expected, on GNOME the desktop entry's, on KWin the
window's class) or removed, with whether it is a Wayland or X11 window and
where its frame and its content are. While the window is up it takes
pictures of the screen, 100 ms apart, and keeps in PNG the one whose bar
shows most. The title bar is the strip above the 800 x 600
content: "none" where there is none, "titled" where its middle half holds
text (30 pixels or more that stand out from the bar's own colour by more
than 60 of 255), else "empty"; "bar" expects one of the last two, where
which is a race. Mutter's frame with "Quorvantel" has 441 such pixels,
libdecor's bars without a title 0. Where a title is expected, the pictures start when the
desktop knows the title T (default "Quorvantel") and stop at the first that
shows it; else they go on through the hold, so that a title drawn late is
not missed.

Both are reached through GLib's D-Bus (python3-gi). GNOME Shell runs in
unsafe mode: it evaluates its script by org.gnome.Shell.Eval and takes its
pictures by org.gnome.Shell.Screenshot. KWin loads its script as a KWin
script (org.kde.kwin.Scripting), which also tells whether KWin holds a
window unresponsive (it answers no ping: KWin then writes "Not Responding"
in its bar). KWin's pictures are the Xvfb's that shows KWin's output.

The run is written down as a timeline (probe/timeline.h) for PROBE, the
window probe, with the expectations: a window's moments are the desktop's
stamps, its end no sooner than the event before its removal. No hold is
judged here. Prints the probe's JSON line, then one of this one's own: the
title bar, the pictures, the events handled, the titles and apps seen, and
whether KWin held a window unresponsive. Exits 1 where either finds a
fault.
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
PICTURE_MS = 100  # how often the screen is taken while a picture is wanted


def connect(address):
    """The desktop's session bus, at ADDRESS."""
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def call(bus, dest, path, method, signature=None, *args):
    """A method of the desktop's; its answer as Python values."""
    interface, name = method.rsplit(".", 1)
    return bus.call_sync(dest, path, interface, name, GLib.Variant(signature, args) if signature else None,
                         None, Gio.DBusCallFlags.NONE, -1, None).unpack()


class Service:
    """The D-Bus service, on the desktop's bus, to which the desktop's script
    hands each event: appended to EVENTS as CONVERT(event) gives it, with its
    moment in ms of this machine's monotonic clock (time.monotonic(), as the
    program's start)."""

    NAME = "org.quorvantel.DesktopProbe"
    INTERFACE = Gio.DBusNodeInfo.new_for_xml(f"""<node><interface name="{NAME}">
        <method name="Event"><arg type="s" direction="in"/></method></interface></node>""").interfaces[0]

    def __init__(self, bus, convert):
        self.events, self.convert = [], convert
        bus.register_object("/", self.INTERFACE, self.handed, None, None)
        if call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.RequestName", "(su)",
                self.NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE)[0] != 1:
            raise RuntimeError(f"{self.NAME} is taken on the desktop's bus")

    def handed(self, bus, sender, path, interface, method, args, invocation):
        self.events.append(self.convert(json.loads(args.unpack()[0])))
        invocation.return_value(None)


def script(name):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), name)


class Gnome:
    """GNOME Shell: gnome_windows.js, evaluated by the shell, stamps its
    events with the shell's monotonic clock, which is this machine's."""

    def __init__(self, bus, env, folder):
        self.bus = bus
        self.service = Service(bus, lambda event: event)
        # The shell writes its pictures in the fixture's folder: it has a
        # /tmp of its own.
        self.shot = os.path.join(folder, "pictures", f"{os.getpid()}.png")

    def eval(self, code):
        ok, value = call(self.bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", "(s)", code)
        if not ok:
            raise RuntimeError(f"Eval: {value}")
        return value

    def listen(self):
        """Listening once this returns: the shell has run the script."""
        with open(script("gnome_windows.js")) as code:
            self.eval(code.read())

    def stop(self):
        self.eval("globalThis.quorvantelProbeStop?.()")

    def screenshot(self):
        """A picture of the screen: its file, None where there is none. The
        shell answers after it has sent the events before the picture."""
        return self.shot if call(self.bus, "org.gnome.Shell", "/org/gnome/Shell/Screenshot",
                                 "org.gnome.Shell.Screenshot.Screenshot", "(bbs)", False, False, self.shot)[0] else None


class KWin:
    """KWin: kwin_windows.js, loaded as a KWin script, stamps its events with
    the wall clock (JavaScript's Date.now(), in ms), taken here to this
    machine's monotonic clock; KWin's geometry, in fractional pixels, is
    rounded to whole ones."""

    SCRIPTING = ("org.kde.KWin", "/Scripting")

    def __init__(self, bus, env, folder):
        self.bus, self.screen = bus, env["SCREEN"]
        offset = 1000 * (time.time() - time.monotonic())

        def convert(event):
            event["t"] -= offset
            for rect in ("frame", "client"):
                if rect in event:
                    event[rect] = [round(v) for v in event[rect]]
            return event

        self.service = Service(bus, convert)
        self.shot = os.path.join(folder, f"picture-{os.getpid()}.png")

    def scripting(self, method, signature=None, *args):
        return call(self.bus, *self.SCRIPTING, "org.kde.kwin.Scripting." + method, signature, *args)

    def listen(self):
        """Listening once this returns: KWin runs a script it has loaded on
        its own time, and the script's first event says it listens."""
        self.scripting("unloadScript", "(s)", Service.NAME)
        self.scripting("loadScript", "(ss)", script("kwin_windows.js"), Service.NAME)
        self.scripting("start")
        deadline = time.monotonic() + 5
        while not any(e["event"] == "ready" for e in self.service.events):
            if time.monotonic() > deadline:
                raise RuntimeError("kwin_windows.js did not start in 5 s")
            dispatch(1000 * (deadline - time.monotonic()))

    def stop(self):
        self.scripting("unloadScript", "(s)", Service.NAME)

    def screenshot(self):
        """A picture of the screen, and then a call that KWin answers after
        it has sent the events before it."""
        subprocess.run(["import", "-display", self.screen, "-window", "root", self.shot], check=True)
        self.scripting("isScriptLoaded", "(s)", Service.NAME)
        return self.shot


DESKTOPS = {"gnome": Gnome, "kwin": KWin}


def dispatch(ms=None):
    """Handles what has come (the desktop's events, the program's exit); with
    MS, waits up to MS ms for something to come first."""
    context = GLib.MainContext.default()
    if ms is not None:
        fired = []
        timer = GLib.timeout_add(max(1, int(ms)), fired.append, True)
        context.iteration(True)
        if not fired:
            GLib.source_remove(timer)
    while context.pending():
        context.iteration(False)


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

    desktop.listen()
    events = desktop.service.events
    # The program's exit wakes the loop below (GLib's idle_add may be
    # called from any thread).
    program = Program(command, env, on_exit=lambda: GLib.idle_add(lambda: False))
    seen = {}  # window id -> what was seen of it
    bar, text, taken, handled, unresponsive, next_picture = None, 0, 0, 0, False, 0.0

    def take_events():
        """The events come so far, each where the desktop stamped it: a window
        is there from its "added" and has gone at its "removed", and was
        there still at the event before (the timeline's gone_early)."""
        nonlocal handled, unresponsive
        while handled < len(events):
            e = events[handled]
            handled += 1
            if e.get("pid") != program.pid:
                continue
            t = e["t"] - program.t0
            if e["event"] == "removed":
                s = seen.get(e["id"])
                if s and s["gone"] < 0:
                    s["gone"], s["gone_early"] = t, s["last"]
                continue
            s = seen.setdefault(e["id"], {"created": t, "mapped_early": t, "captioned": -1, "captioned_early": -1,
                                          "gone": -1, "gone_early": -1, "titles": set()})
            s.update({k: v for k, v in e.items() if k not in ("event", "t")}, last=t)
            s["titles"].add(e["title"])
            unresponsive = unresponsive or e.get("unresponsive", False)
            if s["captioned"] < 0 and e["title"] == args.caption:
                s["captioned"], s["captioned_early"] = t, t

    while True:
        take_events()
        if not program.watched(seen.values(), args.timeout):
            break
        # Pictures while the window is up, one every PICTURE_MS: where a
        # title is expected, from when the desktop knows it until one shows
        # it (the frame is drawn a moment later); else all through the hold,
        # and the bar is the most that any showed, so that a title that
        # comes late is not missed.
        up = [s for s in seen.values() if s["gone"] < 0 and s["client"][2] == WIDTH]
        wanted = bar != "titled" and (args.title_bar != "titled" or (up and up[0]["captioned"] >= 0))
        if up and wanted and program.since() >= next_picture:
            next_picture = program.since() + PICTURE_MS
            shot = desktop.screenshot()
            dispatch()
            take_events()
            if shot and up[0]["gone"] < 0:  # the window still there once the picture was taken
                taken += 1
                seen_bar, seen_text = title_bar(pixels(shot), up[0])
                if bar is None or BARS.index(seen_bar) >= BARS.index(bar):
                    bar, text = seen_bar, seen_text
                    shutil.move(shot, args.picture)
            continue
        # Nothing to do until the next event, the program's exit, the next
        # picture, or the end of the watch (the timeout, or 1 s after the
        # exit).
        since = program.since()
        due = [args.timeout - since if not program.exited else program.exited[0][1] + 1000 - since]
        if up and wanted:
            due.append(next_picture - since)
        dispatch(min(due))
    desktop.stop()
    for s in seen.values():
        s.update(width=s["client"][2], height=s["client"][3], shell="xwayland" if s["x11"] else "xdg_shell",
                 wm_name=s["title"])
    judged = program.judged(args.judge, args.caption, expectations, seen)
    apps = sorted({s["app"] for s in seen.values()})
    titles = sorted(set().union(*(s["titles"] for s in seen.values())))
    print(json.dumps({"title_bar": bar or "no picture", "title_bar_text_px": text, "pictures": taken,
                      "events": handled, "titles": titles, "apps": apps,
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
