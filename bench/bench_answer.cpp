// SPDX-License-Identifier: GPL-3.0-or-later
// How soon the built program's window answers the window manager's ping
// (_NET_WM_PING) on the test desktop: idle, while a clipboard owner that never
// answers is being read, while ten of them come in a row 0.5 s apart, during
// a flood of 5,000 copies 2 ms apart, during 10,000 calls of the media
// player's PlayPause, and when a copy comes while the sound
// server is gone: median and worst of 10 pings each. Then large and odd
// copies, each in a program of its own (`bench_answer odd` runs only these;
// `bench_answer playpause` only the PlayPause calls).
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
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
// With `forMs`, pings go on for that long instead, however many answers come.
std::vector<double> OnABeat(WindowPing& ping, int everyMs, int ticks,
                            const std::function<void(int)>& tick, int forMs = 0) {
    std::vector<double> ms;
    QElapsedTimer clock;
    clock.start();
    bool waiting = false;
    auto more = [&] {
        return forMs > 0 ? clock.elapsed() < forMs
                         : ms.size() < kPings && clock.elapsed() < kNoAnswer;
    };
    for (int beat = 0; more(); ++beat) {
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

// 10,000 calls of the media player's PlayPause while a long text is read,
// sent all at once as a panel or a script gone wild could; a ping every 10 ms
// for 3 s from the first call on.
std::vector<double> PlayPauseFlood(WindowPing& ping) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += "Una frase ancora da leggere ad alta voce. ";
    if (!Copy(text))
        return {};
    Pause(1500);  // the reading is under way
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.voxanello"),
        QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.mpris.MediaPlayer2.Player"),
        QStringLiteral("PlayPause"));
    const auto ms = OnABeat(
        ping, 10, 1,
        [&](int) {
            for (int i = 0; i < 10000; ++i)
                bus.send(call);
        },
        3000);
    // The reading ends, paused or not, before what comes next.
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.voxanello"),
                                            QStringLiteral("/org/mpris/MediaPlayer2"),
                                            QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                            QStringLiteral("Play")));
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.voxanello"),
                                            QStringLiteral("/org/mpris/MediaPlayer2"),
                                            QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                            QStringLiteral("Stop")));
    Pause(1000);
    return ms;
}

// An odd or large copy, offered by an owner of our own from a file (a page
// with its plain form beside it, as a browser offers it), each in a program
// of its own: its window is pinged every 25 ms for 5 s from the copy on,
// through its paste, its first sound and the text window showing it.
struct OddCopy {
    const char* name;
    QByteArray text;
    QByteArray page{};  // a page offered beside it as text/html
};

