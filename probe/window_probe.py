#!/usr/bin/python3
# SPDX-License-Identifier: Zlib
"""window_probe: run a program, watch its windows from outside as the
display server or desktop reports them, judge the run against the
expectations given, and print one JSON report.

    window_probe.py WHERE [options] [expectations] -- PROGRAM [ARGS...]

WHERE says what watches the windows (each a module beside this one):
    --display-file F    an X server whose display is in F (Xvfb -displayfd): x11.py
    --sway-env F        sway, as its fixture wrote its environment to F: sway.py
    --desktop gnome|kwin --desktop-env F
                        GNOME Shell or KWin, from their own window events,
                        with pictures of the title bar: desktop.py
Times are ms since the program was started. Every expectation is judged
here, in judge(); the exit status is 0 when all held, 1 when one did not,
77 when the run could not be judged (the reason is on standard error) and
2 when the probe itself could not run.
"""

import argparse
import ctypes
import dataclasses
import json
import os
import select
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing compiled left in the source tree

SKIPPED = 77
# How long after the program's exit the windows have to go, at most: a
# server removes a client's windows when its connection closes, at the
# latest as the process ends (under Wine, in Wine's shutdown).
GONE_AFTER_EXIT = 5000
# How often the program's libraries and CPU time are looked at, in ms.
LOOK_EVERY = 100


def now_ms():
    """CLOCK_MONOTONIC in ms: the clock Xvfb stamps its events with."""
    return time.monotonic() * 1000


def die(what):
    print(f"window_probe: {what}", file=sys.stderr)
    sys.exit(2)


@dataclasses.dataclass
class Window:
    """What was seen of one of the program's windows, in ms since its start
    (-1: never). Each *_early is a moment no later than the one it names: a
    server stamp read before the probe learnt of it, or the moment itself."""

    created: float = -1
    id: int = 0  # the watcher's own
    pid: int = 0
    mapped: float = -1
    captioned: float = -1
    gone: float = -1
    mapped_early: float = -1
    captioned_early: float = -1
    gone_early: float = -1
    caption_stamped: bool = False
    width: int = 0
    height: int = 0
    wm_name: str = ""
    net_wm_name: str = ""
    icon_name: str = ""
    wm_class: str = ""  # "instance/class" on X11; the app_id on Wayland
    shell: str = ""  # xdg_shell or xwayland, where the watcher tells
    icon: tuple = ()  # the largest image of _NET_WM_ICON: width, height, ARGB pixels
    frame: tuple = ()  # on X11, _NET_FRAME_EXTENTS: left, right, top, bottom


def signal_number(name):
    return int(getattr(signal, "SIG" + name))


