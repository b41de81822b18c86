// SPDX-License-Identifier: GPL-3.0-or-later
// Figures for the road of a copied text, on the test desktop:
//  1. from the copy (the text offered, before the clipboard's owner is set)
//     to the first audible sample, for the program and for the espeak-ng
//     command-line tool started on the same sink with the same text;
//  2. a 1 MB copy: to the text window painting it and to the first sound;
//  3. idle: CPU time, context switches and resident memory of the program;
//  4. long texts of every shape, each in a fresh program: copy to first sound,
//     peak memory, and how soon the program then answers a SIGTERM;
//  5. the program's wake-ups while it reads, thread by thread;
//  6. copy to first sound with each Festival voice installed, beside
//     espeak-ng's first voice.
#include <pulse/pulseaudio.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <vector>

#include "Arrival.h"
#include "Children.h"
#include "Desktop.h"
#include "Factory.h"
#include "PrintedBoxes.h"
#include "Proc.h"
#include "RegIniFile.h"
#include "Unit5.h"
#include "WindowPing.h"
#include "Windows.h"
#include "X11ClipboardSource.h"

namespace {

double SamplesToMs(qint64 samples) {
    return samples * 1000.0 / Ear::kRate;
}

// Milliseconds from the moment `start(clock)` gives (on `clock`; negative
// when it failed) to the arrival of the first loud sample; -1 if none within
// `limitMs`.
template <class Start>
double ToFirstSound(Ear& ear, Start start, int limitMs = 5000) {
    ear.waitQuiet(300, 15000);
    QElapsedTimer clock;
    clock.start();
    const double from = start(clock);
    if (from < 0)
        return -1;
    const double at = FirstSoundArrival(ear, clock, limitMs);
    return at < 0 ? -1 : at - from;
}

double Now(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// A copy timed as the tests' own ear times it: from the moment the text is
// offered, before the copying program owns the clipboard (xclip takes it
// once its input ends), not from xclip's return, by which time the program
// may have the text already. The moment, on `clock`; -1 when xclip failed.
double OfferCopy(const QByteArray& text, const QElapsedTimer& clock) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard"});
    if (!xclip.waitForStarted(5000))
        return -1;
    const double offered = Now(clock);
    xclip.write(text);
    xclip.closeWriteChannel();
    return xclip.waitForFinished(5000) && xclip.exitCode() == 0 ? offered : -1;
}

// The quiet that the voice itself puts before the first loud sample of a text
// (a plosive's closure, for one). The tool plays it; the program leaves it out.
double LeadOfText(const QByteArray& text) {
    QProcess tool;
    tool.start(QStringLiteral("espeak-ng"), {"--stdout", QString::fromLatin1(text)});
    tool.waitForFinished(10000);
    const QByteArray wav = tool.readAllStandardOutput().mid(44);
    const auto* s = reinterpret_cast<const std::int16_t*>(wav.constData());
    for (qint64 i = 0; i < wav.size() / 2; ++i)
        if (std::abs(int(s[i])) > Ear::kLoud)
            return SamplesToMs(i);
    return 0;
}

// A plain client of the sound server, as the program is one: a stream opened
// once, with the short queue a client that must be heard at once asks for,
// written a loud block at once after each rest. From its write to the ear is
// the server's part of every first sound, and the ear's own (on PipeWire, a
// graph cycle or two of the recorder's quantum); what the program takes
// beyond it is its own.
double PlainClientToFirstSound(Ear& ear) {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop || pa_threaded_mainloop_start(loop) < 0)
        return -1;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, Ear::kRate, 1};
    pa_threaded_mainloop_lock(loop);
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "bench");
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_unlock(loop);
    auto locked = [&](auto f) {
        pa_threaded_mainloop_lock(loop);
        const auto r = f();
        pa_threaded_mainloop_unlock(loop);
        return r;
    };
    pa_stream* stream = nullptr;
    std::vector<double> times;
    if (QTest::qWaitFor(
            [&] {
                return locked([&] { return pa_context_get_state(context); }) == PA_CONTEXT_READY;
            },
            5000)) {
        pa_buffer_attr attr{};
        attr.maxlength = attr.fragsize = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(50 * PA_USEC_PER_MSEC, &spec));
        attr.prebuf = attr.minreq =
            static_cast<std::uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec));
        stream = locked([&] {
            pa_stream* s = pa_stream_new(context, "bench", &spec, nullptr);
            pa_stream_connect_playback(s, nullptr, &attr,
                                       static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY),
                                       nullptr, nullptr);
            return s;
        });
    }
    if (stream &&
        QTest::qWaitFor(
            [&] { return locked([&] { return pa_stream_get_state(stream); }) == PA_STREAM_READY; },
            5000)) {
        std::vector<std::int16_t> block(Ear::kRate / 5);  // 200 ms, loud from its start
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = (i / 20) % 2 ? 8000 : -8000;
        for (int i = 0; i < 20; ++i) {
            const double t = ToFirstSound(ear, [&](const QElapsedTimer& clock) {
                const double at = Now(clock);
                return locked([&] {
                           return pa_stream_write(stream, block.data(),
                                                  block.size() * sizeof(std::int16_t), nullptr, 0,
                                                  PA_SEEK_RELATIVE);
                       }) == 0
                           ? at
                           : -1;
            });
            if (t >= 0)
                times.push_back(t);
        }
    }
    pa_threaded_mainloop_lock(loop);
    if (stream) {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    return Median(times);
}

