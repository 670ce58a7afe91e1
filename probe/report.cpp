// SPDX-License-Identifier: Zlib
#include "report.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "common.h"

namespace probe {

// Prints one JSON object on a single line: the run's status, the judged window's moments and
// names, every window split into the program's and other clients', then timings, resource use and
// the SDL libraries seen.
void report(const Options& o, const Run& r, const WindowLog& windows)
{
    const Windows t = tally(o, r, windows);
    // A program killed by a signal reports status -1; one that exited on its own reports signal 0.
    const int status = WIFEXITED(r.wstatus) ? WEXITSTATUS(r.wstatus) : -1;
    const int signal = WIFSIGNALED(r.wstatus) ? WTERMSIG(r.wstatus) : 0;
    std::printf(R"({"status":%d,"signal":%d,"core":%s,"stdout":%s,"windows":%d,"captioned":%d)", status, signal,
                WCOREDUMP(r.wstatus) ? "true" : "false", json(r.output).c_str(), t.own, t.captioned);
    if (t.shown != nullptr) {
        std::printf(R"(,"created":%.1f,"mapped":%.1f,"caption":%.1f,"gone":%.1f,"width":%d,"height":%d)",
                    t.shown->created, t.shown->mapped, t.shown->captioned, t.shown->gone, t.shown->width,
                    t.shown->height);
        // The icon's size comes from its first two longs, width then height, so a window without
        // an icon prints "0x0".
        std::printf(R"(,"wm_name":%s,"net_wm_name":%s,"icon_name":%s,"wm_class":%s,"icon":"%lux%lu")",
                    json(t.shown->wm_name).c_str(), json(t.shown->net_wm_name).c_str(),
                    json(t.shown->icon_name).c_str(), json(t.shown->wm_class).c_str(),
                    t.shown->icon.empty() ? 0 : t.shown->icon[0], t.shown->icon.empty() ? 0 : t.shown->icon[1]);
        if (t.shown->gone >= 0) {  // unknown when the server died first
            // hold is the time from the caption to the window's removal: captioned at 120.0 and
            // gone at 3120.0 gives 3000.0; the CPU figures are the same span's differences between
            // cpu_last and cpu_at_caption.
            std::printf(R"(,"hold":%.1f,"caption_stamped":%s,"gone_to_exit":%.1f)"
                        R"(,"hold_cpu_ms":%.2f,"hold_cpu_main_thread_ms":%.2f,"hold_waited_ms":%.2f)",
                        t.shown->gone - t.shown->captioned, t.shown->caption_stamped ? "true" : "false",
                        r.exited - t.shown->gone, r.cpu_last.total - r.cpu_at_caption.total,
                        r.cpu_last.main_thread - r.cpu_at_caption.main_thread, hold_waited(r));
            if (o.hold) {  // the server is asked for stamps only then
                // held runs from hold_start, which is never after the caption or the mapping, so
                // it is at least as long as the span from that moment to gone.
                const double from = o.hold_from_shown ? t.shown->mapped_early : t.shown->captioned_early;
                std::printf(R"(,"hold_from":%.1f,"held":%.1f)", from, t.shown->gone - hold_start(o, *t.shown));
            }
        }
    }
    if (r.signal_sent >= 0) {
        std::printf(R"(,"signal_sent":%.1f,"signal_state":%s)", r.signal_sent, r.signal_state.c_str());
    }
    std::printf(R"(,"all":[)");
    const char* sep = "";
    // WindowLog is a multimap, so an id the server handed on to another window appears once for
    // each window it named.
    for (const auto& [id, w] : windows) {
        if (ours(o, r, w)) {
            std::printf(R"(%s{"created":%.1f,"mapped":%.1f,"caption":%.1f,"gone":%.1f,"size":"%dx%d","name":%s})", sep,
                        w.created, w.mapped, w.captioned, w.gone, w.width, w.height, json(w.wm_name).c_str());
            sep = ",";
        }
    }
    // Other clients' windows, by their _NET_WM_PID (0: none), to tell a
    // window missed from one taken for another's.
    std::printf(R"(],"others":[)");
    sep = "";
    for (const auto& [id, w] : windows) {
        if (!ours(o, r, w)) {
            std::printf(R"(%s{"id":%lu,"pid":%ld,"created":%.1f,"name":%s})", sep, id, w.pid, w.created,
                        json(w.wm_name).c_str());
            sep = ",";
        }
    }
    // t0 is the absolute start on CLOCK_MONOTONIC, in ms; every other moment printed is counted
    // from it.
    std::printf(R"(],"pid":%d,"t0":%.3f,"started":%.1f,"exit":%.1f,"exit_waited_ms":%.2f)", r.pid, r.t0,
                program_start(o, r), r.exited, exit_waited(r));
    std::printf(R"(,"user_ms":%.1f,"sys_ms":%.1f,"maxrss_kb":%ld,"major_faults":%ld)", ms(r.usage.ru_utime),
                ms(r.usage.ru_stime), r.usage.ru_maxrss, r.usage.ru_majflt);
    std::printf(R"(,"library":%s,"machine":%s,"libraries":%s})"
                "\n",
                json(r.stack.library).c_str(), json(r.stack.machine).c_str(),
                json(Stack::names(r.stack.libraries)).c_str());
    std::fflush(stdout);
}

// Writes the judged window's largest icon as a PAM (P7) image with four 8-bit channels; it writes
// nothing without --save-icon, a judged window or an icon.
void save_icon(const Options& o, const Run& r, const WindowLog& windows)
{
    const Windows t = tally(o, r, windows);
    if (o.save_icon.empty() || t.shown == nullptr || t.shown->icon.empty()) {
        return;
    }
    const auto& icon = t.shown->icon;
    std::ofstream out(o.save_icon, std::ios::binary);
    out << "P7\nWIDTH " << icon[0] << "\nHEIGHT " << icon[1] << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (size_t i = 2; i < icon.size(); ++i) {
        const unsigned long argb = icon[i];
        // Each pixel is ARGB in one long; these shifts emit red, green, blue, then alpha, the
        // order RGB_ALPHA wants, so 0x80FF0000 becomes FF 00 00 80.
        for (const int shift : {16, 8, 0, 24}) {
            out.put(static_cast<char>((argb >> shift) & 0xff));
        }
    }
}

}  // namespace probe
