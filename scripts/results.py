#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""The one reader of the tests' results: CTest's JUnit files (the test
presets write build/PRESET/junit.xml), the window probe's reports (one JSON
object a run, in a case's output or in autopkgtest's window-stdout) and
autopkgtest's summary files. It turns them into outcomes, figures and
Markdown tables; the scripts never read a runner's console text.

    results.py failed JUNIT              the failed tests' names, on one line
    results.py soak JUNIT...             which of a soak's runs failed, and each
                                         timed figure's worst value; exits 1 if
                                         any run failed
    results.py row FILE KEY=VALUE...     writes one row of facts (JSON) to FILE
    results.py table debian|arch ROW...  the table of make test-debian or make
                                         test-arch from their rows, then
                                         "N passed, N failed"; exits 1 if any failed
    results.py get FILE KEY              KEY of the JSON object in FILE
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

# CTest's status attribute, as a reader says it.
OUTCOMES = {"run": "passed", "fail": "failed", "notrun": "skipped", "disabled": "skipped"}


def cases(path):
    """Each test case of a JUnit file: (name, outcome, its output); none
    where the file is missing (its run did not get as far)."""
    if not path or not os.path.exists(path):
        return
    for case in ET.parse(path).getroot().iter("testcase"):
        yield case.get("name"), OUTCOMES.get(case.get("status"), "failed"), case.findtext("system-out") or ""


def reports(text):
    """The window probe's reports in a run's output."""
    for line in text.splitlines():
        if line.startswith("{") and '"status"' in line:
            try:
                yield json.loads(line)
            except json.JSONDecodeError:
                pass


def counts(path, prefix=""):
    """How many of the cases (whose names start with PREFIX) passed, failed
    and were skipped."""
    n = {"passed": 0, "failed": 0, "skipped": 0}
    for name, outcome, _ in cases(path):
        if name.startswith(prefix):
            n[outcome] += 1
    return n


def said(n):
    return f"{n['passed']} passed, {n['failed']} failed, {n['skipped']} skipped" if sum(n.values()) else "none"


def report(path, test):
    """The probe's report that TEST printed, {} where there is none."""
    return next((r for name, _, out in cases(path) if name == test for r in reports(out)), {})


def autopkgtest(folder):
    """autopkgtest's summary in FOLDER: its tests' outcomes, and the report
    its window test printed."""
    try:
        lines = open(os.path.join(folder, "summary")).read().split("\n")
    except OSError:
        return None, {}
    outcomes = [line.split()[1] for line in lines if len(line.split()) > 1]
    try:
        window = next(reports(open(os.path.join(folder, "window-stdout")).read()), {})
    except OSError:
        window = {}
    return outcomes, window


def pkgtests(outcomes):
    if outcomes is None:
        return "did not run"
    return f"{outcomes.count('PASS')} PASS, {len(outcomes) - outcomes.count('PASS')} FAIL"


def figure(r, key):
    value = r.get(key)
    return "" if value is None else f"{value:.1f}" if isinstance(value, float) else str(value)


def stacks(path):
    """What configure found of the SDL stacks (sdl-stacks.tsv): "NAME: what"."""
    try:
        return "; ".join(": ".join(line.split("\t")[0:3:2]) for line in open(path).read().splitlines())
    except OSError:
        return ""


def debian_row(f):
    tests = counts(f.get("junit"))
    outcomes, window = autopkgtest(f.get("autopkgtest", ""))
    ok = (tests["passed"] > 0 and tests["failed"] == 0 and f.get("runs") == "ok, ok" and f.get("picture") == "yes"
          and outcomes is not None and set(outcomes) == {"PASS"} and f.get("piuparts") == "ok")
    cells = [f["release"], stacks(f.get("stacks", "")), said(tests), f"{f.get('took', '?')} s",
             f.get("runs", "") + ("" if f.get("picture") == "yes" else " (no picture)"),
             *(said(counts(f.get("junit"), p)) for p in ("wayland.", "gnome.", "kwin.")),
             pkgtests(outcomes), f.get("piuparts", ""), figure(window, "caption"), figure(window, "hold"),
             figure(window, "gone_to_exit")]
    return cells, ok


