// How soon the built program's window answers the window manager's ping
// (_NET_WM_PING) on the test desktop: idle, while a clipboard owner that never
// answers is being read, while ten of them come in a row 0.5 s apart, and
// during a flood of 5,000 copies 2 ms apart. Median and worst of 10 pings each.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "Desktop.h"
#include "Proc.h"
#include "WindowPing.h"

namespace {

constexpr int kPings = 10;
constexpr int kNoAnswer = 60000;  // ms after which a ping counts as never answered

// Pings once and waits for the answer; ms, or kNoAnswer.
double Ask(WindowPing& ping) {
    ping.send();
    const double ms = ping.wait(kNoAnswer);
    return ms < 0 ? kNoAnswer : ms;
}

// Lets the program's event loop and ours run for `ms`.
void Pause(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void Report(const char* when, const std::vector<double>& ms) {
    std::printf("  %-44s median %7.1f ms, worst %7.1f ms (%zu pings)\n", when, Median(ms),
                ms.empty() ? -1.0 : *std::max_element(ms.begin(), ms.end()), ms.size());
    std::fflush(stdout);
}

// On a beat of `everyMs`: `tick(beat)` for the first `ticks` beats, and a
// ping on every beat where the last one has been answered, until 10 answers
// are in. What happens on the beat never waits for the program, so a window
// that does not answer does not slow the beat down.
std::vector<double> OnABeat(WindowPing& ping, int everyMs, int ticks,
                            const std::function<void(int)>& tick) {
    std::vector<double> ms;
    QElapsedTimer clock;
    clock.start();
    bool waiting = false;
    for (int beat = 0; ms.size() < kPings && clock.elapsed() < kNoAnswer; ++beat) {
        if (beat < ticks)
            tick(beat);
        if (!waiting) {
            ping.send();
            waiting = true;
        }
        while (clock.elapsed() < qint64(beat + 1) * everyMs) {
            const double answer = waiting ? ping.wait(1) : -1;
            if (answer >= 0) {
                ms.push_back(answer);
                waiting = false;
            }
            if (!waiting)
                QThread::msleep(1);
            QCoreApplication::processEvents();
        }
    }
    return ms;
}

std::vector<double> Idle(WindowPing& ping) {
    return OnABeat(ping, 100, 0, {});
}

// Each ping goes out once the program has asked a silent owner for its offer,
// so the read is under way; then the read is left to run out.
std::vector<double> SilentOwner(WindowPing& ping) {
    std::vector<double> ms;
    for (int i = 0; i < kPings; ++i) {
        Owner silent({"--hang", "UTF8_STRING=mai"});
        if (!silent.ready || !silent.asked(10000))
            continue;
        ms.push_back(Ask(ping));
        Pause(1200);
    }
    return ms;
}

// Ten silent owners take the clipboard 0.5 s apart.
std::vector<double> TenSilentOwners(WindowPing& ping) {
    std::vector<std::unique_ptr<QProcess>> silent;
    const auto ms = OnABeat(ping, 500, 10, [&](int) {
        silent.push_back(std::make_unique<QProcess>());
        silent.back()->start(QStringLiteral(VOXA_CLIP_OWNER), {"--hang", "UTF8_STRING=mai"});
    });
    for (auto& p : silent)
        p->kill();
    for (auto& p : silent)
        p->waitForFinished(2000);
    Pause(2000);  // the last read runs out
    return ms;
}

// 5,000 copies 2 ms apart (about 10 s); a ping every second meanwhile.
std::vector<double> Flood(WindowPing& ping) {
    Owner flood({"--flood", "5000", "2", "UTF8_STRING=Copia"});
    if (!flood.ready)
        return {};
    return OnABeat(ping, 1000, 0, {});
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (!DesktopAvailable()) {
        std::printf("needs the test desktop (scripts/bench starts it)\n");
        return 1;
    }
    QTemporaryDir config;
    Program program(config.path());
    if (!program.start()) {
        std::printf("the program did not start\n");
        return 1;
    }
    WindowPing ping(program.window);
    if (!ping.ok() || Ask(ping) >= kNoAnswer) {
        std::printf("the window does not answer pings\n");
        return 1;
    }
    std::printf("window's answer to _NET_WM_PING:\n");
    Report("idle", Idle(ping));
    Report("while a silent owner is read", SilentOwner(ping));
    Report("while ten silent owners come 0.5 s apart", TenSilentOwners(ping));
    Report("during 5,000 copies 2 ms apart", Flood(ping));
    return 0;
}
