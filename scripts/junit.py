#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""CTest's JUnit files (ctest --output-junit; the test presets write
build/PRESET/junit.xml), read as data: the one reader of them for the
scripts, which take a run's outcomes and the window probe's reports from
here, never from CTest's console output.

    junit.py summary FILE [PREFIX]  "N passed, N failed, N skipped" (of the
                                    tests whose names start with PREFIX;
                                    nothing where there are none)
    junit.py failed FILE            the failed tests' names, one line
    junit.py report FILE TEST       the probe's report (a JSON object) that
                                    TEST printed, or nothing
    junit.py soak RUN.xml...        what a soak's runs came to (make soak):
                                    which failed, and each timed figure's
                                    worst value against its bound; exits 1
                                    if any run failed

A soak's figures come from the probe's reports: the shortest hold as judged,
the longest after the caption, the slowest start, the slowest failure exit
(as measured, and as judged: less the time the program waited for a CPU),
the most major page faults one took, and how many holds had no server stamp
before them (judged from the program's start instead). The bounds are the
tests' own, named in tests/CMakeLists.txt and tests/windows.cmake; the
figures are grouped by the first part of the test's name (e2e, faults,
memcheck, windows, ...), which shares them."""
import json
import sys
import xml.etree.ElementTree as ET

# CTest's status attribute, as a reader says it.
OUTCOMES = {"run": "passed", "fail": "failed", "notrun": "skipped", "disabled": "skipped"}


def cases(path):
    """Each test case of a JUnit file: (name, outcome, the case's element)."""
    for case in ET.parse(path).getroot().iter("testcase"):
        yield case.get("name"), OUTCOMES.get(case.get("status"), "failed"), case


def reports(case):
    """The window probe's reports in a test case's output."""
    for line in (case.findtext("system-out") or "").splitlines():
        if line.startswith("{") and '"status"' in line:
            try:
                yield json.loads(line)
            except json.JSONDecodeError:
                pass


def soak(paths):
    failed_runs = 0
    failures = {}
    worst = {}  # family -> figure -> (value, test, run)
    unstamped = {}  # family -> how many holds

    def note(family, figure, value, test, run, larger):
        best = worst.setdefault(family, {}).get(figure)
        if best is None or (value > best[0] if larger else value < best[0]):
            worst[family][figure] = (value, test, run)

    for path in paths:
        failed = []
        for name, outcome, case in cases(path):
            if outcome == "failed":
                failed.append(name)
                failures[name] = failures.get(name, 0) + 1
            family = name.split(".")[0]
            for r in reports(case):
                if r.get("held") is not None:
                    note(family, "shortest hold as judged (ms; at least 3000)", r["held"], name, path, False)
                    note(family, "longest hold after the caption (ms)", r["hold"], name, path, True)
                    note(family, "slowest start to the mapping (ms)", r["mapped"], name, path, True)
                    unstamped[family] = unstamped.get(family, 0) + (r.get("hold_from", -1) < 0)
                if r.get("windows") == 0 and r.get("status") == 0 and r.get("started", -1) >= 0:
                    note(family, "slowest failure exit from the program's start (ms)", r["exit"] - r["started"],
                         name, path, True)
                    note(family, "slowest failure exit as judged, less its wait for a CPU (ms)",
                         r["exit"] - r["started"] - r.get("exit_waited_ms", 0), name, path, True)
                    note(family, "most major page faults in a failure exit", r.get("major_faults", 0), name, path,
                         True)
        failed_runs += bool(failed)
        print(f"soak: {path}: {'FAILED: ' + ' '.join(failed) if failed else 'passed'}")

    print()
    print("| tests | figure | worst | where |")
    print("|---|---|---|---|")
    for family in sorted(worst):
        for figure, (value, test, run) in sorted(worst[family].items()):
            print(f"| {family} | {figure} | {value:.1f} | {test} ({run}) |")
        if family in unstamped:
            print(f"| {family} | holds with no server stamp before them | {unstamped[family]} | |")
    for name, count in sorted(failures.items()):
        print(f"soak:   {name} failed in {count} of {len(paths)} runs")
    print(f"soak: {len(paths) - failed_runs} passed, {failed_runs} failed")
    return 1 if failed_runs else 0


def main(what, path, *rest):
    if what == "soak":
        return soak([path, *rest])
    if what == "summary":
        counts = {"passed": 0, "failed": 0, "skipped": 0}
        for name, outcome, _ in cases(path):
            if name.startswith(rest[0] if rest else ""):
                counts[outcome] += 1
        if sum(counts.values()):
            print(f"{counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped")
    elif what == "failed":
        print(" ".join(name for name, outcome, _ in cases(path) if outcome == "failed"))
    elif what == "report":
        for r in (r for name, _, case in cases(path) if name == rest[0] for r in reports(case)):
            print(json.dumps(r))
            break
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]) if len(sys.argv) > 2 else __doc__)
