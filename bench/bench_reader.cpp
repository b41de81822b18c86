// SPDX-License-Identifier: GPL-3.0-or-later
// Figures for the reader, on the test desktop:
//  1. each word of a paragraph, from its first audible sample to its colour
//     being on screen: median and 95th percentile, heard where a device plays
//     it (a pipe sink, which hands its FIFO what a device would play, when it
//     would play it) and at the null sink's monitor;
//  2. the cost of one word event (the previous word restored, the new one
//     coloured and painted) in texts of 1 KB and 1 MB: median of 1,000;
//  3. pause to silence, resume to sound and stop to silence at the sink:
//     medians of 20.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextDocument>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Children.h"
#include "Desktop.h"
#include "Factory.h"
#include "FakeClipboard.h"
#include "PrintedBoxes.h"
#include "Proc.h"
#include "ScriptedEngine.h"
#include "SpVoice.h"
#include "Unit5.h"
#include "Windows.h"
#include "X11ClipboardSource.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * double(v.size() - 1))];
}

// The null sink's monitor, or a pipe sink's FIFO, read on a thread of its own
// so that each block of samples is stamped with the moment it arrived.
class TimedEar {
public:
    // A pipe sink writes each block into its FIFO as the block begins to
    // play, on its own clock; the monitor hands a block over once it has been
    // played.
    explicit TimedEar(const QString& fifo = QString()) : device_(!fifo.isEmpty()) {
        if (device_) {
            fd_ = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0)
                return;
            // A sink with nothing to play may write nothing yet.
            thread_ = std::thread([this] { run(); });
            return;
        }
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const QByteArray monitor = qgetenv("VOXA_SINK") + ".monitor";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execlp("parec", "parec", "-d", monitor.constData(), "--raw", "--format=s16le",
                   "--rate=22050", "--channels=1", "--latency-msec=5", nullptr);
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
        thread_ = std::thread([this] { run(); });
        while (samples() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~TimedEar() {
        // parec ignores a closed pipe: it is ended, and the reader sees the end.
        // The FIFO's reader ends when the pipe sink goes (its writer).
        if (pid_ > 0)
            kill(pid_, SIGTERM);
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        close(fd_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    qint64 samples() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<qint64>(pcm_.size());
    }
    // When sample `i` sounded. At the monitor: the arrival of its block,
    // less what followed it. At a device: the arrival of the block it began,
    // plus what went before it there. (The reads of one write come within a
    // fraction of a millisecond of each other: that is one block.)
    Clock::time_point when(qint64 i) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::lower_bound(
            blocks_.begin(), blocks_.end(), i,
            [](const std::pair<qint64, Clock::time_point>& b, qint64 s) { return b.first <= s; });
        if (it == blocks_.end())
            return Clock::now();
        if (device_) {
            const auto gap = std::chrono::microseconds(500);
            while (it != blocks_.begin() && it->second - std::prev(it)->second < gap)
                --it;
            const qint64 start = it == blocks_.begin() ? 0 : std::prev(it)->first;
            const auto on = std::chrono::duration<double>(double(i - start) / Ear::kRate);
            return it->second + std::chrono::duration_cast<Clock::duration>(on);
        }
        const auto back = std::chrono::duration<double>(double(it->first - i) / Ear::kRate);
        return it->second - std::chrono::duration_cast<Clock::duration>(back);
    }
    qint64 firstLoud(qint64 from) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (qint64 i = from; i < qint64(pcm_.size()); ++i)
            if (std::abs(int(pcm_[std::size_t(i)])) > Ear::kLoud)
                return i;
        return -1;
    }
    // The last loud sample in [from, to), or -1.
    qint64 lastLoud(qint64 from, qint64 to) {
        std::lock_guard<std::mutex> lock(mutex_);
        to = std::min<qint64>(to, qint64(pcm_.size()));
        for (qint64 i = to - 1; i >= from; --i)
            if (std::abs(int(pcm_[std::size_t(i)])) > Ear::kLoud)
                return i;
        return -1;
    }

private:
    void run() {
        char buffer[65536];
        std::vector<char> bytes;  // what has come, up to a whole sample
        for (;;) {
            // The FIFO's writer stays: its reader looks every 100 ms whether to end.
            pollfd ready{fd_, POLLIN, 0};
            if (device_ && poll(&ready, 1, 100) == 0) {
                if (stop_)
                    break;
                continue;
            }
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0 || stop_)
                break;
            const auto now = Clock::now();
            bytes.insert(bytes.end(), buffer, buffer + got);
            const std::size_t whole = bytes.size() / 2;
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = 0; i < whole; ++i) {
                std::int16_t sample;
                std::memcpy(&sample, bytes.data() + 2 * i, 2);
                pcm_.push_back(sample);
            }
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(2 * whole));
            blocks_.emplace_back(qint64(pcm_.size()), now);
        }
    }

    bool device_ = false;
    std::atomic<bool> stop_{false};
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::int16_t> pcm_;
    std::vector<std::pair<qint64, Clock::time_point>> blocks_;
};