def options(argv):
    p = argparse.ArgumentParser(prog="window_probe", allow_abbrev=False, description=__doc__.splitlines()[0])
    a = p.add_argument
    a("--display-file")
    a("--sway-env")
    a("--desktop", choices=("gnome", "kwin"))
    a("--desktop-env")
    a("--picture", help="take pictures of the window mid-hold and keep the one judged here (PNG)")
    a("--picture-title", action="append", default=[], help="on X11, picture the window with this title too")
    a("--running", action="store_true", help="on X11, not stopped for the picture (Wine paints only then)")
    a("--may-show-through", action="store_true", help="on X11, its content may show the desktop (Wine)")
    a("--caption", default="Quorvantel")
    a("--close-after", type=float, help="ask the window to close MS after its caption")
    a("--signal", help="SIG:MS: send SIGSIG (INT, TERM, ...) MS after the caption")
    a("--kill-server", type=float, help="kill the X server (pid in --server-pid) MS after the caption")
    a("--server-pid")
    a("--stdout", default="pipe", choices=("pipe", "closed", "full"))
    a("--unset", action="append", default=[], help="remove VAR from the program's environment")
    a("--offer-x11", action="store_true", help="on sway, give the program Xwayland's DISPLAY too")
    a("--timeout", type=float, default=30000, help="kill the program after MS")
    a("--any-client", action="store_true", help="every top-level window is the program's")
    # Expectations.
    a("--status", type=int)
    a("--output", help="exactly this on standard output")
    a("--output-has")
    a("--window", help="W:H: one window with the caption, W x H, mapped, gone before the exit")
    a("--any-caption", action="store_true", help="... whatever caption its watcher reports")
    a("--icon-name", default="")
    a("--wm-class")
    a("--shell", choices=("xdg_shell", "xwayland"))
    a("--save-icon", help="the window has _NET_WM_ICON; its largest image is written here (PAM)")
    a("--no-window", action="store_true")
    a("--hold", help="MIN:MAX: the window stays MIN ms from --hold-from's instant, MAX ms after its caption")
    a("--hold-from", default="caption", choices=("caption", "shown"))
    a("--gone-at-exit", action="store_true", help="the window may go just after the exit (Wine)")
    a("--wine", action="store_true", help="it runs under Wine, whose server may SIGKILL an exited process")
    a("--exit-within", type=float)
    a("--exit-after", type=float)
    a("--started-by", help="the program's start is when this file is first opened, not the fork")
    a("--stack", help="NAME:LIBS: exactly these SDL libraries (sonames) are mapped into it")
    a("--arch", help="NAME:ELF: its libSDL-1.2 is of this ELF machine/word size")
    a("--absent", action="append", default=[])
    a("--file", action="append", default=[], help="PATH:TEXT: PATH holds exactly TEXT after the run")
    a("--title-bar", nargs="+", help="on a desktop, what the bar shows: titled, empty, none (any of those given)")
    a("--app", help="on a desktop, the app it matches the window to")
    if "--" not in argv:
        p.error("usage: window_probe [options] -- PROGRAM [ARGS...]")
    split = argv.index("--")
    o = p.parse_args(argv[:split])
    o.command = argv[split + 1:]
    pair = lambda text: text.split(":", 1) if text else None  # noqa: E731
    o.window = tuple(map(int, pair(o.window))) if o.window else None
    o.hold = tuple(map(float, pair(o.hold))) if o.hold else None
    o.signal = (signal_number(pair(o.signal)[0]), float(pair(o.signal)[1])) if o.signal else None
    o.stack = pair(o.stack)
    if o.stack:
        o.stack[1] = {library_name(name) for name in o.stack[1].split(",")}
    o.arch = pair(o.arch)
    o.file = [pair(f) for f in o.file]
    if not o.command:
        p.error("no program given after --")
    return o


def library_name(file):
    """libSDL-1.2 for libSDL-1.2.so.0 and libSDL-1.2.so.1.2.60; "" for no library."""
    return file.partition(".so")[0] if ".so" in file else ""


def elf_machine(path):
    """The ELF machine and word size of the file at PATH, "183/64" say."""
    try:
        with open(path, "rb") as f:
            h = f.read(20)
    except OSError:
        return ""
    if len(h) < 20 or h[:4] != b"\x7fELF":
        return ""
    machine = int.from_bytes(h[18:20], "little" if h[5] == 1 else "big")
    return f"{machine}/{64 if h[4] == 2 else 32}"


def threads(pid):
    """Each thread of process PID: its folder under /proc, and its id."""
    try:
        return [(f"/proc/{pid}/task/{t}/", t) for t in os.listdir(f"/proc/{pid}/task")]
    except OSError:
        return []


def cpu_so_far(pid):
    """CPU time of a running process, in ms, from each thread's schedstat:
    all threads', the main thread's, and how long the main thread waited,
    runnable, for a CPU."""
    cpu = {"total": 0.0, "main": -1.0, "waited": -1.0}
    for folder, tid in threads(pid):
        try:
            ran, waited = (int(v) / 1e6 for v in open(folder + "schedstat").read().split()[:2])
        except (OSError, ValueError):
            continue
        cpu["total"] += ran
        if tid == str(pid):
            cpu["main"], cpu["waited"] = ran, waited
    return cpu


def waited(before, after):
    """How long the main thread waited for a CPU between two looks at it."""
    return 0.0 if not after or after["waited"] < 0 else after["waited"] - max(0.0, (before or {}).get("waited", 0))


