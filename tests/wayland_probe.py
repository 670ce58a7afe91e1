#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Run a program on a sway compositor, follow its windows by sway's events,
and have the window probe judge what was seen.

    wayland_probe.py --sway-env F --judge PROBE [--offer-x11] [--close-after MS]
                     [--caption T] [--timeout MS] [expectations] -- PROGRAM [ARGS...]

F is the env file tests/compositor.sh writes. The program gets the Wayland
display and, with --offer-x11, Xwayland's DISPLAY too, as a desktop session
offers both; without it, no DISPLAY at all. Sway's window events, to which
this subscribes before the program starts, time each window of the
program's: its appearance, its title T (default "Quorvantel"), its end.
--close-after MS asks sway to close the window MS after its title showed.
The run is written down as a timeline (probe/timeline.h) and handed, with
the expectations, to PROBE, the window probe, which judges it as it judges a
run on X: it prints one JSON line and exits 1 if an expectation is broken.
Sway's close event counts as the window's end, the window's appearance as
its mapping, its app_id as its class.

Sway's events carry no time, and sway sends them late when it is busy. So
every 5 ms this asks sway, on the same connection, for its version: sway
answers requests and sends events in the order it handles them, so an event
that comes after the answer to a request happened after that request was
sent. Each moment is written down twice: when the event arrived, and when
the last request answered before it was sent, which is never later than
the event itself (the timeline's _early fields).
"""

import argparse
import collections
import json
import os
import queue
import socket
import struct
import subprocess
import sys
import threading
import time


def now_ms():
    return time.monotonic() * 1000


def sdl_libraries(pid, seen):
    """The SDL libraries mapped into a running process, by their names up to
    ".so" (libSDL-1.2, libSDL2-2.0, ...), added to SEEN: SDL can unload them
    while shutting down."""
    try:
        with open(f"/proc/{pid}/maps") as maps:
            for line in maps:
                name = line.rstrip().rpartition("/")[2]
                if name.startswith("libSDL") and ".so" in name:
                    seen.add(name.partition(".so")[0])
    except OSError:
        pass


def realtime(pid):
    """Like the X probe, read events at real-time priority, however busy the
    machine, where that is allowed: an event read late shortens the measured
    hold (2966 ms was once measured so beside a busy build). The program never
    inherits it."""
    try:
        os.sched_setscheduler(pid, os.SCHED_FIFO | os.SCHED_RESET_ON_FORK, os.sched_param(10))
    except OSError:
        pass


def arguments(parser):
    """The command line of a probe that judges through the window probe:
    PARSER's own options, --judge, --caption and --timeout, the
    expectations (every other option) and, after "--", the program."""
    parser.add_argument("--judge", required=True)
    parser.add_argument("--caption", default="Quorvantel")
    parser.add_argument("--timeout", type=float, default=30000)
    split = sys.argv.index("--")
    args, expectations = parser.parse_known_args(sys.argv[1:split])
    return args, expectations, sys.argv[split + 1:]


def read_env(path):
    """The NAME=VALUE lines a fixture wrote to PATH, as a dict."""
    with open(path) as lines:
        return dict(line.strip().split("=", 1) for line in lines if "=" in line)


class Program:
    """The program watched: started now with ENV; what it writes to standard
    output and its exit (status, ms since its start) are read beside, and the
    SDL libraries mapped into it noted while it runs. ON_EXIT, if given, is
    called from another thread once the exit is known."""

    def __init__(self, command, env, on_exit=None):
        self.t0 = now_ms()
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        self.output, self.exited, self.libraries = [], [], set()

        def wait():
            self.exited.append((self.process.wait(), self.since()))
            if on_exit:
                on_exit()

        threading.Thread(target=lambda: self.output.append(self.process.stdout.read()), daemon=True).start()
        threading.Thread(target=wait, daemon=True).start()

    def since(self):
        return now_ms() - self.t0

    def watched(self, windows, timeout):
        """Whether to go on watching: while it runs (killed TIMEOUT ms after
        its start), and after its exit until WINDOWS (each with its "gone")
        have all gone, for 1 s at most."""
        if not self.exited:
            sdl_libraries(self.pid, self.libraries)
            if self.since() > timeout:
                self.process.kill()
            return True
        return not all(w["gone"] >= 0 for w in windows) and self.since() - self.exited[0][1] <= 1000

    def judged(self, judge, caption, expectations, windows):
        """Has the window probe JUDGE judge the run as a timeline
        (probe/timeline.h) by EXPECTATIONS; returns its exit status. WINDOWS
        are the program's windows by id (numbered from 1 in the timeline),
        each with the timeline's moments and width, height, shell, wm_class
        and wm_name."""
        status, end = self.exited[0]
        output = self.output[0] if self.output else b""
        timeline = [f"pid {self.pid}", f"exit {end:.1f}", f"status {status}" if status >= 0 else f"signal {-status}",
                    f"output {output.hex()}", f"libraries {','.join(sorted(self.libraries))}"]
        timeline += [f"window {n} created={w['created']:.1f} mapped={w['created']:.1f} "
                     f"mapped_early={w['mapped_early']:.1f} captioned={w['captioned']:.1f} "
                     f"captioned_early={w['captioned_early']:.1f} gone={w['gone']:.1f} "
                     f"gone_early={w['gone_early']:.1f} "
                     f"width={w['width']} height={w['height']} shell={w['shell'] or ''} "
                     f"wm_class={w['wm_class'].encode().hex()} wm_name={w['wm_name'].encode().hex()}"
                     for n, w in enumerate(windows.values(), 1)]
        return subprocess.run([judge, "--timeline", "/dev/stdin", "--caption", caption, *expectations],
                              input="\n".join(timeline) + "\n", text=True).returncode


class Sway:
    """A connection to sway's IPC socket (i3's protocol): a message is
    "i3-ipc", its payload's length and its type, then the payload; an
    event's type has the high bit set."""

    SUBSCRIBE, GET_VERSION, EVENT = 2, 7, 0x80000000

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.lock = threading.Lock()
        self.sent = collections.deque()  # when each unanswered GET_VERSION was sent
        self.answered = 0.0  # when the last answered one was sent

    def send(self, kind, payload=b""):
        self.sock.sendall(b"i3-ipc" + struct.pack("=II", len(payload), kind) + payload)

    def beat(self):
        with self.lock:
            self.sent.append(now_ms())
            self.send(self.GET_VERSION)

    def read(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise EOFError("sway closed the connection")
            data += chunk
        return data

    def message(self):
        """The next event or answer: its type, its payload, and the moment no
        later than it (the send time of the last request answered before it)."""
        length, kind = struct.unpack("=II", self.read(14)[6:])
        payload = json.loads(self.read(length))
        if kind == self.GET_VERSION:
            with self.lock:
                self.answered = self.sent.popleft()
        return kind, payload, self.answered


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sway-env", required=True)
    parser.add_argument("--offer-x11", action="store_true")
    parser.add_argument("--close-after", type=float)
    args, expectations, command = arguments(parser)

    sway = read_env(args.sway_env)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(XDG_RUNTIME_DIR=sway["XDG_RUNTIME_DIR"], WAYLAND_DISPLAY=sway["WAYLAND_DISPLAY"])
    if args.offer_x11:
        env["DISPLAY"] = sway["XWAYLAND_DISPLAY"]
    swaymsg = ["swaymsg", "-s", sway["SWAYSOCK"]]

    # Sway's window events, each stamped when it arrived and with the
    # moment no later than it. Sway answers a subscription to tick events
    # with a first tick: once it is read, the subscription is in place, and
    # the program starts.
    realtime(0)
    events = queue.Queue()
    ipc = Sway(sway["SWAYSOCK"])
    ipc.send(Sway.SUBSCRIBE, b'["window", "tick"]')
    kind, reply, _ = ipc.message()
    kind, subscribed, _ = ipc.message()
    if not reply.get("success") or not subscribed.get("first"):
        sys.exit(f"wayland_probe: sway did not take the subscription: {reply} {subscribed}")

    def read_events():
        while True:
            kind, payload, early = ipc.message()
            if kind & Sway.EVENT and "container" in payload:
                events.put((now_ms(), early, payload))

    threading.Thread(target=read_events, daemon=True).start()
    running = threading.Event()
    running.set()

    def beat():
        while running.is_set():
            ipc.beat()
            time.sleep(0.005)

    threading.Thread(target=beat, daemon=True).start()

    program = Program(command, env)
    t0 = program.t0
    windows = {}  # container id -> what was seen of it
    close_asked = False
    while program.watched(windows.values(), args.timeout):
        try:
            t, early, event = events.get(timeout=0.05)
            early = max(0.0, early - t0)
            con = event["container"]
            if con.get("pid") == program.pid:
                w = windows.setdefault(con["id"], {"created": t - t0, "mapped_early": early, "captioned": -1,
                                                   "captioned_early": -1, "gone": -1, "gone_early": -1,
                                                   "size": (0, 0)})
                w.update(wm_name=con.get("name") or "", shell=con.get("shell"), wm_class=con.get("app_id") or "")
                rect = con["window_rect"]
                if event["change"] != "close" and rect["width"] > 0:
                    w["size"] = (rect["width"], rect["height"])
                if w["captioned"] < 0 and con.get("name") == args.caption:
                    w["captioned"], w["captioned_early"] = t - t0, early
                if event["change"] == "close":
                    w["gone"], w["gone_early"] = t - t0, early
        except queue.Empty:
            pass
        titled = [w["captioned"] for w in windows.values() if w["captioned"] >= 0]
        if args.close_after is not None and titled and not close_asked and not program.exited and \
                program.since() - titled[0] >= args.close_after:
            close_asked = True
            if subprocess.run(swaymsg + [f"[pid={program.pid}]", "kill"], capture_output=True).returncode:
                sys.exit("wayland_probe: sway did not take the close request")
    running.clear()
    for w in windows.values():
        w["width"], w["height"] = w.pop("size")
    sys.exit(program.judged(args.judge, args.caption, expectations, windows))


if __name__ == "__main__":
    main()