// Runs the event loop for `ms`, or until `done`.
template <class F>
bool Pump(int ms, F done) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

struct RealWindows {
    RealWindows() : clipboard(std::chrono::seconds(5)) {
        CreateWindows(
            TOutside{EspeakPulseFactory(), &clipboard, &boxes, config.filePath("registry.reg")});
        Form1->show();
        Child(Form1, "ToolButton14")->setChecked(true);
    }
    ~RealWindows() { DestroyWindows(); }
    QTemporaryDir config;
    PrintedBoxes boxes;
    X11ClipboardSource clipboard;
};

// Runs `pactl` with `args`; its output, or empty when it failed.
QByteArray Pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0 ? p.readAllStandardOutput().trimmed()
                                                        : QByteArray();
}

// A pipe sink on the desktop's sound server, the default sink while it lives:
// it plays to its FIFO on its own clock, as a device plays.
class PipeDevice {
public:
    PipeDevice() {
        const bool pipewire = Pactl({QStringLiteral("info")}).contains("on PipeWire");
        QStringList args{QStringLiteral("load-module"),
                         QStringLiteral("module-pipe-sink"),
                         QStringLiteral("sink_name=voxa_device"),
                         QStringLiteral("file=") + fifo,
                         QStringLiteral("format=s16le"),
                         QStringLiteral("rate=22050"),
                         QStringLiteral("channels=1")};
        // PulseAudio's pipe sink keeps time by the FIFO's fill unless told to
        // keep the system's clock, as a device keeps its own.
        if (!pipewire)
            args << QStringLiteral("use_system_clock_for_timing=yes");
        module_ = Pactl(args);
        if (module_.isEmpty())
            return;
        Pactl({QStringLiteral("set-default-sink"), QStringLiteral("voxa_device")});
        ok =
            Pump(5000, [] { return Pactl({QStringLiteral("get-default-sink")}) == "voxa_device"; });
    }
    ~PipeDevice() {
        Pactl({QStringLiteral("set-default-sink"), qEnvironmentVariable("VOXA_SINK")});
        if (!module_.isEmpty())
            Pactl({QStringLiteral("unload-module"), QString::fromLatin1(module_)});
    }
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("device"));
    bool ok = false;

private:
    QByteArray module_;
};

