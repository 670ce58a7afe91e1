// SPDX-License-Identifier: Zlib
// GNOME Shell's windows, handed to probe/desktop.py as they change:
// the probe has the shell evaluate this (org.gnome.Shell.Eval) before it
// starts the program, and owns the service it calls. Each call is one
// event: a window added, changed (its title, class, size or place, or the
// app the shell matched to it) or removed, stamped with the shell's
// monotonic clock when the shell told this, with the window as the shell
// has it then: title, process, X11 or Wayland, class, app, and where its
// frame and its content are. What an earlier evaluation connected is
// disconnected first; globalThis.quorvantelProbeStop() disconnects it all.
(() => {
    const {Gio, GLib, Shell} = imports.gi;
    const SERVICE = "org.quorvantel.DesktopProbe";
    globalThis.quorvantelProbeStop?.();
    const connected = [];
    const listen = (object, signal, handler) => connected.push([object, object.connect(signal, handler)]);
    const tracker = Shell.WindowTracker.get_default();
    const send = (event, w) => {
        const f = w.get_frame_rect(), c = w.frame_rect_to_client_rect(f);
        const app = tracker.get_window_app(w);
        Gio.DBus.session.call(SERVICE, "/", SERVICE, "Event", new GLib.Variant("(s)", [JSON.stringify({
            event: event, t: GLib.get_monotonic_time() / 1000, id: w.get_id(), title: w.get_title() || "",
            pid: w.get_pid(), x11: w.get_client_type() === 1, wm_class: w.get_wm_class() || "",
            app: app ? app.get_id() : "", frame: [f.x, f.y, f.width, f.height], client: [c.x, c.y, c.width, c.height],
        })]), null, Gio.DBusCallFlags.NO_AUTO_START, -1, null, null);
    };
    // A window is removed as it starts to go: what changes while the shell
    // takes it apart (its frame, its app) is not the window's.
    const windows = new Set();
    const changed = w => windows.has(w) && send("changed", w);
    listen(global.display, "window-created", (display, w) => {
        windows.add(w);
        send("added", w);
        for (const signal of ["notify::title", "notify::wm-class", "size-changed", "position-changed"]) {
            listen(w, signal, () => changed(w));
        }
        listen(w, "unmanaging", () => {
            windows.delete(w);
            send("removed", w);
        });
    });
    listen(tracker, "tracked-windows-changed", () => windows.forEach(changed));
    globalThis.quorvantelProbeStop = () => {
        connected.forEach(([object, id]) => {
            try {
                object.disconnect(id);
            } catch (e) {
                // A window already gone took its handlers with it.
            }
        });
        delete globalThis.quorvantelProbeStop;
    };
    return "listening";
})()
