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

GNOME Shell answers in unsafe mode: its window list by org.gnome.Shell.Eval,
its pictures by org.gnome.Shell.Screenshot. KWin lists windows by its
windows runner (org.kde.krunner1, the query "window" matching them all) and
describes each by org.kde.KWin.getWindowInfo: its frame, not its content,
so the content is the frame below the bar, whose height the picture shows
(the rows at the frame's top unlike the content's colour; the program never
draws, so its content is one colour); an X11 window is one with a client
machine. Its pictures are the Xvfb's that shows KWin's output.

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
import re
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

WIDTH, HEIGHT = 800, 600
BARS = ("none", "empty", "titled")  # what a title bar may show, least first


def gvariant(text):
    """A D-Bus reply as gdbus prints it (GVariant's text form), as Python
    values: outside its strings, variants' brackets and type names dropped,
    true and false as Python's."""
    parts = re.split(r"""('(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*")""", text.strip())
    for i in range(0, len(parts), 2):
        part = re.sub(r"[<>]|@\S+ |\b(?:u?int(?:16|32|64)|byte|double|objectpath|signature|handle) ", "", parts[i])
        parts[i] = re.sub(r"\btrue\b", "True", re.sub(r"\bfalse\b", "False", part))
    return ast.literal_eval("".join(parts))


def call(env, dest, path, method, *args):
    """A method of the desktop's, by gdbus; its answer as Python values."""
    done = subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                           "--method", method, *args], env=env, capture_output=True, text=True)
    if done.returncode:
        raise RuntimeError(f"{method}: {done.stderr.strip()}")
    return gvariant(done.stdout)


class Gnome:
    # The program's windows, as the shell knows them.
    WINDOWS = """global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() == %d).map(w => {
        const f = w.get_frame_rect(), c = w.frame_rect_to_client_rect(f);
        const app = imports.gi.Shell.WindowTracker.get_default().get_window_app(w);
        return {id: w.get_id(), title: w.get_title() || '', x11: w.get_client_type() == 1,
                wm_class: w.get_wm_class() || '', app: app ? app.get_id() : '',
                frame: [f.x, f.y, f.width, f.height], client: [c.x, c.y, c.width, c.height]};
    })"""

    def __init__(self, env, folder):
        self.env = env
        # The shell writes its pictures in the fixture's folder: it has a
        # /tmp of its own.
        self.shot = os.path.join(folder, "pictures", f"{os.getpid()}.png")

    def windows(self, pid):
        ok, value = call(self.env, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval",
                         self.WINDOWS % pid)
        if not ok:
            raise RuntimeError(f"Eval: {value}")
        return json.loads(value)

    def picture(self, window):
        """A picture of the screen (its file and its pixels()), and the
        window in it as it is now (None where it has gone meanwhile)."""
        if not call(self.env, "org.gnome.Shell", "/org/gnome/Shell/Screenshot",
                    "org.gnome.Shell.Screenshot.Screenshot", "false", "false", self.shot)[0]:
            return None, None, None
        now = [w for w in self.windows(window["pid"]) if w["id"] == window["id"]]
        if not now:
            return None, None, None
        return self.shot, pixels(self.shot), now[0]


class KWin:
    def __init__(self, env, folder):
        self.env = env
        self.shot = os.path.join(folder, f"picture-{os.getpid()}.png")
        self.bars = {}  # window id -> its bar's height, once a picture showed it

    def windows(self, pid):
        listed = []
        for match in call(self.env, "org.kde.KWin", "/WindowsRunner", "org.kde.krunner1.Match", "window")[0]:
            uuid = match[0].split("_", 1)[1]
            try:
                info = call(self.env, "org.kde.KWin", "/KWin", "org.kde.KWin.getWindowInfo", uuid)[0]
            except RuntimeError:
                continue  # gone since it was listed
            if info.get("pid") != pid:
                continue
            x, y, w, h = frame = [round(info[k]) for k in ("x", "y", "width", "height")]
            bar = self.bars.get(uuid, 0)
            listed.append({"id": uuid, "title": info["caption"], "x11": info["clientMachine"] != "",
                           "wm_class": info["resourceClass"], "app": info["resourceClass"], "frame": frame,
                           "client": [x, y + bar, w, h - bar]})
        return listed

    def picture(self, window):
        subprocess.run(["import", "-display", self.env["SCREEN"], "-window", "root", self.shot], check=True)
        now = [w for w in self.windows(window["pid"]) if w["id"] == window["id"]]
        if not now:
            return None, None, None
        # The content: the frame below the rows at its top that are unlike
        # the content's colour (its bottom row's).
        x, y, w, h = now[0]["frame"]
        image = width, height, at = pixels(self.shot)
        if not (0 <= x and x + w <= width and 0 <= y and y + h <= height):
            return None, None, None
        column = x + w // 8
        content = at(column, y + h - 1)
        self.bars[window["id"]] = bar = next((j for j in range(h) if at(column, y + j) == content), h)
        now[0]["client"] = [x, y + bar, w, h - bar]
        return self.shot, image, now[0]


DESKTOPS = {"gnome": Gnome, "kwin": KWin}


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
    desktop = DESKTOPS[args.desktop](env, os.path.dirname(os.path.abspath(args.desktop_env)))

    program = Program(command, env)
    seen = {}  # window id -> what was seen of it
    bar, text, taken, polls, asked = None, 0, 0, 0, 0.0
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
            shot, image, now = desktop.picture(up[0])
            if now:  # the window was still where it was listed
                taken += 1
                up[0]["client"] = now["client"]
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
                      "polls": polls, "titles": titles, "apps": apps}))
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