void WordToColour(const char* what, const QByteArray& text, const char* where,
                  const QString& fifo) {
    TimedEar ear(fifo);
    RealWindows windows;
    struct Coloured {
        qint64 position;  // bytes into the stream
        Clock::time_point at;
    };
    std::vector<Coloured> coloured;
    // Connected after the main window's handler, so it runs once the word is
    // coloured and painted.
    QObject::connect(Form1->SpVoice1, &TSpVoice::OnWord, Form1,
                     [&](std::int32_t, const QVariant& position, std::int32_t, std::int32_t) {
                         coloured.push_back({position.toLongLong(), Clock::now()});
                     });
    Pump(500, [] { return false; });
    const qint64 from = ear.samples();
    Copy(text);
    Pump(5000, [&] { return ear.firstLoud(from) >= 0; });
    const qint64 start = ear.firstLoud(from);
    // The end: 800 ms without a loud sample.
    Pump(60000, [&] {
        const qint64 now = ear.samples();
        return now - std::max(ear.lastLoud(start, now), start) > Ear::kRate * 8 / 10;
    });
    std::vector<double> lag;
    for (const Coloured& c : coloured) {
        const qint64 sample = start + c.position / 2;
        lag.push_back(Ms(c.at - ear.when(sample)));
    }
    std::vector<double> absLag;
    for (double l : lag)
        absLag.push_back(std::abs(l));
    qInfo(
        "%s, heard %s: word heard to word coloured, %zu words: median %.1f ms, 95th percentile "
        "%.1f ms (of the absolute difference: median %.1f, 95th %.1f; min %.1f, max %.1f)",
        what, where, lag.size(), Median(lag), Percentile(lag, 0.95), Median(absLag),
        Percentile(absLag, 0.95), lag.empty() ? 0 : *std::min_element(lag.begin(), lag.end()),
        lag.empty() ? 0 : *std::max_element(lag.begin(), lag.end()));
}

void WordCost() {
    struct Shape {
        const char* name;
        int bytes;
        int wordsPerParagraph;  // 0: one paragraph
    };
    for (const Shape shape : {Shape{"1 KB", 1024, 12}, Shape{"1 MB in paragraphs", 1 << 20, 12},
                              Shape{"1 MB as one paragraph", 1 << 20, 0}}) {
        QTemporaryDir config;
        FakeClipboard clipboard;
        PrintedBoxes boxes;
        auto engine = std::make_shared<ScriptedEngine>();
        CreateWindows(TOutside{[engine] { return engine; }, &clipboard, &boxes,
                               config.filePath("registry.reg")});
        Form5->show();
        QString text;
        std::vector<std::pair<int, int>> words;
        for (int i = 0; text.size() < shape.bytes; ++i) {
            const QString w = QStringLiteral("parola%1").arg(i);
            words.emplace_back(int(text.size()), int(w.size()));
            text += w;
            text += shape.wordsPerParagraph && i % shape.wordsPerParagraph == 11 ? '\n' : ' ';
        }
        clipboard.copyText(text);
        Pump(300, [] { return false; });
        std::vector<double> cost;
        for (int i = 0; i < 1000; ++i) {
            const auto& [at, length] = words[std::size_t(i) % words.size()];
            const auto t0 = Clock::now();
            engine->send(EngineEvent::Word, 1, at, length);
            QCoreApplication::sendPostedEvents();
            cost.push_back(Ms(Clock::now() - t0));
        }
        qInfo("one word event in %s (%lld characters): median of 1000 %.3f ms, 95th %.3f ms",
              shape.name, static_cast<long long>(text.size()), Median(cost),
              Percentile(cost, 0.95));
        DestroyWindows();
    }
}