class Program:
    """The program watched: started at once with ENV, its output and exit read
    as they come (handle()), and the SDL libraries mapped into it noted while
    it runs (look()). A process that has ended keeps its main thread's
    schedstat until it is reaped, so its CPU time is read first."""

    def __init__(self, o, env):
        self.o, self.output, self.exited, self.started = o, b"", -1.0, -1.0
        self.libraries, self.library, self.machine = set(), "", ""
        self.cpu_at_caption = self.cpu_last = self.cpu_at_start = self.cpu_at_exit = None
        self.wstatus, self.usage, self.timed_out, self.signal_sent = 0, None, False, -1.0
        self.opened = -1
        if o.started_by:  # when its SDL.dll is first opened, through inotify (IN_OPEN)
            libc = ctypes.CDLL(None, use_errno=True)
            self.opened = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
            if self.opened < 0 or libc.inotify_add_watch(self.opened, o.started_by.encode(), 0x20) < 0:
                die(f"cannot watch {o.started_by} being opened")
        env = {k: v for k, v in env.items() if k not in o.unset}
        out = open("/dev/full", "wb") if o.stdout == "full" else subprocess.PIPE if o.stdout == "pipe" else None
        close = (lambda: os.close(1)) if o.stdout == "closed" else None
        self.t0 = now_ms()
        try:
            self.process = subprocess.Popen(o.command, env=env, stdout=out, preexec_fn=close)
        except OSError as e:
            die(f"cannot run {o.command[0]}: {e}")
        self.pid = self.process.pid
        self.pidfd = os.pidfd_open(self.pid)
        self.out = self.process.stdout.fileno() if self.process.stdout else -1
        self.next_look = 0.0

    def since(self):
        return now_ms() - self.t0

    def fds(self):
        return [fd for fd in (self.pidfd if self.exited < 0 else -1, self.out,
                              self.opened if self.started < 0 else -1) if fd >= 0]

    def handle(self, fd):
        """Reads what FD, one of fds(), has ready."""
        if fd == self.out:
            data = os.read(fd, 4096)
            self.output += data
            if not data:
                self.process.stdout.close()
                self.out = -1
        elif fd == self.opened:
            self.started, self.cpu_at_start = self.since(), cpu_so_far(self.pid)
            os.close(fd)
        elif fd == self.pidfd and self.exited < 0:
            self.exited, self.cpu_at_exit = self.since(), cpu_so_far(self.pid)
            self.reap()

    def reap(self):
        """Reaped at normal priority: reaping drops the process's entries from
        /proc, and the kernel walks them under spin locks; at real-time
        priority two probes doing so kept both cores for one to three seconds."""
        policy, param = os.sched_getscheduler(0), os.sched_getparam(0)
        try:
            os.sched_setscheduler(0, os.SCHED_OTHER, os.sched_param(0))
        except OSError:
            pass
        _, self.wstatus, self.usage = os.wait4(self.pid, 0)
        self.process.returncode = 0  # reaped here, not by subprocess
        try:
            os.sched_setscheduler(0, policy, param)
        except OSError:
            pass
        os.close(self.pidfd)

    def look(self, t, held):
        """Now and then while it runs: which SDL it has mapped (sdl12-compat
        loads SDL 2 as SDL starts, and may unload it as SDL shuts down, so
        every one seen counts), and, while HELD (its window captioned and
        up), its CPU time."""
        if self.exited >= 0 or t < self.next_look:
            return
        self.next_look = t + LOOK_EVERY
        try:
            with open(f"/proc/{self.pid}/maps") as maps:
                for line in maps:
                    path = line[line.find("/"):].rstrip() if "/" in line else ""
                    name = library_name(path.rpartition("/")[2])
                    if name.startswith("libSDL"):
                        self.libraries.add(name)
                        if name == "libSDL-1.2" and path != self.library:
                            self.library, self.machine = path, elf_machine(path)
        except OSError:
            pass
        if held:
            self.cpu_last = cpu_so_far(self.pid)
            self.cpu_at_caption = self.cpu_at_caption or self.cpu_last

    def kill_at_timeout(self, t):
        if self.exited < 0 and t > self.o.timeout and not self.timed_out:
            self.process.kill()
            self.timed_out = True

    def send_signal(self, t):
        os.kill(self.pid, self.o.signal[0])
        self.signal_sent = t

    def start(self):
        """Where the program's own run began (--started-by), -1 if never seen."""
        return self.started if self.o.started_by else 0.0

    def status(self):
        return os.waitstatus_to_exitcode(self.wstatus) if self.exited >= 0 else None

    def signal(self):
        """The signal that ended it, 0 for none."""
        return os.WTERMSIG(self.wstatus) if self.exited >= 0 and os.WIFSIGNALED(self.wstatus) else 0


def ours(o, program, w):
    return o.any_client or w.pid == program.pid