std::vector<double> AfterOddCopy(const OddCopy& copy) {
    QTemporaryDir config, scratch;
    Program program(config.path());
    if (!program.start())
        return {};
    WindowPing ping(program.window);
    if (!ping.ok() || Ask(ping) >= kNoAnswer)
        return {};
    QStringList offers;
    auto offer = [&](const char* target, const char* name, const QByteArray& bytes) {
        QFile file(scratch.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        offers << QString::fromLatin1(target) + "=@" + file.fileName();
        return true;
    };
    if (!offer("UTF8_STRING", "copy.txt", copy.text) ||
        (!copy.page.isEmpty() && !offer("text/html", "copy.html", copy.page)))
        return {};
    Owner owner(offers);
    if (!owner.ready)
        return {};
    return OnABeat(ping, 25, 0, {}, 5000);
}

void OddCopies() {
    const qsizetype MB = 1024 * 1024;
    QByteArray sentences;
    sentences.reserve(20 * MB + 64);
    for (int i = 0; sentences.size() < 20 * MB; ++i)
        sentences += "Parola numero " + QByteArray::number(i) + (i % 3 == 2 ? ". " : " ");
    QByteArray marks = "a";
    for (int i = 0; i < 200000; ++i)
        marks += "\xcc\x81";  // U+0301, combining acute accent
    QByteArray nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<div>";
    nested += "due parole";
    for (int i = 0; i < 100000; ++i)
        nested += "</div>";
    QByteArray pictures = "<p>Trecento immagini";
    for (int i = 0; i < 300; ++i)
        pictures += " <img src='http://esempio.invalid/" + QByteArray::number(i) + ".png'>";
    pictures += " e poche parole.</p>";
    const OddCopy copies[] = {
        // For comparison: what any copy costs, its reading and the window's
        // showing and hiding.
        {"two words", "due parole"},
        {"5 MB as one word, no blank", QByteArray(5 * MB, 'a')},
        {"20 MB of text", sentences},
        {"200,000 combining marks", marks},
        {"100,000 nested <div>", "due parole", nested},
        {"a page of 300 pictures by address", "Trecento immagini e poche parole.", pictures},
    };
    std::printf("window's answer after an odd copy (a ping every 25 ms for 5 s):\n");
    for (const OddCopy& copy : copies)
        Report(copy.name, AfterOddCopy(copy));
}

// The test desktop's sound server: the one started in its own runtime
// folder, found by the pid it wrote there. Stopped and started again the way
// the desktop script starts it.
class DesktopSoundServer {
public:
    DesktopSoundServer()
        : runtime_(qEnvironmentVariable("XDG_RUNTIME_DIR")),
          desktop_(qEnvironmentVariable("VOXA_DESKTOP_DIR")),
          sink_(qEnvironmentVariable("VOXA_SINK")) {}
    bool known() const { return !runtime_.isEmpty() && !desktop_.isEmpty() && pid() > 0; }
    bool stop() {
        const pid_t p = pid();
        if (p <= 0 || ::kill(p, SIGTERM) != 0)
            return false;
        return QTest::qWaitFor([&] { return ::kill(p, 0) != 0; }, 10000);
    }
    bool start() {
        QProcess::execute(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-D"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--disallow-exit"),
             QStringLiteral("--log-target=file:") + desktop_ + QStringLiteral("/pulse.log")});
        if (!QTest::qWaitFor([] { return pactl({QStringLiteral("info")}); }, 10000))
            return false;
        return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                      QStringLiteral("sink_name=") + sink_}) &&
               pactl({QStringLiteral("set-default-sink"), sink_}) &&
               (pactl({QStringLiteral("unload-module"), QStringLiteral("module-suspend-on-idle")}),
                true);
    }

private:
    pid_t pid() const {
        QFile f(runtime_ + QStringLiteral("/pulse/pid"));
        return f.open(QIODevice::ReadOnly) ? static_cast<pid_t>(f.readAll().trimmed().toInt()) : 0;
    }
    static bool pactl(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    QString runtime_, desktop_, sink_;
};

// With the sound server stopped, each ping goes out as a new text is copied:
// the program asks for speech, which cannot be had. Then the server is
// started again.
std::vector<double> SoundServerGone(WindowPing& ping) {
    DesktopSoundServer server;
    if (!server.known() || !server.stop())
        return {};
    std::vector<double> ms;
    for (int i = 0; i < kPings; ++i) {
        if (!Copy(QByteArrayLiteral("Il server audio non c'\xc3\xa8, copia numero ") +
                  QByteArray::number(i) + '.'))
            continue;
        ms.push_back(Ask(ping));
        Pause(300);
    }
    if (!server.start())
        std::printf("  (the sound server did not start again)\n");
    return ms;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (!DesktopAvailable()) {
        std::printf("needs the test desktop (scripts/bench starts it)\n");
        return 1;
    }
    // Only the odd copies when asked for them by name.
    if (QCoreApplication::arguments().contains(QStringLiteral("odd"))) {
        OddCopies();
        return 0;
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
    // Only the calls on the media player when asked for them by name.
    if (QCoreApplication::arguments().contains(QStringLiteral("playpause"))) {
        Pause(2000);  // the player is served once the event loop runs
        Report("during 10,000 PlayPause calls while reading", PlayPauseFlood(ping));
        return 0;
    }
    Report("idle", Idle(ping));
    Report("while a silent owner is read", SilentOwner(ping));
    Report("while ten silent owners come 0.5 s apart", TenSilentOwners(ping));
    Report("during 5,000 copies 2 ms apart", Flood(ping));
    Report("during 10,000 PlayPause calls while reading", PlayPauseFlood(ping));
    // Last: the program may be left showing what went wrong.
    Report("a copy while the sound server is gone", SoundServerGone(ping));
    int code = 0;
    program.terminate(&code);  // one copy runs at a time
    OddCopies();
    return 0;
}
