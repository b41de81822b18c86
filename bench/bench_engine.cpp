// SPDX-License-Identifier: GPL-3.0-or-later
// Figures for the speech engine on the real sound server (run it on the test
// desktop: scripts/bench). Prints; asserts nothing. Give section numbers as
// arguments to run only those.
//   1. Speak -> first sample written, -> first sample heard (StartStream), 10 B / 10 KB / 1 MB
//   2. Word event on the UI thread minus the moment the clock reached the word
//   3. Pause and Skip to silence at the null sink's monitor
//   4. Peak memory while reading a 1 MB text, above idle
//   5. Longest time the UI thread spends in one engine call
//   6. Context switches while idle
//   7. A reading's CPU time, wake-ups and gaps beside the espeak-ng command-line
//      tool's, on the same sink, idle and with both cores loaded
//   8. A volume change to the sound heard at the new volume
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <set>

#include "EspeakEngine.h"
#include "PassThroughSink.h"
#include "Proc.h"
#include "PulseSink.h"
#include "SpVoice.h"
#include <QTest>

namespace {

// Started first thing in main; every time in the benchmark is a reading of this one clock, so
// stamps taken in the sink and in the event handlers can be subtracted from each other.
QElapsedTimer gClock;
double nowMs() {
    return static_cast<double>(gClock.nsecsElapsed()) / 1e6;
}

// Passes everything to the real sink and notes when the first sample of a
// stream goes out.
class TimingSink final : public PassThroughSink {
public:
    // -1 means nothing has been written since the last reset. It is atomic because the sink sets
    // it during a write while the main thread resets and reads it.
    std::atomic<double> firstWrite{-1};
    std::atomic<std::uint64_t> lastPlayed{0};
    bool keep = false;  // keep a copy of what is written (under the lock)
    // Grows for as long as keep is set, so section 7 clears it before its reading and swaps it out
    // afterwards, both under the lock.
    std::vector<std::int16_t> written;
    void write(const std::int16_t* s, std::size_t n) override {
        // Only the first write after a reset is stamped, and before the samples are passed on, so
        // the time the real sink takes is not part of the figure.
        if (firstWrite.load() < 0)
            firstWrite = nowMs();
        if (keep)
            written.insert(written.end(), s, s + n);
        real.write(s, n);
    }
    std::uint64_t played() override { return lastPlayed = real.played(); }
};

// Not an owner: the engine holds the sink, so this pointer is good only while the engine lives.
TimingSink* gSink = nullptr;
// The benchmark's own share of the engine. It keeps the engine, and with it gSink, alive while
// section 2 disconnects and reconnects the voice.
std::shared_ptr<EspeakEngine> gEngine;

// Repeats a 45-character sentence and cuts it to length. The text is plain ASCII, so characters
// and bytes are the same count: 10 gives "The quick ", and 600 gives 13 whole sentences plus "The
// quick brown".
QString textOf(std::size_t bytes) {
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    QString t;
    while (static_cast<std::size_t>(t.size()) < bytes)
        t += sentence;
    t.truncate(static_cast<qsizetype>(bytes));
    return t;
}

// Records the null sink's monitor while it lives.
class Recorder {
public:
    Recorder() {
        // The format fixes the arithmetic used on recordings below: 16-bit mono is 2 bytes a
        // sample, and 22,050 samples a second is 22.05 a millisecond.
        rec_.start(QStringLiteral("parec"),
                   {QStringLiteral("-d"),
                    qEnvironmentVariable("VOXA_SINK", QStringLiteral("voxa_null")) +
                        QStringLiteral(".monitor"),
                    QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                    QStringLiteral("--rate=22050"), QStringLiteral("--channels=1"),
                    QStringLiteral("--latency-msec=5")});
        rec_.waitForStarted();
        // Until its stream delivers, what the sink plays is not recorded: a
        // reading started before then would lose its first moments.
        QElapsedTimer t;
        t.start();
        while (audio.isEmpty() && t.elapsed() < 5000)
            pull();
    }
    ~Recorder() {
        // parec records until it is stopped. Waiting for it here also reaps it, so its CPU time is
        // already in the children's total before section 7 takes its first figure for the tool.
        rec_.kill();
        rec_.waitForFinished();
    }
    // Waits up to 1 ms for data and appends what has come, so it also serves as the pause in the
    // waiting loops. It does not run the main event loop: handlers of queued events need qWaitFor
    // or processEvents.
    void pull() {
        rec_.waitForReadyRead(1);
        audio += rec_.readAllStandardOutput();
    }
    QByteArray audio;

private:
    QProcess rec_;
};

// Milliseconds from the first to the last loud sample.
double LoudSpanMs(const std::int16_t* s, std::size_t n) {
    // Starting at n marks "no loud sample yet", which gives -1 below, also for empty input. Quiet
    // before the first and after the last loud sample is left out, but pauses between words count.
    // Loud samples at 2,205 and 24,255 give 22,050 / 22.05 = 1000 ms.
    std::size_t first = n, last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::abs(s[i]) > 600) {
            first = std::min(first, i);
            last = i;
        }
    }
    return first >= n ? -1 : static_cast<double>(last - first) / 22.05;
}