def tally(o, program, windows):
    """The program's windows, those captioned (or, with --any-caption,
    mapped), and the one judged: the first of those."""
    own = [w for w in windows if ours(o, program, w)]
    captioned = [w for w in own if w.captioned >= 0 or (o.any_caption and w.mapped >= 0)]
    return own, captioned, captioned[0] if captioned else None


def hold_start(o, w):
    """The instant a hold is judged from, never after it began: the server's
    stamp before the caption or the mapping, or the program's start."""
    return max(0.0, w.mapped_early if o.hold_from == "shown" else w.captioned_early)


def watch(o, program, watcher):
    """Runs the program to its end, carrying out the timed actions, then
    waits (GONE_AFTER_EXIT at most) for the watcher to see its windows go."""
    done = set()
    while True:
        t = program.since()
        windows = [w for w in watcher.windows() if ours(o, program, w)]
        if program.exited >= 0:
            if all(w.gone >= 0 for w in windows) or t - program.exited > GONE_AFTER_EXIT or not watcher.alive:
                return
        program.kill_at_timeout(t)
        due = min(t + LOOK_EVERY, watcher.prepare(t, program, windows))
        captions = [w.captioned for w in windows if w.captioned >= 0]
        held = [w for w in windows if w.captioned >= 0 and w.gone < 0]
        program.look(t, bool(held))
        # The timed actions count from when the program's own window was
        # first seen captioned.
        if captions and program.exited < 0:
            for name, after, action in (
                    ("close", o.close_after, lambda: [watcher.close(w) for w in held]),
                    ("signal", o.signal and o.signal[1], lambda: program.send_signal(t)),
                    ("kill", o.kill_server, lambda: watcher.kill_server(o.server_pid))):
                if after is None or name in done:
                    continue
                if t - min(captions) >= after:
                    action()
                    done.add(name)
                else:
                    due = min(due, min(captions) + after)
        for fd in watcher.wait(program.fds(), max(0.0, due - program.since())):
            program.handle(fd)


