# SPDX-License-Identifier: Zlib
"""The windows on a desktop, GNOME Shell or KWin, from the desktop's own
window events, and the title bar judged in pictures of its screen.

The program gets both of the desktop's displays, as a session offers them.
Before it starts, a script of the probe's runs in the desktop
(gnome_windows.js, evaluated by the shell in unsafe mode; kwin_windows.js, a
KWin script) and hands each change of a window (added, its title, class,
geometry, app, removed) to the probe's D-Bus service on the desktop's bus
(GLib's, python3-gi), stamped with the desktop's clock. A window has gone
at its "removed", and was there still at the event before. No hold is
judged here: the desktop may learn the title late.

While the window is up the probe takes pictures of the screen (GNOME's
Screenshot call; the Xvfb KWin draws into), PICTURE_MS apart, and keeps the
one whose bar shows most. The bar, the strip above the 800 x 600 content,
is "none" under 10 px, "titled" where its middle half has 30 or more pixels
more than 60/255 from its median (mutter's with "Quorvantel": 441), else
"empty" (libdecor's untitled bars: 0). Where only "titled" is expected, the
pictures start when the desktop knows the caption and stop at the first
that shows it; else they go on through the hold."""

import json
import os
import shutil
import subprocess
import time

from gi.repository import Gio, GLib

from window_probe import Window, pixels, read_env

WIDTH = 800
BARS = ("none", "empty", "titled")  # what a title bar may show, least first
PICTURE_MS = 100


def call(bus, dest, path, method, signature=None, *args):
    """A method of the desktop's; its answer as Python values."""
    interface, name = method.rsplit(".", 1)
    return bus.call_sync(dest, path, interface, name, GLib.Variant(signature, args) if signature else None,
                         None, Gio.DBusCallFlags.NONE, -1, None).unpack()


def dispatch(ms=None, done=lambda: False):
    """Handles what has come; with MS, waits up to MS ms, or until DONE(),
    first. One iteration is not enough: adding a source wakes the context,
    and on GLib 2.86 the next iteration then returns at once (a probe waited
    40,000 times a hold that way, a core busy)."""
    context = GLib.MainContext.default()
    if ms is not None:
        fired = []
        timer = GLib.timeout_add(max(1, int(ms)), fired.append, True)
        while not fired and not done():
            context.iteration(True)
        if not fired:
            GLib.source_remove(timer)
    while context.pending():
        context.iteration(False)


class Service:
    """The D-Bus service to which the desktop's script hands each event,
    kept in EVENTS as CONVERT(event) gives it."""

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