void Idle(Program& program, const char* when) {
    const QString pid = QString::number(program.process.processId());
    const ThreadTotals a = SumThreads(pid);
    QThread::sleep(10);
    const ThreadTotals b = SumThreads(pid);
    qInfo("idle %s: %.3f s CPU and %lld context switches in 10 s (all threads); resident %ld KB",
          when, b.cpuSeconds - a.cpuSeconds, b.switches - a.switches, StatusKb(pid, "VmRSS:"));
}

void CopyToSound() {
    QTemporaryDir config;
    Program program(config.path());
    if (!program.start()) {
        qWarning("the program did not start");
        return;
    }
    Ear ear;
    QThread::msleep(500);
    Idle(program, "after start");

    std::vector<double> ours, tool;
    // In a Wayland session (scripts/bench runs this on sway and KWin too) a
    // Wayland program copies while a Wayland window has the focus, as when
    // the program sits in the background: the compositor then hands the copy
    // to XWayland only later, and the program reads the Wayland clipboard.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    std::unique_ptr<WaylandWindow> focused;
    if (wayland) {
        focused = std::make_unique<WaylandWindow>(program);
        if (!focused->focused)
            qWarning("the Wayland window did not get the focus");
    }
    // Texts that begin with a sound at once: a voice's lead-in of silence (a
    // first "p" has 50 ms) is played by the tool and left out by the program,
    // and would count against the tool.
    auto textOf = [](int i) {
        return QByteArray("Ancora una prova, numero ") + QByteArray::number(i + 1) + ".";
    };
    for (int i = 0; i < 20; ++i) {
        const QByteArray text = textOf(i);
        const double a = ToFirstSound(ear, [&](const QElapsedTimer& clock) {
            if (!wayland)
                return OfferCopy(text, clock);
            const double offered = Now(clock);
            return WaylandCopy(QString::fromLatin1(text)) ? offered : -1;
        });
        const double b = ToFirstSound(ear, [&](const QElapsedTimer& clock) {
            const double started = Now(clock);
            return QProcess::startDetached(QStringLiteral("espeak-ng"), {QString::fromLatin1(text)})
                       ? started
                       : -1;
        });
        if (a >= 0)
            ours.push_back(a);
        if (b >= 0)
            tool.push_back(b);
    }
    const double mo = Median(ours), mt = Median(tool);
    qInfo(
        "copy (%s, from the text offered) to first audible sample, median of %zu: %.1f ms (min "
        "%.1f, max %.1f)",
        wayland ? "wl-copy" : "xclip", ours.size(), mo,
        ours.empty() ? -1.0 : *std::min_element(ours.begin(), ours.end()),
        ours.empty() ? -1.0 : *std::max_element(ours.begin(), ours.end()));
    qInfo(
        "espeak-ng command line (espeak-ng \"%s\", the same texts), start to first audible "
        "sample, median of %zu: %.1f ms",
        textOf(0).constData(), tool.size(), mt);
    qInfo("ratio program / tool: %.2f", mt > 0 ? mo / mt : 0.0);
    qInfo(
        "of which the voice's own lead-in, played by the tool and left out by the program: "
        "%.1f ms",
        LeadOfText(textOf(0)));
    if (!wayland) {
        const double plain = PlainClientToFirstSound(ear);
        qInfo(
            "a plain client's open stream, write of a loud block to first audible sample, "
            "median of 20: %.1f ms (the server's and the ear's part); the program beyond it: "
            "%.1f ms",
            plain, mo - plain);
    }

    ear.waitQuiet(1000, 15000);
    Idle(program, "after reading");
    int code = 0;
    program.terminate(&code);
}

