// SPDX-License-Identifier: Zlib
// KWin's windows, handed to probe/desktop.py as they change: the
// probe loads this script before it starts the program, owns the service
// it calls, and unloads it at the end. Each call is one event: a window
// added, changed (its caption, geometry, class or KWin's unresponsive
// mark) or removed, stamped with KWin's clock when KWin told the script,
// with the window as KWin has it then: caption, process, class, whether
// it is an X11 one (Xwayland's), whether KWin holds it unresponsive, and
// where its frame and its content are. The first call says the script
// listens.
const SERVICE = "org.quorvantel.DesktopProbe";

function call(event) {
    callDBus(SERVICE, "/", SERVICE, "Event", JSON.stringify(event));
}

function send(event, w) {
    const f = w.frameGeometry, c = w.clientGeometry;
    call({
        event: event, t: Date.now(), id: String(w.internalId), title: w.caption, pid: w.pid,
        x11: String(w).startsWith("KWin::X11Window("), wm_class: w.resourceClass,
        app: w.resourceClass, unresponsive: w.unresponsive,
        frame: [f.x, f.y, f.width, f.height], client: [c.x, c.y, c.width, c.height],
    });
}

workspace.windowAdded.connect(w => {
    send("added", w);
    for (const signal of [w.captionChanged, w.frameGeometryChanged, w.windowClassChanged, w.unresponsiveChanged]) {
        if (signal) {
            signal.connect(() => send("changed", w));
        }
    }
});
workspace.windowRemoved.connect(w => send("removed", w));
call({event: "ready", t: Date.now()});