// Every thread of ours but the main one (the benchmark's own waiting).
std::vector<ThreadStats> EngineThreads() {
    std::vector<ThreadStats> threads = Threads(QStringLiteral("self"));
    // On Linux the main thread's id equals the process id, which is how it is told from the rest.
    std::erase_if(threads, [](const ThreadStats& t) { return t.tid == getpid(); });
    return threads;
}

}  // namespace

// One voice and one engine serve all sections, which run in ascending order whatever the order of
// the arguments. A section that starts a reading waits for its end before the next section begins,
// so that readings do not overlap.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gClock.start();
    // Only the sections named on the command line, if any ("bench_engine 7").
    std::set<int> only;
    // An argument that is not a number becomes 0, which matches no section: then only the warm-up
    // runs.
    for (int i = 1; i < argc; ++i)
        only.insert(std::atoi(argv[i]));
    auto want = [&](int n) { return only.empty() || only.count(n) > 0; };
    // Taken before the voice and the engine exist, as the base figure printed in section 4.
    const long idleRss = StatusKb("self", "VmRSS:");
    TSpVoice voice([] {
        auto sink = std::make_unique<TimingSink>();
        // The address has to be kept before the move hands the sink to the engine.
        gSink = sink.get();
        gEngine = std::make_shared<EspeakEngine>(std::move(sink));
        return gEngine;
    });
    voice.Connect();

    double longestCall = 0;
    QString longestName;
    // Runs the call, returns its time in ms and remembers the longest so far with its name.
    // Section 5 prints that record, so it covers the timed calls of whichever sections ran before
    // it.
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
    // Counts up and is never reset: a section copies it before it speaks and waits for it to pass
    // that copy.
    int ended = 0;
    QObject::connect(&voice, &TSpVoice::OnStartStream,
                     [&](std::int32_t, const QVariant&) { heardAt = nowMs(); });
    QObject::connect(&voice, &TSpVoice::OnEndStream,
                     [&](std::int32_t, const QVariant&) { ++ended; });

    // Warm the stream up once, as the program does with its first text.
    QElapsedTimer first;
    // Timed by hand and not through timed(), so that connecting to the sound server does not count
    // as the longest call; section 5 prints it separately.
    first.start();
    voice.Speak(QStringLiteral("Ready."), SVSFlagsAsync, nullptr);
    const double connectMs = static_cast<double>(first.nsecsElapsed()) / 1e6;
    (void)QTest::qWaitFor([&] { return ended == 1; }, 10000);

    if (want(1)) {
        std::printf("1. Speak to first sample written / heard (median of 5)\n");
        for (std::size_t size :
             {std::size_t(10), std::size_t(10 * 1024), std::size_t(1024 * 1024)}) {
            const QString text = textOf(size);
            std::vector<double> written, heard;
            for (int i = 0; i < 5; ++i) {
                // Both marks are cleared before the clock is read, or the times of the previous
                // round would be taken for this one.
                gSink->firstWrite = -1;
                heardAt = -1;
                const int before = ended;
                const double t0 = nowMs();
                timed("Speak", [&] { voice.Speak(text, SVSFlagsAsync, nullptr); });
                (void)QTest::qWaitFor([&] { return heardAt >= 0; }, 10000);
                written.push_back(gSink->firstWrite - t0);
                heard.push_back(heardAt - t0);
                // The largest 32-bit count of sentences runs past the end of any of these texts,
                // so the reading ends here instead of being read to its end, which for 1 MB would
                // take hours.
                timed("Skip", [&] { voice.Skip(QStringLiteral("Sentence"), 2147483647, nullptr); });
                (void)QTest::qWaitFor([&] { return ended > before; }, 10000);
                QThread::msleep(200);
            }
            std::printf("   %8zu B: written %6.2f ms, heard %6.2f ms\n", size, Median(written),
                        Median(heard));
        }
    }
    if (want(2)) {
        std::printf("2. Word event on the UI thread minus the clock reaching the word\n");
        {
            // Listen to the engine directly, the way the voice component does
            // (a queued call to this thread), but keep the sample each word was
            // due at; on arrival read the clock again.
            std::vector<double> ms;
            // The voice does not hear this reading, so its count of ended streams stays as it is
            // and this one is used instead.
            int done = 0;
            // Lives on the main thread, so the queued calls run there while qWaitFor turns the
            // event loop. Declared after the variables they write to, it is destroyed first, and
            // calls still pending go with it.
            QObject receiver;
            gEngine->setListener([&](const EngineEvent& e) {
                // The event is copied into the call because that runs later, after the listener
                // has returned. Calls to one receiver arrive in order, so when the end is counted
                // the words posted before it have been handled.
                QMetaObject::invokeMethod(
                    &receiver,
                    [&, e] {
                        if (e.kind == EngineEvent::EndStream)
                            ++done;
                        if (e.kind != EngineEvent::Word)
                            return;
                        // Reads the real sink's clock under the sink's lock, since the engine's
                        // threads use the same sink.
                        gSink->lock();
                        const std::uint64_t played = gSink->real.played();
                        gSink->unlock();
                        // Both counts are unsigned, so they become doubles before the subtraction;
                        // an event ahead of its word then gives a negative time and not a huge
                        // one. Played 22,491 with the word due at 22,050 is 441 / 22.05 = 20 ms
                        // late.
                        ms.push_back((static_cast<double>(played) - static_cast<double>(e.due)) /
                                     22.05);
                    },
                    Qt::QueuedConnection);
            });
            std::uint32_t n = 0;
            gEngine->speak(textOf(600), &n);
            (void)QTest::qWaitFor([&] { return done > 0; }, 120000);
            // The listener refers to variables of this block, so it must be gone before they are.
            gEngine->setListener(nullptr);
            voice.Disconnect();
            voice.Connect();  // the running engine again, with the component listening
            const double worst = ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end());
            std::printf("   %zu words: median %.2f ms, worst %.2f ms\n", ms.size(), Median(ms),
                        worst);
        }
    }
    if (want(3)) {
        std::printf("3. Pause and Skip to silence at the sink's monitor (20 of each)\n");
        {
            // One recording runs through all 20 rounds; the marks below are sample positions in
            // it.
            Recorder rec;
            const QByteArray& audio = rec.audio;
            auto pull = [&] { rec.pull(); };
            // Finds the first run of 220 samples, about 10 ms, that all stay below 4, and returns
            // the time from the mark to where that run begins; -1 if there is none. With the mark
            // at 10,000 and quiet from 10,441 on, that is 441 / 22.05 = 20 ms.
            auto silenceAfter = [&](std::size_t mark) {
                // Fetched anew on each call, because appending to the recording may move its data.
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
            for (int i = 0; i < 20; ++i) {
                heardAt = -1;
                const int before = ended;
                voice.Speak(textOf(300), SVSFlagsAsync, nullptr);
                (void)QTest::qWaitFor(
                    [&] {
                        // Pulling inside the condition keeps the recording up to date during the
                        // wait, which lasts until 700 ms after the sound began, so the pause falls
                        // in the middle of speech.
                        pull();
                        return heardAt >= 0 && nowMs() - heardAt > 700;
                    },
                    10000);
                pull();
                // The number of samples recorded so far stands for the moment of the call. Sound
                // still on its way through parec lands after the mark and is counted in the
                // result.
                std::size_t mark = static_cast<std::size_t>(audio.size()) / 2;
                timed("Pause", [&] { voice.Pause(); });
                const double tp = nowMs();
                // Silence has to begin within these 300 ms to be found.
                while (nowMs() - tp < 300)
                    pull();
                pauseMs.push_back(silenceAfter(mark));
                timed("Resume", [&] { voice.Resume(); });
                const double tr = nowMs();
                // Half a second for the sound to come back, or the skip would be measured from
                // silence.
                while (nowMs() - tr < 500)
                    pull();
                mark = static_cast<std::size_t>(audio.size()) / 2;
                timed("Skip", [&] { voice.Skip(QStringLiteral("Sentence"), 2147483647, nullptr); });
                const double ts = nowMs();
                while (nowMs() - ts < 300)
                    pull();
                skipMs.push_back(silenceAfter(mark));
                (void)QTest::qWaitFor([&] { return ended > before; }, 10000);
            }
            std::printf(
                "   pause: median %.1f ms, worst %.1f ms; skip: median %.1f ms, worst %.1f ms\n"
                "   (from the call to 10 ms of silence; parec adds its own ~5 ms)\n",
                Median(pauseMs), *std::max_element(pauseMs.begin(), pauseMs.end()), Median(skipMs),
                *std::max_element(skipMs.begin(), skipMs.end()));
        }
    }
    if (want(4)) {
        std::printf("4. Memory while reading a 1 MB text\n");
        {
            const long before = StatusKb("self", "VmRSS:");
            const int e = ended;
            timed("Speak", [&] { voice.Speak(textOf(1024 * 1024), SVSFlagsAsync, nullptr); });
            // Unlike a plain sleep this runs the event loop, so the voice's events are handled
            // during the reading as they would be in a program.
            QTest::qWait(10000);
            // VmHWM is the kernel's high-water mark of resident memory for the whole run, so a
            // peak between two looks is not missed. Read before the skip, while the text is still
            // being read.
            const long peak = StatusKb("self", "VmHWM:");
            timed("Skip", [&] { voice.Skip(QStringLiteral("Sentence"), 2147483647, nullptr); });
            (void)QTest::qWaitFor([&] { return ended > e; }, 5000);
            std::printf(
                "   resident at start %ld KB, before the text %ld KB, peak %ld KB: %.1f MB above "
                "idle\n",
                idleRss, before, peak, static_cast<double>(peak - before) / 1024.0);
        }
    }
    if (want(5)) {
        // The order of the values matters: the volume ends at 100 and the rate at 0, and the
        // sections after this one read with them.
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
    }
    if (want(6)) {
        // 6. Idle: after the last text, nothing of the engine should wake up.
        {
            auto switches = [] { return SumThreads(QStringLiteral("self")).switches; };
            // A second for the last reading to settle, so that its switches fall before the first
            // count.
            QThread::sleep(1);
            const long long before = switches();
            QThread::sleep(10);  // the UI thread itself sleeps too: only other threads count
            std::printf(
                "6. Idle for 10 s after the last text: %lld context switches in all threads\n",
                switches() - before);
        }
    }
    if (want(7)) {
        std::printf(
            "7. A reading beside the espeak-ng command-line tool, same text, same sink\n"
            "   (CPU and wake-ups of the engine's threads, and of the whole process with its\n"
            "   main thread, which here only waits and listens; the ratio is the whole\n"
            "   process's CPU over the tool's; wake-ups are context switches;\n"
            "   gap: the sound's span at the sink minus its own span)\n");
        {
            const QString text = textOf(600);
            QProcess wav;
            wav.start(QStringLiteral("espeak-ng"), {QStringLiteral("--stdout"), text});
            wav.waitForFinished(30000);
            // Drops the 44-byte WAV header, so that what is left can be read as 16-bit samples.
            const QByteArray toolWav = wav.readAllStandardOutput().mid(44);
            // The length of the tool's sound as it was made, without a sink. It is measured once,
            // before any load, and is the base for the tool's gap in both rounds.
            const double toolOwnMs =
                LoudSpanMs(reinterpret_cast<const std::int16_t*>(toolWav.constData()),
                           static_cast<std::size_t>(toolWav.size()) / 2);
            for (bool loaded : {false, true}) {
                std::vector<qint64> busy;
                if (loaded) {
                    for (int i = 0; i < 2; ++i) {
                        qint64 pid = 0;
                        // Started detached, the loops are not children of this process, so their
                        // CPU time does not get into the tool's figures. It also means they must
                        // be killed by pid, as they do not end by themselves.
                        QProcess::startDetached(
                            QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("while :; do :; done")},
                            QString(), &pid);
                        busy.push_back(pid);
                    }
                }
                // Ours.
                double oursCpu, oursSec, oursGap, wholeCpu;
                long long wholeSwitches;
                // Filled in this block but called after the summary line is printed, so it holds
                // copies of the two snapshots.
                std::function<void()> perThread;
                long long oursSwitches;
                {
                    // Created before the first snapshot, so starting parec and waiting for its
                    // first data is not charged to the reading.
                    Recorder rec;
                    gSink->withLock([] {
                        gSink->written.clear();
                        gSink->keep = true;
                    });
                    const int before = ended;
                    const std::vector<ThreadStats> a = EngineThreads();
                    const ThreadTotals wholeA = SumThreads(QStringLiteral("self"));
                    QElapsedTimer t;
                    t.start();
                    voice.Speak(text, SVSFlagsAsync, nullptr);
                    while (ended == before && t.elapsed() < 120000) {
                        // Sleeping 100 ms a round keeps the main thread's own share small, since
                        // it is part of the whole process's figures. The events must be processed
                        // here, or the end of the reading would never be counted.
                        QThread::msleep(100);
                        rec.pull();
                        QCoreApplication::processEvents();
                    }
                    oursSec = static_cast<double>(t.elapsed()) / 1000.0;
                    const std::vector<ThreadStats> b = EngineThreads();
                    const ThreadTotals wholeB = SumThreads(QStringLiteral("self"));
                    wholeCpu = wholeB.cpuSeconds - wholeA.cpuSeconds;
                    wholeSwitches = wholeB.switches - wholeA.switches;
                    // The second snapshot is already taken, so this half second, which lets the
                    // last of the sound reach the recording, costs nothing in the figures.
                    for (int i = 0; i < 5; ++i) {
                        QThread::msleep(100);
                        rec.pull();
                    }
                    oursCpu = Sum(b).cpuSeconds - Sum(a).cpuSeconds;
                    oursSwitches = Sum(b).switches - Sum(a).switches;
                    perThread = [a, b, oursSec] { PrintPerThread(a, b, oursSec); };
                    std::vector<std::int16_t> own;
                    gSink->withLock([&] {
                        gSink->keep = false;
                        // A swap is quick whatever the length, so the lock is not held while
                        // samples are copied.
                        own.swap(gSink->written);
                    });
                    // Silence put in between samples on the way out makes the heard span longer
                    // than the written one: 34,020 ms heard against 34,000 ms written is a gap of
                    // +20 ms.
                    oursGap =
                        LoudSpanMs(reinterpret_cast<const std::int16_t*>(rec.audio.constData()),
                                   static_cast<std::size_t>(rec.audio.size()) / 2) -
                        LoudSpanMs(own.data(), own.size());
                }
                // The tool.
                double toolCpu, toolSec, toolGap;
                long long toolSwitches;
                {
                    Recorder rec;
                    rusage a{}, b{};
                    // This total covers only children that have ended and been waited for. The
                    // difference of the two readings is therefore the tool alone: children from
                    // before are in both, and this block's parec is still running at the second.
                    getrusage(RUSAGE_CHILDREN, &a);
                    QElapsedTimer t;
                    t.start();
                    QProcess tool;
                    tool.start(QStringLiteral("espeak-ng"), {text});
                    while (!tool.waitForFinished(100))
                        rec.pull();
                    toolSec = static_cast<double>(t.elapsed()) / 1000.0;
                    getrusage(RUSAGE_CHILDREN, &b);
                    for (int i = 0; i < 5; ++i) {
                        QThread::msleep(100);
                        rec.pull();
                    }
                    auto secs = [](const timeval& v) {
                        return double(v.tv_sec) + double(v.tv_usec) / 1e6;
                    };
                    toolCpu =
                        secs(b.ru_utime) + secs(b.ru_stime) - secs(a.ru_utime) - secs(a.ru_stime);
                    // Voluntary and involuntary switches together, as a tool that is pushed off a
                    // busy core also has to be woken again.
                    toolSwitches = (b.ru_nvcsw + b.ru_nivcsw) - (a.ru_nvcsw + a.ru_nivcsw);
                    toolGap =
                        LoudSpanMs(reinterpret_cast<const std::int16_t*>(rec.audio.constData()),
                                   static_cast<std::size_t>(rec.audio.size()) / 2) -
                        toolOwnMs;
                }
                // Ended before the next round or section starts, which would otherwise run under
                // their load.
                for (qint64 pid : busy)
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
                // The ratios divide our CPU time by the tool's, so 0.30 s against 0.20 s prints
                // 1.50; if the tool's time reads as zero, 0 is printed instead of dividing.
                std::printf(
                    "   %s: ours %.2f s CPU (whole process %.2f s), %.1f wake-ups/s (whole "
                    "process %.1f) over %.1f s, gap %+.1f ms; tool %.2f s CPU, %.1f wake-ups/s "
                    "over %.1f s, gap %+.1f ms; CPU ratio %.2f (engine threads alone %.2f)\n",
                    loaded ? "both cores loaded" : "idle machine", oursCpu, wholeCpu,
                    static_cast<double>(oursSwitches) / oursSec,
                    static_cast<double>(wholeSwitches) / oursSec, oursSec, oursGap, toolCpu,
                    static_cast<double>(toolSwitches) / toolSec, toolSec, toolGap,
                    toolCpu > 0 ? wholeCpu / toolCpu : 0.0, toolCpu > 0 ? oursCpu / toolCpu : 0.0);
                perThread();
            }
        }
    }
    if (want(8)) {
        std::printf(
            "8. Volume to 0 in the middle of a reading, to silence at the sink's monitor (20)\n");
        Recorder rec;
        const QByteArray& audio = rec.audio;
        // From the call to where the sound goes quiet for good (the volume
        // stays at 0 for 600 ms): pauses between words do not count.
        auto quietAfter = [&](std::size_t mark) {
            const auto* s = reinterpret_cast<const std::int16_t*>(audio.constData());
            std::size_t i = static_cast<std::size_t>(audio.size()) / 2;
            while (i > mark && std::abs(s[i - 1]) < 4)
                --i;
            return (static_cast<double>(i) - static_cast<double>(mark)) / 22.05;
        };
        auto listen = [&](int ms) {
            const double t = nowMs();
            while (nowMs() - t < ms)
                rec.pull();
        };
        heardAt = -1;
        const int before = ended;
        voice.Speak(textOf(600), SVSFlagsAsync, nullptr);
        (void)QTest::qWaitFor([&] { return heardAt >= 0; }, 10000);
        listen(1000);  // the long queue is in use
        std::vector<double> ms;
        // Kept apart from longestCall, which section 5 has already printed by now.
        double longest = 0;
        for (int i = 0; i < 20 && ended == before; ++i) {
            const std::size_t mark = static_cast<std::size_t>(audio.size()) / 2;
            longest = std::max(longest, timed("put_Volume", [&] { voice.put_Volume(0); }));
            listen(600);
            // Must come before the volume goes up again: the search starts at the end of the
            // recording and would meet the returning sound first.
            ms.push_back(quietAfter(mark));
            longest = std::max(longest, timed("put_Volume", [&] { voice.put_Volume(100); }));
            // Gives the sound time to return before the next mark.
            listen(600);
        }
        voice.Skip(QStringLiteral("Sentence"), 2147483647, nullptr);
        (void)QTest::qWaitFor([&] { return ended > before; }, 10000);
        std::printf(
            "   median %.1f ms, worst %.1f ms (parec adds its own ~5 ms); longest put_Volume "
            "%.3f ms\n",
            Median(ms), ms.empty() ? -1.0 : *std::max_element(ms.begin(), ms.end()), longest);
    }
    voice.Disconnect();
    // Gives up the benchmark's share while the application object still exists; left to the
    // global's own destruction, it would last until after main has returned. gSink must not be
    // used from here on.
    gEngine.reset();
    return 0;
}