class Gnome:
    """GNOME Shell: its script stamps events with the shell's monotonic
    clock, which is this machine's. The shell writes its pictures in the
    fixture's folder: it has a /tmp of its own."""

    def __init__(self, bus, env, folder, here):
        self.bus, self.here = bus, here
        self.service = Service(bus, lambda event: event)
        self.shot = os.path.join(folder, "pictures", f"{os.getpid()}.png")

    def eval(self, code):
        ok, value = call(self.bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", "(s)", code)
        if not ok:
            raise RuntimeError(f"Eval: {value}")
        return value

    def listen(self):
        """Listening once this returns: the shell has run the script."""
        with open(os.path.join(self.here, "gnome_windows.js")) as code:
            self.eval(code.read())

    def stop(self):
        self.eval("globalThis.quorvantelProbeStop?.()")

    def screenshot(self):
        """A picture of the screen, None where there is none; the shell
        answers after it has sent the events before the picture."""
        return self.shot if call(self.bus, "org.gnome.Shell", "/org/gnome/Shell/Screenshot",
                                 "org.gnome.Shell.Screenshot.Screenshot", "(bbs)", False, False, self.shot)[0] else None


class KWin:
    """KWin: its script stamps events with the wall clock (Date.now()), taken
    here to this machine's monotonic one; KWin's fractional geometry is
    rounded to whole pixels."""

    SCRIPTING = ("org.kde.KWin", "/Scripting")

    def __init__(self, bus, env, folder, here):
        self.bus, self.screen, self.here = bus, env["SCREEN"], here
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
        """KWin runs a script on its own time; its first event says it listens."""
        self.scripting("unloadScript", "(s)", Service.NAME)
        self.scripting("loadScript", "(ss)", os.path.join(self.here, "kwin_windows.js"), Service.NAME)
        self.scripting("start")
        ready = lambda: any(e["event"] == "ready" for e in self.service.events)  # noqa: E731
        dispatch(5000, ready)
        if not ready():
            raise RuntimeError("kwin_windows.js did not start in 5 s")

    def stop(self):
        self.scripting("unloadScript", "(s)", Service.NAME)

    def screenshot(self):
        """A picture of the screen, then a call that KWin answers after it
        has sent the events before it."""
        subprocess.run(["import", "-display", self.screen, "-window", "root", self.shot], check=True)
        self.scripting("isScriptLoaded", "(s)", Service.NAME)
        return self.shot


def title_bar(image, frame, client):
    """What the bar above the window's content shows in IMAGE: none, empty or
    titled, and how many pixels of text its middle half has."""
    cx, cy, cw, ch = client
    fx, fy, fw, fh = frame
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


class Watcher:
    def __init__(self, o, env, here):
        self.o, self.alive = o, True
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
            env.pop(name, None)
        env.update(read_env(o.desktop_env))
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        bus = Gio.DBusConnection.new_for_address_sync(env["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)
        kind = {"gnome": Gnome, "kwin": KWin}[o.desktop]
        self.desktop = kind(bus, env, os.path.dirname(os.path.abspath(o.desktop_env)), here)
        self.desktop.listen()
        self.seen, self.extra, self.handled = {}, {}, 0
        self.bar, self.text, self.taken, self.unresponsive, self.next_picture = None, 0, 0, False, 0.0

    def windows(self):
        return [w for w, _ in self.seen.values()]

    def take_events(self):
        """The events come so far, each where the desktop stamped it."""
        events = self.desktop.service.events
        while self.handled < len(events):
            e = events[self.handled]
            self.handled += 1
            if e.get("pid") != self.pid:
                continue
            t = e["t"] - self.t0
            if e["event"] == "removed":
                if e["id"] in self.seen:
                    w, s = self.seen[e["id"]]
                    if w.gone < 0:
                        w.gone, w.gone_early = t, s["last"]
                continue
            w, s = self.seen.setdefault(e["id"], (Window(created=t, mapped=t, mapped_early=t, pid=self.pid),
                                                  {"titles": set()}))
            s.update(e, last=t)
            s["titles"].add(e["title"])
            w.width, w.height = e["client"][2], e["client"][3]
            w.shell, w.wm_name, w.wm_class = "xwayland" if e["x11"] else "xdg_shell", e["title"], e["wm_class"]
            self.unresponsive = self.unresponsive or e.get("unresponsive", False)
            if w.captioned < 0 and e["title"] == self.o.caption:
                w.captioned = w.captioned_early = t

    def prepare(self, t, program, windows):
        """Pictures while the window is up, one every PICTURE_MS: where only a
        title is expected, from when the desktop knows it until one shows
        it; else all through the hold, keeping the one whose bar shows most."""
        self.t0, self.pid = program.t0, program.pid
        self.take_events()
        up = [(w, s) for w, s in self.seen.values() if w.gone < 0 and s["client"][2] == WIDTH]
        expected = self.o.title_bar or []
        wanted = up and self.bar != "titled" and (expected != ["titled"] or up[0][0].captioned >= 0)
        if not wanted:
            return t + 1000
        if t >= self.next_picture:
            self.next_picture = t + PICTURE_MS
            shot = self.desktop.screenshot()
            dispatch()
            self.take_events()
            w, s = up[0]
            if shot and w.gone < 0:  # the window still there once the picture was taken
                self.taken += 1
                bar, text = title_bar(pixels(shot), s["frame"], s["client"])
                if self.bar is None or BARS.index(bar) >= BARS.index(self.bar):
                    self.bar, self.text = bar, text
                    if self.o.picture:
                        shutil.move(shot, self.o.picture)
            return t
        return self.next_picture

    def wait(self, fds, ms):
        ready = []
        watches = {fd: GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, fd, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                                             lambda fd, _: ready.append(fd)) for fd in fds}
        dispatch(ms, lambda: ready or self.handled < len(self.desktop.service.events))
        for fd, source in watches.items():
            if fd not in ready:
                GLib.source_remove(source)
        self.take_events()
        return ready

    def close(self, w):
        raise SystemExit("window_probe: no close request on a desktop yet")

    def kill_server(self, pid_file):
        raise SystemExit("window_probe: no server to kill on a desktop")

    def finish(self, program, windows):
        self.desktop.stop()
        apps = sorted({s.get("app", "") for _, s in self.seen.values()})
        titles = sorted(set().union(*(s["titles"] for _, s in self.seen.values())))
        faults = []
        if self.o.title_bar and (self.bar or "no picture") not in self.o.title_bar:
            faults.append(f"the title bar {' or '.join(self.o.title_bar)}, got {self.bar or 'no picture'}")
        if self.o.app and apps != [self.o.app]:
            faults.append(f"the app {self.o.app}, got {apps}")
        return {"title_bar": self.bar or "no picture", "title_bar_text_px": self.text, "pictures": self.taken,
                "events": self.handled, "titles": titles, "apps": apps, "unresponsive": self.unresponsive}, faults