def arch_row(f):
    arch = f["arch"]
    tests = counts(f.get("junit"), arch + ".")
    stack = (open(f["stacks"]).read().split("\t")[0] if os.path.exists(f.get("stacks", "")) else "?")
    completed = report(f.get("junit"), f"{arch}.{stack}.completed")
    outcomes, window = autopkgtest(f.get("autopkgtest", ""))
    ok = (tests["passed"] > 0 and tests["failed"] == 0 and f.get("built") != "FAILED"
          and outcomes is not None and set(outcomes) == {"PASS"})
    cells = [arch, f["release"], stack, f.get("built", ""), f.get("runner", "not run"), said(tests),
             figure(completed, "caption"), figure(completed, "hold"), figure(completed, "status"),
             pkgtests(outcomes), figure(window, "caption"), figure(window, "hold")]
    return cells, ok


TABLES = {
    "debian": (debian_row, ["release", "SDL 1.2 stacks", "make test", "make test wall time",
                            "make run (xvfb-run, no display)", "Wayland tests", "GNOME tests", "KWin tests",
                            "autopkgtest", "piuparts", "installed: start → caption (ms)", "hold (ms)",
                            "gone → exit (ms)"]),
    "arch": (arch_row, ["architecture", "release", "SDL 1.2", "built and packaged", "ran on Xvfb with",
                        "its tests", "start → caption (ms)", "hold (ms)", "status", "autopkgtest in its own testbed",
                        "installed: start → caption (ms)", "hold (ms)"]),
}


def markdown(heading, rows):
    """The one Markdown table printer."""
    lines = ["| " + " | ".join(heading) + " |", "|" + "---|" * len(heading)]
    return "\n".join(lines + ["| " + " | ".join(str(c) for c in row) + " |" for row in rows])


def table(kind, paths):
    make, heading = TABLES[kind]
    rows, passed = [], 0
    for path in paths:
        cells, ok = make(json.load(open(path)))
        rows.append(cells + ["ok" if ok else "FAILED"])
        passed += ok
    print()
    print(markdown(heading + ["result"], rows))
    print()
    print(f"test-{kind}: {passed} passed, {len(rows) - passed} failed")
    return 0 if rows and passed == len(rows) else 1


def soak(paths):
    """Each timed figure's worst value over a soak's runs, from the probe's
    reports, grouped by the first part of a test's name (e2e, faults,
    memcheck, windows, ...), which shares its bounds."""
    failed_runs, failures, worst = 0, {}, {}

    def note(family, figure, value, test, larger=True):
        best = worst.setdefault(family, {}).get(figure)
        if best is None or (value > best[0] if larger else value < best[0]):
            worst[family][figure] = (value, test)

    for path in paths:
        failed = []
        for name, outcome, out in cases(path):
            if outcome == "failed":
                failed.append(name)
                failures[name] = failures.get(name, 0) + 1
            family = name.split(".")[0]
            for r in reports(out):
                if r.get("held") is not None:
                    note(family, "shortest hold as judged (ms; at least 3000)", r["held"], name, False)
                    note(family, "longest hold after the caption (ms)", r["hold"], name)
                if r.get("windows") == 0 and r.get("status") == 0 and r.get("started", -1) >= 0:
                    note(family, "slowest failure exit as judged, less its wait for a CPU (ms)",
                         r["exit"] - r["started"] - r.get("exit_waited_ms", 0), name)
        failed_runs += bool(failed)
        print(f"soak: {path}: {'FAILED: ' + ' '.join(failed) if failed else 'passed'}")
    print()
    print(markdown(["tests", "figure", "worst", "where"],
                   [[family, figure, f"{value:.1f}", test] for family in sorted(worst)
                    for figure, (value, test) in sorted(worst[family].items())]))
    for name, count in sorted(failures.items()):
        print(f"soak:   {name} failed in {count} of {len(paths)} runs")
    print(f"soak: {len(paths) - failed_runs} passed, {failed_runs} failed")
    return 1 if failed_runs else 0


def main(what, *args):
    if what == "failed":
        print(" ".join(name for name, outcome, _ in cases(args[0]) if outcome == "failed"))
    elif what == "soak":
        return soak(args)
    elif what == "row":
        with open(args[0], "w") as out:
            json.dump(dict(a.split("=", 1) for a in args[1:]), out)
    elif what == "table":
        return table(args[0], args[1:])
    elif what == "get":
        value = json.load(open(args[0])).get(args[1]) if os.path.exists(args[0]) else None
        print("" if value is None else value)
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]) if len(sys.argv) > 2 else __doc__)
