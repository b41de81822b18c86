// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up on the test desktop: from starting the process to its main window
// being on screen (mapped and viewable), for the program, for a minimal Qt 6
// Widgets window, and for the main window's widgets alone, interleaved so
// that all three see the same machine.
#include <signal.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Proc.h"

namespace {

constexpr int kPairs = 10;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr),
        &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Whether a viewable top-level window of process `pid` is on screen. The
// window manager lists the windows it manages on the root window.
bool WindowOnScreen(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList, xcb_atom_t wmPid,
                    qint64 pid) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> list(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1024), nullptr),
        &std::free);
    if (!list)
        return false;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int n = xcb_get_property_value_length(list.get()) / 4;
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> p(
            xcb_get_property_reply(
                c, xcb_get_property(c, 0, windows[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr),
            &std::free);
        if (!p || xcb_get_property_value_length(p.get()) != 4 ||
            *static_cast<const uint32_t*>(xcb_get_property_value(p.get())) != uint32_t(pid))
            continue;
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, windows[i]), nullptr),
            &std::free);
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE)
            return true;
    }
    return false;
}

class Screen {
public:
    Screen() {
        c_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        clientList_ = Atom(c_, "_NET_CLIENT_LIST");
        wmPid_ = Atom(c_, "_NET_WM_PID");
    }
    ~Screen() { xcb_disconnect(c_); }
    bool ok() const { return c_ && !xcb_connection_has_error(c_); }

    // Milliseconds from the start of `program` to its window on screen; -1 if none in 20 s.
    double TimeToWindow(const QString& program, const QString& configHome) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer t;
        t.start();
        p.start(program, {});
        double ms = -1;
        if (p.waitForStarted(5000)) {
            while (t.elapsed() < 20000 && p.state() == QProcess::Running) {
                if (WindowOnScreen(c_, root_, clientList_, wmPid_, p.processId())) {
                    ms = double(t.nsecsElapsed()) / 1e6;
                    break;
                }
                QThread::usleep(500);
            }
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(5000))
            p.kill();
        p.waitForFinished(2000);
        return ms;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t clientList_ = 0;
    xcb_atom_t wmPid_ = 0;
};

void Report(const char* what, const std::vector<double>& v) {
    if (v.empty()) {
        qInfo("%s: no start measured", what);
        return;
    }
    qInfo("%s: median %.0f ms, min %.0f ms, max %.0f ms (%zu starts)", what, Median(v),
          *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    Screen screen;
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !screen.ok()) {
        qWarning("needs the test desktop (scripts/bench starts it)");
        return 0;
    }
    std::vector<double> ours, minimal, alone, ratios, aloneRatios;
    for (int i = 0; i < kPairs; ++i) {
        // A first start each time: no settings yet, so every start reads and
        // writes the same.
        QTemporaryDir config;
        const double a = screen.TimeToWindow(QStringLiteral(VOXA_PROGRAM), config.path());
        const double b = screen.TimeToWindow(QStringLiteral(VOXA_MINIMAL), config.path());
        const double c = screen.TimeToWindow(QStringLiteral(VOXA_ALONE), config.path());
        qInfo("pair %2d: program %.0f ms, minimal Qt window %.0f ms, its widgets alone %.0f ms",
              i + 1, a, b, c);
        if (a >= 0)
            ours.push_back(a);
        if (b >= 0)
            minimal.push_back(b);
        if (c >= 0)
            alone.push_back(c);
        if (a >= 0 && b > 0)
            ratios.push_back(a / b);
        if (c >= 0 && b > 0)
            aloneRatios.push_back(c / b);
    }
    Report("main window on screen", ours);
    Report("minimal Qt 6 Widgets window on screen", minimal);
    Report("the main window's widgets alone on screen", alone);
    if (!ratios.empty())
        qInfo("ratio program / minimal: median %.2f (aim: 1.3 or less), median of medians %.2f",
              Median(ratios), Median(ours) / Median(minimal));
    // How far the aim is within reach: the same widgets with nothing of the
    // program's behind them.
    if (!aloneRatios.empty())
        qInfo("ratio widgets alone / minimal: median %.2f, median of medians %.2f",
              Median(aloneRatios), Median(alone) / Median(minimal));
    return 0;
}
