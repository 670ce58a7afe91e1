// SPDX-License-Identifier: Zlib
// KWin's windows, handed to tests/desktop_probe.py, which loads this script
// each time it looks and owns the service it calls: each window's caption,
// process, class, whether it is an X11 one (Xwayland's), whether KWin holds
// it unresponsive, and where its frame and its content are.
callDBus("org.quorvantel.DesktopProbe", "/", "org.quorvantel.DesktopProbe", "Windows",
    JSON.stringify(workspace.windowList().map(w => {
        const f = w.frameGeometry, c = w.clientGeometry;
        return {
            id: String(w.internalId), title: w.caption, pid: w.pid,
            x11: String(w).startsWith("KWin::X11Window("), wm_class: w.resourceClass,
            app: w.resourceClass, unresponsive: w.unresponsive,
            frame: [f.x, f.y, f.width, f.height], client: [c.x, c.y, c.width, c.height],
        };
    })));