def judge(o, program, windows):
    """Each expectation the run broke, as text; raises NotJudged where the
    run could not be judged."""
    own, captioned, w = tally(o, program, windows)
    status, sig = program.status(), program.signal()
    broken = []

    def expect(ok, what):
        if not ok:
            broken.append(what)

    if o.signal and w and w.gone >= 0 and (program.signal_sent < 0 or program.signal_sent >= w.gone):
        # The case's premise, a signal while the window is up, was not met:
        # the whole machine stood still past the hold's end (seen for up to 5 s).
        sent = "never sent" if program.signal_sent < 0 else f"sent at {program.signal_sent:.0f} ms"
        raise NotJudged(f"the signal was {sent}, the window went at {w.gone:.0f} ms")
    # Wine's server ends a process still there half a second after its exit
    # with SIGKILL (server/process.c): the status it exited with is lost.
    status_lost = o.wine and sig == signal.SIGKILL and not program.timed_out
    if o.status is not None and not status_lost:
        expect(status == o.status, f"exit status {o.status}, got {f'signal {sig}' if sig else status}")
    output = program.output.decode("latin-1")
    if o.output is not None:
        expect(output == o.output, f"standard output {json.dumps(o.output)}, got {json.dumps(output)}")
    if o.output_has is not None:
        expect(o.output_has in output, f"standard output holding {json.dumps(o.output_has)}, "
                                       f"got {json.dumps(output[:200])}")
    if o.no_window:
        expect(not own, f"no window, got {len(own)}")
    if o.window:
        expect(len(captioned) == 1, f"one window captioned '{o.caption}', got {len(captioned)}")
    if o.window and w:
        expect((w.width, w.height) == o.window,
               f"a {o.window[0]}x{o.window[1]} window, got {w.width}x{w.height}")
        expect(w.mapped >= 0, "the window to be mapped")
        expect(w.net_wm_name in ("", o.caption),
               f"_NET_WM_NAME {json.dumps(o.caption)}, got {json.dumps(w.net_wm_name)}")
        expect(w.icon_name == o.icon_name, f"icon name {json.dumps(o.icon_name)}, got {json.dumps(w.icon_name)}")
        expect(w.gone >= 0 and (o.gone_at_exit or w.gone_early <= program.exited),
               "the window gone before the program exited")
        if o.wm_class is not None:
            expect(w.wm_class.split("/")[-1] == o.wm_class,
                   f"the WM_CLASS class {json.dumps(o.wm_class)}, got {json.dumps(w.wm_class)}")
        if o.shell:
            expect(w.shell == o.shell, f"the window shown through {o.shell}, got {json.dumps(w.shell)}")
        if o.save_icon:
            expect(bool(w.icon), "an icon in _NET_WM_ICON")
    if o.hold and w:
        # At least MIN from an instant no later than the hold's start; at
        # most MAX from the caption, which the program sets before it
        # sleeps, less the time its main thread waited for a CPU meanwhile:
        # a busy machine's time, where a hold twice as long is asleep.
        held = w.gone - hold_start(o, w)
        lag = waited(program.cpu_at_caption, program.cpu_last)
        after = w.gone - (w.captioned if w.captioned >= 0 else hold_start(o, w)) - lag
        expect(held >= o.hold[0] and after <= o.hold[1],
               f"a hold of {o.hold[0]:.0f}..{o.hold[1]:.0f} ms, got {held:.1f} "
               f"({after:.1f} after the caption, less {lag:.1f} waiting for a CPU)")
    start = program.start()
    if o.started_by:
        expect(start >= 0, f"{o.started_by} opened by the program")
    if o.exit_within is not None and start >= 0:
        # Less the time its main thread waited for a CPU: a failure path
        # that sleeps waits for none.
        lag = waited(program.cpu_at_start, program.cpu_at_exit)
        took = program.exited - start - lag
        expect(took <= o.exit_within, f"an exit within {o.exit_within:.0f} ms of the start, "
                                      f"got {took:.1f} (less {lag:.1f} waiting for a CPU)")
    if o.exit_after is not None and start >= 0:
        expect(program.exited - start >= o.exit_after,
               f"an exit no sooner than {o.exit_after:.0f} ms after the start, got {program.exited - start:.1f}")
    if o.stack:
        want, got = ",".join(sorted(o.stack[1])), ",".join(sorted(program.libraries))
        expect(program.libraries == o.stack[1], f"the SDL stack {o.stack[0]} ({want}), got the SDL libraries {got!r}")
    if o.arch:
        got = f"ELF machine {program.machine}" if program.machine else "no libSDL-1.2 mapped"
        expect(program.machine == o.arch[1], f"a program built for {o.arch[0]} (ELF machine {o.arch[1]}), got {got}")
    for path in o.absent:
        expect(not os.path.exists(path), f"no file {path}")
    for path, text in o.file:
        seen = open(path, encoding="latin-1").read() if os.path.exists(path) else None
        got = json.dumps(seen) if seen is not None else "no file"
        expect(seen == text, f"{path} holding {json.dumps(text)}, got {got}")
    if status_lost and not broken:
        raise NotJudged("Wine's server ended the process with SIGKILL after its exit, so its exit status is unknown")
    return broken


class NotJudged(Exception):
    pass


def report(o, program, windows):
    """The run as one JSON object: the figures the soak, the benchmark and the
    tables read."""
    own, captioned, w = tally(o, program, windows)
    status = program.status()
    r = {"status": status if status is not None and status >= 0 else -1,
         "signal": program.signal(),
         "core": program.exited >= 0 and os.WCOREDUMP(program.wstatus),
         "stdout": program.output.decode("latin-1"), "windows": len(own), "captioned": len(captioned)}
    if w:
        r.update(created=w.created, mapped=w.mapped, caption=w.captioned, gone=w.gone, width=w.width,
                 height=w.height, wm_name=w.wm_name, net_wm_name=w.net_wm_name, icon_name=w.icon_name,
                 wm_class=w.wm_class, shell=w.shell, icon=f"{w.icon[0]}x{w.icon[1]}" if w.icon else "0x0")
        if w.gone >= 0:
            cpu0, cpu1 = program.cpu_at_caption or {}, program.cpu_last or {}
            r.update(hold=w.gone - w.captioned, caption_stamped=w.caption_stamped, gone_to_exit=program.exited - w.gone,
                     hold_cpu_ms=cpu1.get("total", 0) - cpu0.get("total", 0),
                     hold_cpu_main_thread_ms=cpu1.get("main", 0) - cpu0.get("main", 0),
                     hold_waited_ms=waited(program.cpu_at_caption, program.cpu_last))
            if o.hold:
                r.update(hold_from=w.mapped_early if o.hold_from == "shown" else w.captioned_early,
                         held=w.gone - hold_start(o, w))
    if program.signal_sent >= 0:
        r.update(signal_sent=program.signal_sent)
    r["all"] = [{"created": x.created, "mapped": x.mapped, "caption": x.captioned, "gone": x.gone,
                 "size": f"{x.width}x{x.height}", "name": x.wm_name} for x in own]
    r["others"] = [{"pid": x.pid, "created": x.created, "name": x.wm_name} for x in windows if x not in own]
    usage = program.usage
    r.update(pid=program.pid, t0=program.t0, started=program.start(), exit=program.exited,
             exit_waited_ms=waited(program.cpu_at_start, program.cpu_at_exit),
             user_ms=usage.ru_utime * 1000 if usage else -1, sys_ms=usage.ru_stime * 1000 if usage else -1,
             maxrss_kb=usage.ru_maxrss if usage else -1, major_faults=usage.ru_majflt if usage else -1,
             library=program.library, machine=program.machine, libraries=",".join(sorted(program.libraries)))
    return r