// Copy to the first audible sample, median of 20, with the voice the list
// shows at `index` (the program started with it kept); -1 when none heard.
double CopyToSoundWith(int index) {
    QTemporaryDir config;
    QDir().mkpath(config.filePath("voxanello"));
    TRegIniFile("Software", config.filePath("voxanello/registry.reg"))
        .WriteString("Voxa", "stIdxVoce", QString::number(index));
    Program program(config.path());
    if (!program.start())
        return -1;
    Ear ear;
    QThread::msleep(500);
    std::vector<double> heard;
    for (int i = 0; i < 20; ++i) {
        const QByteArray text = QByteArray("Prova numero ") + QByteArray::number(i + 1) + ".";
        const double a =
            ToFirstSound(ear, [&](const QElapsedTimer& clock) { return OfferCopy(text, clock); });
        if (a >= 0)
            heard.push_back(a);
    }
    ear.waitQuiet(500, 15000);
    int code = 0;
    program.terminate(&code);
    return heard.empty() ? -1 : Median(heard);
}

void VoicesCopyToSound() {
    QProcess list;
    list.start(QStringLiteral(VOXA_PROGRAM), {QStringLiteral("--list-voices")});
    list.waitForFinished(10000);
    const QStringList lines =
        QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const int index = line.section('\t', 0, 0).toInt();
        const QString name = line.section('\t', 1);
        if (index != 0 && !name.endsWith(QLatin1String(", Festival)")))
            continue;
        qInfo("copy (text offered) to first audible sample, %s, median of 20: %.1f ms",
              qPrintable(name), CopyToSoundWith(index));
    }
}

class PaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && armed && !painted.isValid())
            painted.start();
        return false;
    }
    bool armed = false;
    QElapsedTimer painted;
};

void BigCopy() {
    QTemporaryDir config;
    PrintedBoxes boxes;
    X11ClipboardSource clipboard(std::chrono::seconds(5));
    CreateWindows(
        TOutside{EspeakPulseFactory(), &clipboard, &boxes, config.filePath("registry.reg")});
    Form1->show();
    Form5->show();
    PaintWatch watch;
    Memo()->viewport()->installEventFilter(&watch);
    Ear ear;
    QTest::qWait(500);

    QByteArray text;
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += "Parola numero " + QByteArray::number(i) + (i % 12 == 11 ? ".\n" : ", ");
    const qint64 from = ear.now();
    QElapsedTimer t;
    if (!Copy(text)) {
        qWarning("xclip failed");
        return;
    }
    t.start();
    watch.armed = true;
    // The window holds a part of a long text at a time: the copy is in once
    // that part, its beginning, is.
    const bool inWindow = QTest::qWaitFor(
        [&] {
            const QTextDocument* d = Memo()->document();
            return d->characterCount() > 1000 &&
                   d->firstBlock().text().startsWith(QLatin1String("Parola numero 0, "));
        },
        10000);
    const qint64 inEditor = inWindow ? t.elapsed() : -1;
    (void)QTest::qWaitFor([&] { return watch.painted.isValid(); }, 10000);
    const qint64 painted = t.elapsed() - watch.painted.elapsed();
    const qint64 sound = ear.waitSound(from, 10000);
    const qint64 now = ear.now();
    // The ear's samples since the copy returned, counted back from now.
    const double soundMs = sound < 0 ? -1 : t.elapsed() - SamplesToMs(now - sound);
    qInfo(
        "1 MB copy (%lld bytes): in the text window (its first %lld characters) %lld ms, "
        "painted %lld ms, first sound %.0f ms",
        static_cast<long long>(text.size()),
        static_cast<long long>(Memo()->document()->characterCount()), inEditor, painted, soundMs);

    QElapsedTimer s;
    s.start();
    Form5->ApplyStyle(1);
    qInfo("ApplyStyle over the 1 MB text: %lld ms", s.elapsed());
    s.restart();
    Form5->ApplyFontSize(14);
    qInfo("ApplyFontSize over the 1 MB text: %lld ms", s.elapsed());

    s.restart();
    DestroyWindows();
    qInfo("shutdown with the settings saved: %lld ms", s.elapsed());
}

