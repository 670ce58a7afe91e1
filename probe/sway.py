# SPDX-License-Identifier: Zlib
"""The windows on sway, from sway's window events (its IPC, i3's protocol).

The program gets sway's Wayland display and, with --offer-x11, Xwayland's
DISPLAY too, as a desktop session offers both; without it, no DISPLAY at
all. A window's appearance is its mapping, its app_id its class, sway's
close event its end. Sway's events carry no time, and sway sends them late
when it is busy. So every BEAT ms the probe asks sway, on the same
connection, for its version: sway answers requests and sends events in the
order it handles them, so an event that comes after the answer to a request
happened after that request was sent: each moment's *_early."""

import collections
import json
import socket
import struct
import subprocess

from window_probe import Window, now_ms, poll, read_env

BEAT = 5
SUBSCRIBE, GET_VERSION, EVENT = 2, 7, 0x80000000


class Watcher:
    def __init__(self, o, env):
        self.o, self.alive, self.seen, self.next_beat = o, True, {}, 0.0
        sway = read_env(o.sway_env)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update(XDG_RUNTIME_DIR=sway["XDG_RUNTIME_DIR"], WAYLAND_DISPLAY=sway["WAYLAND_DISPLAY"])
        if o.offer_x11:
            env["DISPLAY"] = sway["XWAYLAND_DISPLAY"]
        self.swaysock = sway["SWAYSOCK"]
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(self.swaysock)
        self.sent = collections.deque()  # when each unanswered GET_VERSION was sent
        self.answered = 0.0  # when the last answered one was sent
        # Sway answers a subscription to tick events with a first tick: once
        # it is read, the subscription is in place, and the program starts.
        self.send(SUBSCRIBE, b'["window", "tick"]')
        reply, subscribed = self.message()[1], self.message()[1]
        if not reply.get("success") or not subscribed.get("first"):
            raise SystemExit(f"window_probe: sway did not take the subscription: {reply} {subscribed}")
        self.t0 = None

    def send(self, kind, payload=b""):
        self.sock.sendall(b"i3-ipc" + struct.pack("=II", len(payload), kind) + payload)

    def read(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise EOFError("sway closed the connection")
            data += chunk
        return data

    def message(self):
        """The next event or answer: its type and payload, and when it came."""
        length, kind = struct.unpack("=II", self.read(14)[6:])
        payload = json.loads(self.read(length))
        if kind == GET_VERSION:
            self.answered = self.sent.popleft()
        return kind, payload, now_ms()

    def windows(self):
        return list(self.seen.values())

    def prepare(self, t, program, windows):
        self.t0, self.pid = program.t0, program.pid
        if t >= self.next_beat and program.exited < 0:
            self.sent.append(now_ms())
            self.send(GET_VERSION)
            self.next_beat = t + BEAT
        return self.next_beat

    def wait(self, fds, ms):
        ready = poll(fds + [self.sock.fileno()], ms)
        if self.sock.fileno() in ready:
            self.handle(*self.message())
            while poll([self.sock.fileno()], 0):
                self.handle(*self.message())
        return [fd for fd in ready if fd != self.sock.fileno()]

    def handle(self, kind, event, t):
        if not kind & EVENT or "container" not in event or event["container"].get("pid") != self.pid:
            return
        t, early, con = t - self.t0, max(0.0, self.answered - self.t0), event["container"]
        w = self.seen.setdefault(con["id"], Window(created=t, mapped=t, mapped_early=early, pid=self.pid))
        w.wm_name, w.shell, w.wm_class = con.get("name") or "", con.get("shell") or "", con.get("app_id") or ""
        rect = con["window_rect"]
        if event["change"] != "close" and rect["width"] > 0:
            w.width, w.height = rect["width"], rect["height"]
        if w.captioned < 0 and w.wm_name == self.o.caption:
            w.captioned, w.captioned_early = t, early
        if event["change"] == "close":
            w.gone, w.gone_early = t, early

    def close(self, w):
        if subprocess.run(["swaymsg", "-s", self.swaysock, f"[pid={self.pid}]", "kill"],
                          capture_output=True).returncode:
            raise SystemExit("window_probe: sway did not take the close request")

    def finish(self, program, windows):
        return {}, []
