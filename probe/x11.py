# SPDX-License-Identifier: Zlib
"""The windows on an X server (Xvfb, Xwayland, an X server with a window
manager, Wine's windows), as the server reports them: every top-level
window created, what it is called, its size, and when it was mapped,
captioned and removed, with the server's own stamps (python3-xlib), and
with --picture, pictures of the screen checked against what the window
manager reports.

The probe listens on the root window before the program starts, so it sees
every top-level window the program creates; it tells the program's from
other clients' by _NET_WM_PID. Xvfb stamps events with CLOCK_MONOTONIC in
whole ms, the probe's clock, so a stamp tells when the server made a change
however late the probe read it. Until the program's window is mapped and
captioned, the probe asks the server for a stamp every BEAT ms, so that
each of those moments has a stamp just before it."""

import os
import signal
import subprocess

from Xlib import X, Xatom, display, error
from Xlib.protocol import event

from window_probe import Window, now_ms, pixels, poll

BEAT = 5
# Pictures are taken again while the last one failed, or showed the content
# unpainted (Wine), every PICTURE_MS for PICTURE_FOR ms from the first.
PICTURE_MS, PICTURE_FOR = 100, 10000


class Watcher:
    def __init__(self, o, env):
        text = open(o.display_file).read().split("\n")[0]
        env["DISPLAY"] = text if ":" in text else ":" + text
        self.o, self.alive, self.last_stamp, self.next_beat = o, True, -1.0, 0.0
        self.env = env
        self.d = display.Display(env["DISPLAY"])
        self.d.set_error_handler(lambda *args: None)  # windows vanish while being read
        self.root = self.d.screen().root
        atom = lambda name: self.d.intern_atom(name)  # noqa: E731
        self.atoms = {n: atom(n) for n in ("_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_ICON",
                                           "UTF8_STRING", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_FRAME_EXTENTS",
                                           "QUORVANTEL_PROBE_STAMP")}
        # The stamped window is the child of an unmapped top-level window of
        # the probe's, made before the root is watched: other probes on the
        # same server read every top-level window's properties, and a
        # stamped top-level window once sent each of them every stamp of
        # every other, holding every other process back for seconds.
        holder = self.root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
        self.beat = holder.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent,
                                         event_mask=X.PropertyChangeMask)
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()
        self.t0 = None
        # Every top-level window seen, by id; the server hands a vanished
        # client's ids to the next client, so an id seen again is another
        # window, and the earlier one is kept in the list.
        self.by_id, self.seen = {}, []
        self.pictured, self.pictures, self.next_picture, self.picture_until = None, 0, 0.0, None

    def windows(self):
        return self.seen

    def prepare(self, t, program, windows):
        """A stamp asked for every BEAT ms until the window is shown and
        captioned; only where a hold is judged from them."""
        self.t0 = program.t0
        if self.o.picture and program.exited < 0:
            self.picture(t, program, windows)
        shown = any(w.mapped >= 0 and w.captioned >= 0 for w in windows)
        if not self.o.hold or program.exited >= 0 or not self.alive or shown:
            return t + 100
        if t >= self.next_beat:
            self.beat.change_property(self.atoms["QUORVANTEL_PROBE_STAMP"], Xatom.INTEGER, 8, b"",
                                      X.PropModeAppend)
            self.d.flush()
            self.next_beat = t + BEAT
        return self.next_beat

    def wait(self, fds, ms):
        if not self.alive:
            return poll(fds, ms)
        if self.d.pending_events():
            ready = poll(fds, 0)
        else:
            ready = poll(fds + [self.d.fileno()], ms)
        try:
            # Each event is timed as it is taken from the queue, never
            # before it came: handling one makes round trips, and events
            # that arrive meanwhile once got the earlier time.
            while self.d.pending_events():
                self.handle(self.d.next_event())
        except (error.ConnectionClosedError, OSError):
            self.alive = False
        return [fd for fd in ready if fd != self.d.fileno()]

    def now(self):
        return now_ms() - self.t0

    def server_time(self, stamp, t):
        """A server stamp on the probe's clock since t0: the start of that
        millisecond; None for a stamp that makes no sense."""
        now = int(t + self.t0)
        lag = (now - stamp) & 0xFFFFFFFF
        return None if lag >= 10000 else (now - lag) - self.t0

    def handle(self, e):
        t = self.now()
        if e.type == X.CreateNotify:
            if e.parent.id != self.root.id:
                return
            w = Window(created=t, id=e.window.id, width=e.width, height=e.height)
            self.by_id[e.window.id] = w
            self.seen.append(w)
            e.window.change_attributes(event_mask=X.PropertyChangeMask | X.StructureNotifyMask)
            # Properties set, or a mapping made, before the selection took
            # effect raised no event.
            self.refresh(e.window, w, t, False, self.last_stamp)
            try:
                if w.mapped < 0 and e.window.get_attributes().map_state != X.IsUnmapped:
                    w.mapped, w.mapped_early = t, self.last_stamp
            except error.XError:
                pass
            return
        before, stamp = self.last_stamp, None
        if e.type == X.PropertyNotify:
            stamp = self.server_time(e.time, t)
            if stamp is not None:
                self.last_stamp = max(self.last_stamp, stamp)
        w = self.by_id.get(e.window.id)
        if w is None:
            return
        if e.type == X.PropertyNotify:
            # The end of the stamped millisecond, so that the moment is never
            # early; a caption found on a change of another property was set
            # before it, no sooner than the stamp before.
            if stamp is not None:
                early = stamp if e.atom == Xatom.WM_NAME else before
                self.refresh(e.window, w, min(t, stamp + 1), True, early, e.atom)
            else:
                self.refresh(e.window, w, t, False, before, e.atom)
        elif e.type == X.ConfigureNotify and w.gone < 0:
            w.width, w.height = e.width, e.height
        elif e.type == X.MapNotify and w.mapped < 0:
            w.mapped, w.mapped_early = t, before
        elif e.type in (X.UnmapNotify, X.DestroyNotify) and w.gone < 0:
            if e.type == X.DestroyNotify or w.mapped >= 0:
                w.gone = w.gone_early = t

    def prop(self, win, name, kind, length=4096):
        """A property's value: b"" or () when unset, None when it cannot be
        read (the window is already gone)."""
        try:
            p = win.get_property(name, kind, 0, length)
        except error.XError:
            return None
        return b"" if p is None else p.value

    def refresh(self, win, w, t, stamped, early, changed=None):
        """Reads what the checks need, keeping what was known where a read
        fails; CHANGED names the property that changed (None: any may have)."""
        a = self.atoms
        pid = self.prop(win, a["_NET_WM_PID"], Xatom.CARDINAL)
        if pid:
            w.pid = int(pid[0])
        names = [self.prop(win, *p) for p in ((Xatom.WM_NAME, X.AnyPropertyType),
                                              (a["_NET_WM_NAME"], a["UTF8_STRING"]),
                                              (Xatom.WM_ICON_NAME, X.AnyPropertyType),
                                              (a["_NET_WM_ICON_NAME"], a["UTF8_STRING"]))]
        if any(n is None for n in names):
            return
        text = lambda v: v.decode("latin-1") if isinstance(v, bytes) else ""  # noqa: E731
        # WM_CLASS and the icon, the largest property read here, only when
        # they change: every other change is read while a hold is timed.
        if changed in (None, Xatom.WM_CLASS):
            wm_class = self.prop(win, Xatom.WM_CLASS, Xatom.STRING)
            if wm_class:
                w.wm_class = "/".join(text(wm_class).split("\0")[:2])
        if changed in (None, a["_NET_FRAME_EXTENTS"]):
            frame = self.prop(win, a["_NET_FRAME_EXTENTS"], Xatom.CARDINAL)
            if frame:
                w.frame = tuple(frame)
        if changed in (None, a["_NET_WM_ICON"]):
            longs = self.prop(win, a["_NET_WM_ICON"], Xatom.CARDINAL, 1 << 20)
            at, images = 0, []
            while longs and at + 2 <= len(longs) and at + 2 + longs[at] * longs[at + 1] <= len(longs):
                size = longs[at] * longs[at + 1]
                images.append((longs[at], longs[at + 1], list(longs[at + 2:at + 2 + size])))
                at += 2 + size
            if images:
                w.icon = max(images, key=lambda i: i[0] * i[1])
        w.wm_name, w.net_wm_name = text(names[0]), names[1].decode("utf-8", "replace") if names[1] else ""
        w.icon_name = text(names[2]) or (names[3].decode("utf-8", "replace") if names[3] else "")
        if w.captioned < 0 and w.wm_name == self.o.caption:
            w.captioned, w.captioned_early, w.caption_stamped = t, early, stamped

    def close(self, w):
        """WM_DELETE_WINDOW, as a window manager's close button sends it."""
        target = self.d.create_resource_object("window", w.id)
        data = (32, [self.atoms["WM_DELETE_WINDOW"], X.CurrentTime, 0, 0, 0])
        target.send_event(event.ClientMessage(window=target, client_type=self.atoms["WM_PROTOCOLS"], data=data),
                          event_mask=X.NoEventMask)
        self.d.flush()

    def kill_server(self, pid_file):
        """With its server gone the probe's display is dead too: no more X calls."""
        os.kill(int(open(pid_file).read().split()[0]), signal.SIGKILL)
        self.alive = False

    def picture(self, t, program, windows):
        """Once the window manager has framed the window (_NET_FRAME_EXTENTS)
        and it shows the caption (or a --picture-title), a picture of the
        screen. The program is stopped meanwhile (not with --running), so
        that it cannot take the window away while the picture is taken
        (import has taken 3.5 s on a busy machine)."""
        titles = [self.o.caption, *self.o.picture_title]
        framed = [w for w in windows if w.mapped >= 0 and w.gone < 0 and len(w.frame) == 4 and w.wm_name in titles
                  and w.width * w.height > 1]
        done = self.pictured and not self.pictured["faults"] and self.pictured["painted"]
        if not framed or done or t < self.next_picture or (self.picture_until and t > self.picture_until):
            return
        w = max(framed, key=lambda w: w.width * w.height)
        self.next_picture, self.picture_until = t + PICTURE_MS, self.picture_until or t + PICTURE_FOR
        target, shot = self.d.create_resource_object("window", w.id), self.o.picture + ".new.png"
        if not self.o.running:
            os.kill(program.pid, signal.SIGSTOP)
        try:
            at = self.root.translate_coords(target, 0, 0)
            size = target.get_geometry()
            subprocess.run(["import", "-window", "root", shot], env=self.env, check=True, capture_output=True)
            target.get_geometry()  # still there once the picture was taken
        except (error.XError, subprocess.CalledProcessError):
            return
        finally:
            if not self.o.running:
                os.kill(program.pid, signal.SIGCONT)
        self.pictures += 1
        seen = check(shot, at.x, at.y, size.width, size.height, w.frame, self.o.may_show_through)
        # A picture that passes, or the first, is kept; one that shows the
        # content painted replaces one that does not.
        if not self.pictured or not seen["faults"] and (self.pictured["faults"] or seen["painted"]):
            self.pictured = seen
            os.replace(shot, self.o.picture)
        else:
            os.remove(shot)

    def finish(self, program, windows):
        if self.alive:
            self.d.close()
        if not self.o.picture:
            return {}, []
        if not self.pictured:
            return {"pictures": self.pictures}, ["a picture of the window, framed, mid-hold"]
        return {**self.pictured, "pictures": self.pictures}, self.pictured["faults"]


