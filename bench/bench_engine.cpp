// Figures for the speech engine on the real sound server (run it on the test
// desktop: scripts/bench). Prints; asserts nothing.
//   1. Speak -> first sample written, -> first sample heard (StartStream), 10 B / 10 KB / 1 MB
//   2. Word event on the UI thread minus the moment the clock reached the word
//   3. Pause and Skip to silence at the null sink's monitor
//   4. Peak memory while reading a 1 MB text, above idle
//   5. Longest time the UI thread spends in one engine call
//   6. Context switches while idle
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "EspeakEngine.h"
#include "Proc.h"
#include "PulseSink.h"
#include "SpVoice.h"
#include "Wait.h"

namespace {

QElapsedTimer gClock;
double nowMs() {
    return static_cast<double>(gClock.nsecsElapsed()) / 1e6;
}

// Passes everything to the real sink and notes when the first sample of a
// stream goes out.
class TimingSink final : public AudioSink {
public:
    PulseSink real;
    std::atomic<double> firstWrite{-1};
    std::atomic<std::uint64_t> lastPlayed{0};
    void setClient(Client* c) override { real.setClient(c); }
    HRESULT connect(QString* d) override { return real.connect(d); }
    void lock() override { real.lock(); }
    void unlock() override { real.unlock(); }
    void kick() override { real.kick(); }
    bool ready() override { return real.ready(); }
    std::size_t writable() override { return real.writable(); }
    void write(const std::int16_t* s, std::size_t n) override {
        if (firstWrite.load() < 0)
            firstWrite = nowMs();
        real.write(s, n);
    }
    std::uint64_t cursor() override { return real.cursor(); }
    std::uint64_t played() override { return lastPlayed = real.played(); }
    void beginSound() override { real.beginSound(); }
    void startNow() override { real.startNow(); }
    void flush() override { real.flush(); }
    void setPaused(bool p) override { real.setPaused(p); }
    void wakeAt(std::uint64_t p) override { real.wakeAt(p); }
};

TimingSink* gSink = nullptr;
std::shared_ptr<EspeakEngine> gEngine;

QString textOf(std::size_t bytes) {
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    QString t;
    while (static_cast<std::size_t>(t.size()) < bytes)
        t += sentence;
    t.truncate(static_cast<qsizetype>(bytes));
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gClock.start();
    const long idleRss = StatusKb("self", "VmRSS:");
    TSpVoice voice([] {
        auto sink = std::make_unique<TimingSink>();
        gSink = sink.get();
        gEngine = std::make_shared<EspeakEngine>(std::move(sink));
        return gEngine;
    });
    voice.Connect();

    double longestCall = 0;
    QString longestName;
    auto timed = [&](const char* name, auto&& call) {
        const double t = nowMs();
        call();
        const double d = nowMs() - t;
        if (d > longestCall) {
            longestCall = d;
            longestName = QString::fromUtf8(name);
        }
        return d;
    };

    double heardAt = -1;
    int ended = 0;
    QObject::connect(&voice, &TSpVoice::OnStartStream,
                     [&](std::int32_t, const QVariant&) { heardAt = nowMs(); });
    QObject::connect(&voice, &TSpVoice::OnEndStream,
                     [&](std::int32_t, const QVariant&) { ++ended; });

    // Warm the stream up once, as the program does with its first text.
    QElapsedTimer first;
    first.start();
    voice.Speak(QStringLiteral("Ready."), SVSFlagsAsync, nullptr);
    const double connectMs = static_cast<double>(first.nsecsElapsed()) / 1e6;
    WaitFor([&] { return ended == 1; }, 10000);

    std::printf("1. Speak to first sample written / heard (median of 5)\n");
    for (std::size_t size : {std::size_t(10), std::size_t(10 * 1024), std::size_t(1024 * 1024)}) {
        const QString text = textOf(size);
        std::vector<double> written, heard;
        for (int i = 0; i < 5; ++i) {
            gSink->firstWrite = -1;
            heardAt = -1;
            const int before = ended;
            const double t0 = nowMs();
            timed("Speak", [&] { voice.Speak(text, SVSFlagsAsync, nullptr); });
            WaitFor([&] { return heardAt >= 0; }, 10000);
            written.push_back(gSink->firstWrite - t0);
            heard.push_back(heardAt - t0);
            timed("Skip", [&] { voice.Skip(QStringLiteral("Sentence"), 2147483647, nullptr); });
            WaitFor([&] { return ended > before; }, 10000);
            QThread::msleep(200);
        }
        std::printf("   %8zu B: written %6.2f ms, heard %6.2f ms\n", size, Median(written),
                    Median(heard));
    }

    std::printf("2. Word event on the UI thread minus the clock reaching the word\n");
    {
        // Listen to the engine directly, the way the voice component does
        // (a queued call to this thread), but keep the sample each word was
        // due at; on arrival read the clock again.
        std::vector<double> ms;
        int done = 0;
        QObject receiver;
        gEngine->setListener([&](const EngineEvent& e) {
            QMetaObject::invokeMethod(
                &receiver,
                [&, e] {
                    if (e.kind == EngineEvent::EndStream)
                        ++done;
                    if (e.kind != EngineEvent::Word)
                        return;
                    gSink->lock();
                    const std::uint64_t played = gSink->real.played();
                    gSink->unlock();
                    ms.push_back((static_cast<double>(played) - static_cast<double>(e.due)) /
                                 22.05);
                },
                Qt::QueuedConnection);
        });
        std::uint32_t n = 0;
        gEngine->speak(textOf(600), &n);
        WaitFor([&] { return done > 0; }, 120000);
        gEngine->setListener(nullptr);
        voice.Disconnect();
        voice.Connect();  // the running engine again, with the component listening
        const double worst = ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end());
        std::printf("   %zu words: median %.2f ms, worst %.2f ms\n", ms.size(), Median(ms), worst);
    }

