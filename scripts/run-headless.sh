#!/bin/sh
# SPDX-License-Identifier: Zlib
# Runs quorvantel on a private desktop (Xvfb and openbox), for a machine
# without one, takes the checked picture of its window in the middle of the
# hold (the window probe) and says in one line what happened.
#   scripts/run-headless.sh PROGRAM DIR     the picture is DIR/quorvantel.png
set -eu
program=$1
dir=$2
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
rm -f "$dir/quorvantel.png"
echo "make run: no DISPLAY or WAYLAND_DISPLAY here, so quorvantel runs on a private X server (Xvfb, with openbox)"
"$here/tests/fixture.sh" openbox start "$dir/desktop"
trap '"$here/tests/fixture.sh" openbox stop "$dir/desktop"' EXIT

checked=0
"$here/probe/window_probe.py" --display-file "$dir/desktop/display" --picture "$dir/quorvantel.png" \
    --window 800:600 --status 1 -- "$program" >"$dir/report.json" 2>"$dir/probe.log" || checked=$?
status=$("$here/scripts/results.py" get "$dir/report.json" status)
if [ $checked -eq 0 ]; then
    echo "make run: quorvantel showed its 800 x 600 window \"Quorvantel\" and exited with status 1; the picture taken mid-hold, checked, is $dir/quorvantel.png"
elif [ "$status" = 0 ]; then
    echo "make run: SDL could not be initialised (status 0); no picture"
    exit 1
else
    echo "make run: quorvantel exited with status ${status:-unknown}; $(grep window_probe "$dir/probe.log")"
    exit 1
fi