void PauseAndStop() {
    RealWindows windows;
    TimedEar ear;
    Pump(500, [] { return false; });
    std::vector<double> pause, resume, stop;
    int unresolved = 0;  // silent from the first sample the ear had after the command
    auto silenceAfter = [&](Clock::time_point t0, qint64 from) {
        // Quiet for 300 ms in a row: the last loud sample before it. With no
        // loud sample after the command the silence came before the ear's
        // next sample: that sample's time bounds it, and is what is told
        // (the method cannot tell less).
        qint64 quietFrom = -1;
        bool quiet = false;
        Pump(3000, [&] {
            const qint64 now = ear.samples();
            const qint64 last = ear.lastLoud(from, now);
            if (now - std::max(last, from) > Ear::kRate * 3 / 10) {
                quietFrom = last;
                quiet = true;
                return true;
            }
            return false;
        });
        if (!quiet)
            return -1.0;
        if (quietFrom < 0) {
            // That sample may have been made before the command and come after it.
            ++unresolved;
            return std::max(0.0, Ms(ear.when(from) - t0));
        }
        return Ms(ear.when(quietFrom) - t0);
    };
    for (int i = 0; i < 20; ++i) {
        QByteArray text = "Prova " + QByteArray::number(i) + ". ";
        for (int k = 0; k < 8; ++k)
            text += "Una frase lunga che continua per un poco e poi ancora. ";
        qint64 from = ear.samples();
        Copy(text);
        Pump(5000, [&] { return ear.firstLoud(from) >= 0; });
        Pump(400, [] { return false; });
        auto t0 = Clock::now();
        from = ear.samples();
        Child(Form1, "ToolButton5")->trigger();
        if (const double ms = silenceAfter(t0, from); ms >= 0)
            pause.push_back(ms);
        t0 = Clock::now();
        from = ear.samples();
        Child(Form1, "ToolButton5")->trigger();
        Pump(2000, [&] { return ear.firstLoud(from) >= 0; });
        resume.push_back(Ms(ear.when(ear.firstLoud(from)) - t0));
        Pump(400, [] { return false; });
        t0 = Clock::now();
        from = ear.samples();
        Child(Form1, "ToolButton6")->trigger();
        if (const double ms = silenceAfter(t0, from); ms >= 0)
            stop.push_back(ms);
        Pump(3000, [] { return !Child(Form1, "ToolButton5")->isEnabled(); });
    }
    auto most = [](const std::vector<double>& v) {
        return v.empty() ? -1.0 : *std::max_element(v.begin(), v.end());
    };
    qInfo("pause to silence at the sink, median of %zu: %.1f ms (max %.1f)", pause.size(),
          Median(pause), most(pause));
    qInfo("resume to sound at the sink, median of %zu: %.1f ms (max %.1f)", resume.size(),
          Median(resume), most(resume));
    qInfo("stop to silence at the sink, median of %zu: %.1f ms (max %.1f)", stop.size(),
          Median(stop), most(stop));
    qInfo(
        "(%d of the pauses and stops were silent from the ear's first sample after the "
        "command: counted as that sample's time, an upper bound)",
        unresolved);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Sections by name (heard, cost, pause); all of them when none is named.
    const QStringList only = QCoreApplication::arguments().mid(1);
    auto run = [&](const char* name) { return only.isEmpty() || only.contains(name); };
    if (run("cost"))
        WordCost();
    if (!run("heard") && !run("pause"))
        return 0;
    if (!DesktopAvailable()) {
        qWarning("needs the test desktop that scripts/bench starts");
        return 1;
    }
    if (run("heard")) {
        const std::pair<const char*, QByteArray> texts[] = {
            {"a paragraph",
             "La lettura ad alta voce di un testo copiato aiuta chi lo ascolta a seguirlo parola "
             "per parola, mentre la finestra colora ciascuna parola nel momento in cui la voce la "
             "pronuncia, senza anticipi e senza ritardi percepibili da chi legge."},
            // Said otherwise than shown: links by their hosts, a row of symbols
            // left out, a second paragraph in another voice.
            {"links, a row and two languages",
             "La pagina https://www.example.com/a/b?c=1 spiega come si fa, e la posta va "
             "a mario.rossi@example.org entro domani sera.\n==========\nThe second "
             "paragraph is written in English and is read by the English voice, word "
             "by word."},
        };
        {
            PipeDevice device;
            if (device.ok) {
                for (const auto& [what, text] : texts) {
                    for (int i = 0; i < 3; ++i)
                        WordToColour(what, text, "at a pipe sink (a device)", device.fifo);
                }
            } else {
                qWarning("no pipe sink on this sound server");
            }
        }
        for (const auto& [what, text] : texts)
            WordToColour(what, text, "at the null sink's monitor", QString());
    }
    if (run("pause"))
        PauseAndStop();
    return 0;
}
