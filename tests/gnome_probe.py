#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Run a program on a GNOME Shell, follow its windows in the shell's own
window list, judge the title bar in the shell's own pictures, and have the
window probe judge the rest.

    gnome_probe.py --shell-env F --judge PROBE --picture PNG --title-bar titled|empty|none
                   --app ID [--caption T] [--timeout MS] [expectations] -- PROGRAM [ARGS...]

F is the env file tests/gnome-shell.sh writes; the program gets both of the
shell's displays, Wayland and Xwayland, as a GNOME session offers them.
Every 100 ms this asks the shell (org.gnome.Shell.Eval) for the program's
windows: title, whether Wayland or X11, class (a Wayland window's app id),
the app GNOME matched to it (ID expected: the desktop entry's), and where
its frame and its content are. While the window is up it takes pictures of
the screen (org.gnome.Shell.Screenshot) and keeps in PNG the one whose bar
shows most. The title bar is the strip above the 800 x 600 content: "none"
where there is none, "titled" where its middle half holds text (30 pixels or
more that stand out from the bar's own colour by more than 60 of 255), else
"empty". Mutter's frame with "Quorvantel" has 441 such pixels, libdecor's
bars without a title 0. Where a title is expected, the pictures start when
the shell knows the title T (default "Quorvantel") and stop at the first
that shows it; else they go on through the hold, so that a title drawn late
is not missed.

The run is written down as a timeline (probe/timeline.h) for PROBE, the
window probe, with the expectations. A window's appearance and end are known
only to the poll, 100 ms apart: too coarse to judge a 3000 ms hold by, so no
hold is judged here. Prints the probe's JSON line, then one of this one's
own: the title bar, the pictures, the titles and apps seen. Exits 1 where
either finds a fault.
"""

import argparse
import ast
import json
import os
import subprocess
import sys
import time

# What the window on sway and on a private desktop is read with, imported
# without leaving compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from screenshot import pixels  # noqa: E402
from wayland_probe import Program, arguments, read_env  # noqa: E402

WIDTH, HEIGHT = 800, 600
BARS = ("none", "empty", "titled")  # what a title bar may show, least first
# The program's windows, as the shell knows them.
WINDOWS = """global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() == %d).map(w => {
    const f = w.get_frame_rect(), c = w.frame_rect_to_client_rect(f), b = w.get_buffer_rect();
    const app = imports.gi.Shell.WindowTracker.get_default().get_window_app(w);
    return {id: w.get_id(), title: w.get_title() || '', x11: w.get_client_type() == 1,
            wm_class: w.get_wm_class() || '', app: app ? app.get_id() : '',
            frame: [f.x, f.y, f.width, f.height], client: [c.x, c.y, c.width, c.height],
            buffer: [b.x, b.y, b.width, b.height]};
})"""


def shell_call(env, method, *args, interface="org.gnome.Shell", path="/org/gnome/Shell"):
    """A method of the shell's, by gdbus; its answer as Python values."""
    done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", path,
                           "--method", f"{interface}.{method}", *args], env=env, capture_output=True, text=True)
    if done.returncode:
        raise RuntimeError(f"{method}: {done.stderr.strip()}")
    # GVariant's text: (true, 'text') reads as Python once true is True.
    text = done.stdout.strip()
    return ast.literal_eval(text.replace("(true,", "(True,", 1).replace("(false,", "(False,", 1))


def windows(env, pid):
    ok, value = shell_call(env, "Eval", WINDOWS % pid)
    if not ok:
        raise RuntimeError(f"Eval: {value}")
    return json.loads(value)


def title_bar(png, w):
    """What the bar above the window's content shows: none, empty or titled,
    and how many pixels of text its middle half has."""
    cx, cy, cw, ch = w["client"]
    fx, fy, fw, fh = w["frame"]
    bar = cy - fy
    if bar < 10:
        return "none", 0
    width, height, at = pixels(png)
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
    parser.add_argument("--shell-env", required=True)
    parser.add_argument("--picture", required=True)
    parser.add_argument("--title-bar", required=True, choices=BARS)
    parser.add_argument("--app", required=True)
    args, expectations, command = arguments(parser)

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
    env.update(read_env(args.shell_env))
    # The shell writes its pictures in the fixture's folder: it has a /tmp
    # of its own.
    shot = os.path.join(os.path.dirname(os.path.abspath(args.shell_env)), "pictures", f"{os.getpid()}.png")

    program = Program(command, env)
    seen = {}  # window id -> what was seen of it
    bar, text, taken, polls, asked = None, 0, 0, 0, 0.0
    while True:
        # A window is there no later than the answer that lists it, and was
        # not before the poll that missed it was sent; it has gone no later
        # than the answer that misses it, and not before the poll that last
        # listed it was sent (the timeline's _early moments).
        before, asked = asked, program.since()
        listed = windows(env, program.pid)
        t, polls = program.since(), polls + 1
        for w in listed:
            s = seen.setdefault(w["id"], {"created": t, "mapped_early": before, "captioned": -1,
                                          "captioned_early": -1, "gone": -1, "gone_early": -1})
            s.update(w, listed=asked)
            if s["captioned"] < 0 and w["title"] == args.caption:
                s["captioned"], s["captioned_early"] = t, before
        for s in seen.values():
            if s["gone"] < 0 and s["listed"] != asked:
                s["gone"], s["gone_early"] = t, s["listed"]
        if not program.watched(seen.values(), args.timeout):
            break
        # Pictures while the window is up: where a title is expected, from
        # when the shell knows it until one shows it (mutter draws it a
        # moment later); else all through the hold, and the bar is the most
        # that any showed, so that a title that comes late is not missed.
        up = [s for s in seen.values() if s["gone"] < 0 and s["client"][2:] == [WIDTH, HEIGHT]]
        wanted = bar != "titled" and (args.title_bar != "titled" or (up and up[0]["captioned"] >= 0))
        if up and wanted and shell_call(env, "Screenshot", "false", "false", shot,
                                        interface="org.gnome.Shell.Screenshot",
                                        path="/org/gnome/Shell/Screenshot")[0]:
            now = [w for w in windows(env, program.pid) if w["id"] == up[0]["id"]]
            if now:  # the window was still where it was listed
                taken += 1
                seen_bar, seen_text = title_bar(shot, now[0])
                if bar is None or BARS.index(seen_bar) >= BARS.index(bar):
                    bar, text = seen_bar, seen_text
                    os.replace(shot, args.picture)
        time.sleep(0.1)
    for s in seen.values():
        s.update(width=s["client"][2], height=s["client"][3], shell="xwayland" if s["x11"] else "xdg_shell",
                 wm_name=s["title"])
    judged = program.judged(args.judge, args.caption, expectations, seen)
    apps = sorted({s["app"] for s in seen.values()})
    print(json.dumps({"title_bar": bar or "no picture", "title_bar_text_px": text, "pictures": taken,
                      "polls": polls, "titles": sorted({s["title"] for s in seen.values()}), "apps": apps}))
    faults = []
    if bar != args.title_bar:
        faults.append(f"the title bar {args.title_bar}, got {bar or 'no picture'}")
    if apps != [args.app]:
        faults.append(f"the app {args.app}, got {apps}")
    for fault in faults:
        print(f"gnome_probe: expected {fault}", file=sys.stderr)
    sys.exit(judged or int(bool(faults)))


if __name__ == "__main__":
    main()