    std::printf("3. Pause and Skip to silence at the sink's monitor\n");
    {
        QProcess rec;
        rec.start(QStringLiteral("parec"),
                  {QStringLiteral("-d"),
                   qEnvironmentVariable("VOXA_SINK", QStringLiteral("voxa_null")) +
                       QStringLiteral(".monitor"),
                   QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                   QStringLiteral("--rate=22050"), QStringLiteral("--channels=1"),
                   QStringLiteral("--latency-msec=5")});
        rec.waitForStarted();
        QByteArray audio;
        auto pull = [&] {
            rec.waitForReadyRead(1);
            audio += rec.readAllStandardOutput();
        };
        auto silenceAfter = [&](std::size_t mark) {
            const auto* s = reinterpret_cast<const std::int16_t*>(audio.constData());
            const std::size_t n = static_cast<std::size_t>(audio.size()) / 2;
            for (std::size_t i = mark; i + 220 < n; ++i) {
                bool quiet = true;
                for (std::size_t k = i; k < i + 220 && quiet; ++k)
                    quiet = std::abs(s[k]) < 4;
                if (quiet)
                    return (static_cast<double>(i) - static_cast<double>(mark)) / 22.05;
            }
            return -1.0;
        };
        std::vector<double> pauseMs, skipMs;
        for (int i = 0; i < 5; ++i) {
            heardAt = -1;
            const int before = ended;
            voice.Speak(textOf(300), SVSFlagsAsync, nullptr);
            WaitFor(
                [&] {
                    pull();
                    return heardAt >= 0 && nowMs() - heardAt > 700;
                },
                10000);
            pull();
            std::size_t mark = static_cast<std::size_t>(audio.size()) / 2;
            timed("Pause", [&] { voice.Pause(); });
            const double tp = nowMs();
            while (nowMs() - tp < 300)
                pull();
            pauseMs.push_back(silenceAfter(mark));
            timed("Resume", [&] { voice.Resume(); });
            const double tr = nowMs();
            while (nowMs() - tr < 500)
                pull();
            mark = static_cast<std::size_t>(audio.size()) / 2;
            timed("Skip", [&] { voice.Skip(QStringLiteral("Sentence"), 2147483647, nullptr); });
            const double ts = nowMs();
            while (nowMs() - ts < 300)
                pull();
            skipMs.push_back(silenceAfter(mark));
            WaitFor([&] { return ended > before; }, 10000);
        }
        rec.kill();
        rec.waitForFinished();
        std::printf(
            "   pause: median %.1f ms, worst %.1f ms; skip: median %.1f ms, worst %.1f ms\n"
            "   (from the call to 10 ms of silence; parec adds its own ~5 ms)\n",
            Median(pauseMs), *std::max_element(pauseMs.begin(), pauseMs.end()), Median(skipMs),
            *std::max_element(skipMs.begin(), skipMs.end()));
    }

    std::printf("4. Memory while reading a 1 MB text\n");
    {
        const long before = StatusKb("self", "VmRSS:");
        const int e = ended;
        timed("Speak", [&] { voice.Speak(textOf(1024 * 1024), SVSFlagsAsync, nullptr); });
        WaitFor([] { return false; }, 10000);
        const long peak = StatusKb("self", "VmHWM:");
        timed("Skip", [&] { voice.Skip(QStringLiteral("Sentence"), 2147483647, nullptr); });
        WaitFor([&] { return ended > e; }, 5000);
        std::printf(
            "   resident at start %ld KB, before the text %ld KB, peak %ld KB: %.1f MB above "
            "idle\n",
            idleRss, before, peak, static_cast<double>(peak - before) / 1024.0);
    }

    for (int v : {50, 100})
        timed("put_Volume", [&] { voice.put_Volume(v); });
    for (int r : {5, 0})
        timed("put_Rate", [&] { voice.put_Rate(r); });
    std::int32_t x;
    timed("get_Volume", [&] { voice.get_Volume(&x); });
    std::printf(
        "5. Longest UI-thread time in one engine call: %.3f ms (%s); the first Speak,\n"
        "   which connects to the sound server, took %.3f ms\n",
        longestCall, qPrintable(longestName), connectMs);

    // 6. Idle: after the last text, nothing of the engine should wake up.
    {
        auto switches = [] { return SumThreads(QStringLiteral("self")).switches; };
        QThread::sleep(1);
        const long long before = switches();
        QThread::sleep(10);  // the UI thread itself sleeps too: only other threads count
        std::printf("6. Idle for 10 s after the last text: %lld context switches in all threads\n",
                    switches() - before);
    }
    voice.Disconnect();
    gEngine.reset();
    return 0;
}
