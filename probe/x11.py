# SPDX-License-Identifier: Zlib
"""The windows on an X server (Xvfb, Xwayland, an X server with a window
manager, Wine's windows), as the server reports them: every top-level
window created, what it is called, its size, and when it was mapped,
captioned and removed, with the server's own stamps (python3-xlib).

The probe listens on the root window before the program starts, so it sees
every top-level window the program creates; it tells the program's from
other clients' by _NET_WM_PID. Xvfb stamps events with CLOCK_MONOTONIC in
whole ms, the probe's clock, so a stamp tells when the server made a change
however late the probe read it. Until the program's window is mapped and
captioned, the probe asks the server for a stamp every BEAT ms, so that
each of those moments has a stamp just before it."""

import os
import signal

from Xlib import X, Xatom, display, error
from Xlib.protocol import event

from window_probe import Window, poll

BEAT = 5


class Watcher:
    def __init__(self, o, env):
        text = open(o.display_file).read().split("\n")[0]
        env["DISPLAY"] = text if ":" in text else ":" + text
        self.o, self.alive, self.last_stamp, self.next_beat = o, True, -1.0, 0.0
        self.d = display.Display(env["DISPLAY"])
        self.d.set_error_handler(lambda *args: None)  # windows vanish while being read
        self.root = self.d.screen().root
        atom = lambda name: self.d.intern_atom(name)  # noqa: E731
        self.atoms = {n: atom(n) for n in ("_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_ICON",
                                           "UTF8_STRING", "WM_PROTOCOLS", "WM_DELETE_WINDOW",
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

    def windows(self):
        return self.seen

    def prepare(self, t, program, windows):
        """A stamp asked for every BEAT ms until the window is shown and
        captioned; only where a hold is judged from them."""
        self.t0 = program.t0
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
        from window_probe import now_ms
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
            w = Window(created=t, width=e.width, height=e.height)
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
        for wid, seen in self.by_id.items():
            if seen is w:
                target = self.d.create_resource_object("window", wid)
                data = (32, [self.atoms["WM_DELETE_WINDOW"], X.CurrentTime, 0, 0, 0])
                target.send_event(event.ClientMessage(window=target, client_type=self.atoms["WM_PROTOCOLS"],
                                                      data=data), event_mask=X.NoEventMask)
                self.d.flush()

    def kill_server(self, pid_file):
        """With its server gone the probe's display is dead too: no more X calls."""
        os.kill(int(open(pid_file).read().split()[0]), signal.SIGKILL)
        self.alive = False

    def finish(self, program, windows):
        if self.alive:
            self.d.close()
        return {}, []