struct LongText {
    const char* name;
    QByteArray text;
    QString target;      // empty: plain text
    QByteArray plain{};  // the plain form offered beside a page
};

// From the copy on, while the text goes in: the main window's answers to the
// window manager's ping, one every 50 ms, until `forMs` after the first
// sound (or `limitMs` after the copy without one). The slowest answer (-1
// when one never came) and the first sound's time after the copy, from the
// samples that came after it (-1 when none).
struct Answers {
    double slowest = -1;
    double firstSound = -1;
};
Answers AnswersFromCopy(const QByteArray& window, Ear& ear, qint64 from,
                        const QElapsedTimer& sinceCopy, int forMs, int limitMs) {
    Answers a;
    WindowPing ping(window);
    if (!ping.ok())
        return a;
    a.slowest = 0;
    qint64 heardAt = -1;  // ms after the copy
    while (heardAt < 0 ? sinceCopy.elapsed() < limitMs : sinceCopy.elapsed() < heardAt + forMs) {
        ping.send();
        const double answer = ping.wait(5000);
        if (answer < 0) {
            a.slowest = -1;
            break;
        }
        a.slowest = std::max(a.slowest, answer);
        if (heardAt < 0) {
            const qint64 now = ear.now();
            const qint64 sound = ear.firstSound(from);
            if (sound >= 0) {
                a.firstSound = double(sinceCopy.elapsed()) - SamplesToMs(now - sound);
                heardAt = sinceCopy.elapsed();
            }
        }
        (void)QTest::qWaitFor([] { return false; }, 50);
    }
    return a;
}

QByteArray Words(qsizetype bytes, const char* wordEnd, const char* sentenceEnd, int perSentence) {
    QByteArray text;
    text.reserve(bytes + 64);
    for (int i = 0; text.size() < bytes; ++i)
        text += "Parola numero " + QByteArray::number(i) +
                (i % perSentence == perSentence - 1 ? sentenceEnd : wordEnd);
    return text;
}

void LongTexts() {
    const qsizetype MB = 1024 * 1024;
    QByteArray nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<b>";
    nested += "due parole";
    for (int i = 0; i < 100000; ++i)
        nested += "</b>";
    QByteArray page = "<html><body>";
    QByteArray pagePlain;
    for (int i = 0; page.size() < 2 * MB; ++i) {
        const QByteArray sentence = "Parola numero " + QByteArray::number(i) + ", e poi altre.";
        page += "<p><b>" + sentence + "</b> " + sentence + "</p>";
        pagePlain += sentence + " " + sentence + "\n";
    }
    page += "</body></html>";
    const LongText shapes[] = {
        {"1 MB in paragraphs", Words(MB, ", ", ".\n", 12), {}},
        {"1 MB as one paragraph", Words(MB, ", ", ". ", 12), {}},
        {"5 MB in paragraphs", Words(5 * MB, ", ", ".\n", 12), {}},
        {"5 MB as one paragraph", Words(5 * MB, ", ", ". ", 12), {}},
        {"5 MB of short lines", Words(5 * MB, "\n", ".\n", 12), {}},
        {"20 MB of sentences, one line", Words(20 * MB, " ", ". ", 3), {}},
        {"700 KB of HTML, 100,000 nested <b>", nested, QStringLiteral("text/html"), "due parole"},
        {"2 MB of HTML paragraphs", page, QStringLiteral("text/html"), pagePlain},
    };
    QTemporaryDir scratch;
    qInfo("%-36s %14s %16s %14s %16s", "copy (first sound within 20 s)", "first sound",
          "slowest answer", "peak memory", "SIGTERM answered");
    for (const LongText& shape : shapes) {
        QTemporaryDir config;
        Program program(config.path());
        if (!program.start()) {
            qWarning("the program did not start");
            return;
        }
        Ear ear;
        const QString pid = QString::number(program.process.processId());
        // A page comes with its plain form, as a browser offers it; xclip offers
        // only one form, so our own owner does.
        std::unique_ptr<Owner> owner;
        auto copy = [&] {
            if (shape.target.isEmpty())
                return Copy(shape.text);
            QFile file(scratch.filePath(QStringLiteral("page.html")));
            QFile plain(scratch.filePath(QStringLiteral("page.txt")));
            if (!file.open(QIODevice::WriteOnly) || file.write(shape.text) != shape.text.size() ||
                !plain.open(QIODevice::WriteOnly) || plain.write(shape.plain) != shape.plain.size())
                return false;
            file.close();
            plain.close();
            owner = std::make_unique<Owner>(QStringList{shape.target + "=@" + file.fileName(),
                                                        "UTF8_STRING=@" + plain.fileName()});
            return owner->ready;
        };
        // The window must answer while the text goes in, from the copy on.
        ear.waitQuiet(300, 15000);
        const qint64 from = ear.now();
        QElapsedTimer sinceCopy;
        Answers answers;
        if (copy()) {
            sinceCopy.start();
            answers = AnswersFromCopy(program.window, ear, from, sinceCopy, 3000, 20000);
        }
        const double sound = answers.firstSound, slowest = answers.slowest;
        const long peakKb = StatusKb(pid, "VmHWM:");
        QElapsedTimer t;
        t.start();
        int code = 0;
        const bool ended = program.terminate(&code);
        const qint64 answered = t.elapsed();
        qInfo("%-36s %11.0f ms %13.0f ms %11ld MB %13s ms   (text %lld KB, memory %.1f x the text)",
              shape.name, sound, slowest, peakKb / 1024,
              ended ? qPrintable(QString::number(answered)) : "no answer in 10000",
              static_cast<long long>(shape.text.size() / 1024),
              double(peakKb) * 1024 / double(shape.text.size()));
    }
}

