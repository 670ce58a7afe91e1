#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""CTest's JUnit files (ctest --output-junit; the test presets write
build/PRESET/junit.xml), read as data: the one reader of them for the
scripts, which take a run's outcomes and the window probe's reports from
here, never from CTest's console output.

    junit.py summary FILE [PREFIX]   "N passed, N failed, N skipped" (of the
                                     tests whose names start with PREFIX)
    junit.py outcome FILE TEST       passed, failed, skipped, or "not run"
                                     where FILE has no such test
    junit.py report FILE TEST        the probe's report (a JSON object) that
                                     TEST printed, or nothing"""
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


def main(argv):
    if len(argv) < 2 or argv[0] not in ("summary", "outcome", "report"):
        sys.exit(__doc__)
    what, path, arg = argv[0], argv[1], (argv[2] if len(argv) > 2 else "")
    if what == "summary":
        counts = {"passed": 0, "failed": 0, "skipped": 0}
        for name, outcome, _ in cases(path):
            if name.startswith(arg):
                counts[outcome] += 1
        print(f"{counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped")
        return
    for name, outcome, case in cases(path):
        if name == arg:
            if what == "outcome":
                print(outcome)
            else:
                for r in reports(case):
                    print(json.dumps(r))
                    break
            return
    if what == "outcome":
        print("not run")


if __name__ == "__main__":
    main(sys.argv[1:])