def check(png, left, top, width, height, extents, may_show_through):
    """What the picture PNG shows, given where the window manager put the
    window's WIDTH x HEIGHT content (LEFT, TOP) and its frame (EXTENTS: left,
    right, top, bottom): its content one plain area exactly there, a title
    bar drawn above it, the desktop around the frame."""
    w, h, at = pixels(png)
    faults = []
    content = at(left, top)
    if any(at(left + i, top + j) != content for j in range(height) for i in range(width)):
        faults.append(f"the window's content one plain {width} x {height} area at the reported place")
    # Right outside the content, on every side, is no longer the content.
    edges = ([(left - 1, top + j) for j in range(height)] + [(left + width, top + j) for j in range(height)]
             + [(left + i, top - 1) for i in range(width)] + [(left + i, top + height) for i in range(width)])
    if any(0 <= x < w and 0 <= y < h and at(x, y) == content for x, y in edges):
        faults.append(f"the plain area no larger than {width} x {height}")
    fl, fr, ft, fb = extents
    if ft < 10:
        faults.append(f"a title bar: the frame's top is {ft} px")
    # The title bar is neither the content nor the desktop, and the desktop
    # shows right outside the frame.
    desktop = at(max(0, left - fl - 2), max(0, top - ft - 2))
    bar = [at(left + i, top - ft + j) for j in range(ft) for i in range(-fl, width + fr)]
    drawn = sum(1 for p in bar if p not in (content, desktop))
    if drawn < 0.9 * len(bar):
        faults.append(f"the title bar drawn: {drawn} of {len(bar)} pixels are")
    if desktop == content and not may_show_through:
        faults.append("the desktop around the frame unlike the window's content")
    return {"window": [left, top, width, height], "frame_extents": list(extents), "content_rgb": list(content),
            "desktop_rgb": list(desktop), "painted": desktop != content, "faults": faults}