// The program's wake-ups while it reads a long text, thread by thread. The
// user works in a window of their own (this benchmark's). The text window
// asks not to take the focus when it comes up; jwm gives it the focus
// regardless, and its caret blinks: so the figure is taken twice, as jwm
// leaves the focus and with the focus back in the user's window, as a window
// manager that honours the request (KWin, Mutter, xfwm4) leaves it.
void ReadingWakeUps() {
    QTemporaryDir config;
    Program program(config.path());
    if (!program.start()) {
        qWarning("the program did not start");
        return;
    }
    Ear ear;
    QWidget own;
    own.setWindowTitle(QStringLiteral("The user's own program"));
    own.resize(300, 200);
    own.show();
    own.activateWindow();
    if (!QTest::qWaitForWindowActive(&own))
        qWarning("the user's window did not get the focus");
    QString text;
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("Questa è una frase di prova, letta ad alta voce dal programma. ");
    const qint64 from = ear.now();
    if (!Copy(text.toUtf8()) || ear.waitSound(from, 5000) < 0) {
        qWarning("the text was not heard");
        return;
    }
    const QString pid = QString::number(program.process.processId());
    constexpr int kSeconds = 15;
    auto measure = [&](const char* focus) {
        const std::vector<ThreadStats> a = Threads(pid);
        QTest::qWait(kSeconds * 1000);
        const std::vector<ThreadStats> b = Threads(pid);
        const long long switches = Sum(b).switches - Sum(a).switches;
        const bool reading = ear.lastSound(ear.now() - Ear::kRate) >= 0;
        qInfo("reading, focus %s: %.1f wake-ups/s in all over %d s%s", focus,
              double(switches) / kSeconds, kSeconds, reading ? "" : " (the reading had ended)");
        std::fflush(stderr);
        PrintPerThread(a, b, kSeconds);
        std::fflush(stdout);
    };
    QTest::qWait(1000);
    measure(own.isActiveWindow() ? "in the user's window" : "on the text window, as jwm left it");
    QProcess::execute(QStringLiteral("xdotool"),
                      {"windowfocus", "--sync", QString::number(own.winId())});
    (void)QTest::qWaitFor([&] { return own.isActiveWindow(); }, 2000);
    QTest::qWait(500);
    measure(own.isActiveWindow() ? "given back to the user's window" : "not given back (!)");
    int code = 0;
    program.terminate(&code);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!DesktopAvailable()) {
        qWarning("needs the test desktop that scripts/bench starts");
        return 1;
    }
    // Sections by name (copy, big, long, reading, voices); all of them when none is named.
    const QStringList only = QCoreApplication::arguments().mid(1);
    auto run = [&](const char* name) { return only.isEmpty() || only.contains(name); };
    if (run("copy"))
        CopyToSound();
    if (run("big"))
        BigCopy();
    if (run("long"))
        LongTexts();
    if (run("reading"))
        ReadingWakeUps();
    if (run("voices"))
        VoicesCopyToSound();
    return 0;
}