def save_icon(path, w):
    """The window's largest icon as a PAM picture."""
    width, height, argb = w.icon
    with open(path, "wb") as out:
        out.write(f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n".encode())
        out.write(bytes(b for p in argb for b in ((p >> 16) & 255, (p >> 8) & 255, p & 255, (p >> 24) & 255)))


def pixels(png):
    """A picture (ImageMagick reads it): its width, height and a reader of
    the (r, g, b) at (x, y)."""
    ppm = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    w, h = map(int, ppm.split(maxsplit=3)[1:3])  # P6 WIDTH HEIGHT 255, then the pixels
    raw = ppm[len(ppm) - 3 * w * h:]
    return w, h, lambda x, y: raw[3 * (y * w + x):3 * (y * w + x) + 3]


def read_env(path):
    """The NAME=VALUE lines a fixture wrote to PATH, as a dict."""
    with open(path) as lines:
        return dict(line.rstrip("\n").split("=", 1) for line in lines if "=" in line)


def main(argv):
    o = options(argv)
    # Events read the moment they come, however busy the machine: a caption
    # read late would shorten the measured hold. Where real-time scheduling
    # is not allowed the probe runs as it is; the program never inherits it.
    # A probe that takes pictures (on an X desktop with --picture, on every
    # desktop) judges no hold and runs as any process: it decodes and checks
    # them in Python, and at real-time priority that once kept sway
    # (real-time too) from a CPU, and three windows on it stood 3 s past
    # their hold.
    try:
        if not (o.picture or o.desktop):
            os.sched_setscheduler(0, os.SCHED_FIFO | os.SCHED_RESET_ON_FORK, os.sched_param(10))
    except OSError:
        pass
    for path in [*o.absent, *(f[0] for f in o.file), *([o.save_icon] if o.save_icon else [])]:
        if os.path.exists(path):
            os.remove(path)
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    env = dict(os.environ)
    if o.display_file:
        import x11
        watcher = x11.Watcher(o, env)
    elif o.sway_env:
        import sway
        watcher = sway.Watcher(o, env)
    elif o.desktop:
        import desktop
        watcher = desktop.Watcher(o, env, here)
    else:
        die("say where to watch: --display-file, --sway-env or --desktop")
    program = Program(o, env)
    watch(o, program, watcher)
    windows = watcher.windows()
    extra, faults = watcher.finish(program, [w for w in windows if ours(o, program, w)])
    r = report(o, program, windows)
    r.update(extra)
    print(json.dumps(r), flush=True)
    w = tally(o, program, windows)[2]
    if o.save_icon and w and w.icon:
        save_icon(o.save_icon, w)
    try:
        broken = judge(o, program, windows) + faults
    except NotJudged as e:
        print(f"window_probe: not judged: {e}", file=sys.stderr)
        return SKIPPED
    for fault in broken:
        print(f"window_probe: expected {fault}", file=sys.stderr)
    return 1 if broken else 0


def poll(fds, ms):
    """The FDS ready to read within MS ms (rounded up: a wait rounded down to
    0 turns a loop into a busy one until the moment comes)."""
    p = select.poll()
    for fd in fds:
        p.register(fd, select.POLLIN)
    return [fd for fd, _ in p.poll(int(ms) + 1 if ms > int(ms) else int(ms))]


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
