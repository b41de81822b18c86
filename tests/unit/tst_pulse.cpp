// SPDX-License-Identifier: GPL-3.0-or-later
// The engine on a real PulseAudio server that the test starts and kills
// itself: events in real time, pause, skip, no server and its return, and a
// server that dies in the middle of a reading.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <mutex>

#include "CategoryLog.h"
#include "EspeakEngine.h"
#include "PassThroughSink.h"
#include "PulseSink.h"

namespace {

// A sound server of the test's own, which it starts and kills: PulseAudio,
// or with VOXA_TEST_SOUND=pipewire PipeWire with WirePlumber and its
// PulseAudio service. Its default sink is a null sink "test" in the engine's
// own format.
class Server {
public:
    // A PulseAudio server can play to a pipe sink instead (`fifo` set): it
    // writes into that FIFO what a device would play. A null sink's monitor
    // is not that: when the server rewinds the sink to play new sound at
    // once, the monitor has already handed the recorder what the rewind
    // took back, so the start of each sound comes out mangled there though a
    // device plays it whole.
    explicit Server(const QString& dir, const QString& fifo = QString()) : dir_(dir), fifo_(fifo) {}
    ~Server() { stop(); }
    static bool pipewire() { return qEnvironmentVariable("VOXA_TEST_SOUND") == "pipewire"; }
    QString socket() const {
        return dir_ + (pipewire() ? QStringLiteral("/pulse/native") : QStringLiteral("/native"));
    }
    QString address() const { return QStringLiteral("unix:") + socket(); }
    bool start() { return pipewire() ? startPipewire() : startPulse(); }
    void kill() {
        if (proc_.state() != QProcess::NotRunning) {
            // PipeWire's parts are a process group of their own.
            const auto pid = static_cast<pid_t>(proc_.processId());
            ::kill(pipewire() ? -pid : pid, SIGKILL);
            proc_.waitForFinished(5000);
        }
        QFile::remove(socket());
        if (pipewire()) {
            QDir(dir_ + QStringLiteral("/pulse")).removeRecursively();
            for (const char* name : {"/pipewire-0", "/pipewire-0.lock", "/bus"})
                QFile::remove(dir_ + QLatin1String(name));
        }
    }
    void stop() { kill(); }
    // Stops the server where it is (SIGSTOP) or lets it run on (SIGCONT).
    void signal(int number) {
        const auto pid = static_cast<pid_t>(proc_.processId());
        ::kill(pipewire() ? -pid : pid, number);
    }
    bool running() const { return proc_.state() == QProcess::Running; }

private:
    bool startPulse() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_);
        // A server of the test's own, beside the desktop's: on the session
        // bus it would find the desktop's server's name taken and quit.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        proc_.setProcessEnvironment(env);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                     QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=0"),
                     QStringLiteral("-L"),
                     QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1/native")
                         .arg(dir_),
                     QStringLiteral("-L"),
                     // The engine's own format: what is played is what was written.
                     fifo_.isEmpty() ? QStringLiteral("module-null-sink sink_name=test rate=22050 "
                                                      "channels=1 format=s16le")
                                     : QStringLiteral("module-pipe-sink sink_name=test rate=22050 "
                                                      "channels=1 format=s16le file=%1 "
                                                      "use_system_clock_for_timing=yes")
                                           .arg(fifo_)});
        if (!proc_.waitForStarted(5000))
            return false;
        // The modules load in order: the pipe sink's FIFO comes after the socket.
        return QTest::qWaitFor(
            [&] { return QFile::exists(socket()) && (fifo_.isEmpty() || QFile::exists(fifo_)); },
            10000);
    }
    bool startPipewire() {
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // setsid runs the script as the leader of a new process group.
        proc_.start(QStringLiteral("setsid"),
                    {QStringLiteral("bash"), QStringLiteral(VOXA_PIPEWIRE_SERVER), dir_});
        if (!proc_.waitForStarted(5000) ||
            !QTest::qWaitFor([&] { return QFile::exists(socket()); }, 10000)) {
            return false;
        }
        auto pactl = [&](const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PULSE_SERVER"), address());
            p.setProcessEnvironment(env);
            p.start(QStringLiteral("pactl"), args);
            return p.waitForFinished(5000) && p.exitCode() == 0
                       ? p.readAllStandardOutput().trimmed()
                       : QByteArray();
        };
        if (!QTest::qWaitFor([&] { return !pactl({QStringLiteral("info")}).isEmpty(); }, 10000))
            return false;
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
               QStringLiteral("sink_name=test"), QStringLiteral("rate=22050"),
               QStringLiteral("channels=1"), QStringLiteral("format=s16le")});
        // WirePlumber may choose its own default a moment later.
        return QTest::qWaitFor(
            [&] {
                pactl({QStringLiteral("set-default-sink"), QStringLiteral("test")});
                return pactl({QStringLiteral("get-default-sink")}) == "test";
            },
            10000);
    }

    QString dir_;
    QString fifo_;
    QProcess proc_;
};

// The real sink, keeping a copy of every sample written to it, and of the
// timeline as written and rewritten.
class TeeSink final : public PassThroughSink {
public:
    std::vector<std::int16_t> written;        // under the sink's lock
    std::vector<std::int16_t> timeline;       // by timeline position
    std::vector<std::int16_t> beforeRewrite;  // the timeline as the first rewrite found it
    std::uint64_t rewrittenFrom = kNever;
    void write(const std::int16_t* s, std::size_t n) override {
        written.insert(written.end(), s, s + n);
        put(real.cursor(), s, n);
        real.write(s, n);
    }
    bool rewrite(std::uint64_t from, const std::int16_t* s, std::size_t n) override {
        if (!real.rewrite(from, s, n))
            return false;
        if (rewrittenFrom == kNever) {
            beforeRewrite = timeline;
            rewrittenFrom = from;
        }
        put(from, s, n);
        return true;
    }

private:
    void put(std::uint64_t at, const std::int16_t* s, std::size_t n) {
        timeline.resize(std::max<std::size_t>(timeline.size(), at + n));
        std::copy(s, s + n, timeline.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

// What the test server's null sink plays, as the engine's own samples; or
// what its pipe sink plays, read from that sink's FIFO.
class Ear {
public:
    explicit Ear(const QString& fifo = QString()) {
        if (!fifo.isEmpty()) {
            parec_.start(QStringLiteral("cat"), {fifo});
            return;
        }
        parec_.start(QStringLiteral("parec"),
                     {"-d", "test.monitor", "--raw", "--format=s16le", "--rate=22050",
                      "--channels=1", "--latency-msec=10"});
    }
    ~Ear() {
        parec_.kill();
        parec_.waitForFinished(2000);
    }
    bool started() { return parec_.waitForStarted(5000); }
    // Started, and the sink's first samples are in.
    bool hearing() {
        return started() && QTest::qWaitFor([&] { return size() > 0; });
    }
    // Waits until more than `count` samples have come after those heard so
    // far: a rest, when nothing plays.
    bool hearsMore(std::size_t count) {
        const std::size_t from = size();
        return QTest::qWaitFor([&] { return size() > from + count; });
    }
    // Waits until more than `count` samples have come in all.
    bool heardPast(std::size_t count) {
        return QTest::qWaitFor([&] { return size() > count; }, 10000);
    }
    // The first sample from `from` on that is not silent; `end` when none is
    // before it. (It takes in what has come: a pointer from samples() taken
    // before it may no longer hold.)
    std::size_t firstSound(std::size_t from, std::size_t end) {
        const std::int16_t* heard = samples();
        while (from < end && heard[from] == 0)
            ++from;
        return from;
    }
    std::size_t size() {
        bytes_ += parec_.readAllStandardOutput();
        return static_cast<std::size_t>(bytes_.size()) / 2;
    }
    const std::int16_t* samples() {
        size();
        return reinterpret_cast<const std::int16_t*>(bytes_.constData());
    }

private:
    QProcess parec_;
    QByteArray bytes_;
};

struct Rig {
    std::mutex mutex;
    std::vector<EngineEvent> events;
    QElapsedTimer clock;
    std::vector<qint64> when;
    TeeSink* tee = nullptr;
    std::unique_ptr<EspeakEngine> engine;

    explicit Rig(bool teed = false) {
        if (teed) {
            auto sink = std::make_unique<TeeSink>();
            tee = sink.get();
            engine = std::make_unique<EspeakEngine>(std::move(sink));
        } else {
            engine = std::make_unique<EspeakEngine>(std::make_unique<PulseSink>());
        }
        clock.start();
        engine->setListener([this](const EngineEvent& e) {
            std::lock_guard<std::mutex> g(mutex);
            events.push_back(e);
            when.push_back(clock.elapsed());
        });
    }
    // The engine goes first: its sound thread may still tell it something.
    ~Rig() { engine.reset(); }
    int count(EngineEvent::Kind k, std::uint32_t s = 0) {
        std::lock_guard<std::mutex> g(mutex);
        int n = 0;
        for (const auto& e : events)
            n += e.kind == k && (!s || e.stream == s);
        return n;
    }
    std::size_t size() {
        std::lock_guard<std::mutex> g(mutex);
        return events.size();
    }
    // Prepared as the program is once it is up, with its stream open.
    bool prepared() {
        engine->prepare();
        return QTest::qWaitFor([&] {
            bool ready = false;
            tee->withLock([&] { ready = tee->real.ready(); });
            return ready;
        });
    }
    // While the server is gone the sink tries again at most once a second:
    // speaks until it is back. False if a failure was anything but that.
    bool speakWhenBack(const QString& text, std::uint32_t* s) {
        HRESULT hr = S_OK;
        return QTest::qWaitFor(
                   [&] {
                       hr = engine->speak(text, s);
                       return hr != VOXA_E_NO_SOUND_SERVER;
                   },
                   10000) &&
               hr == S_OK;
    }
};

// Points the engine's next connections at another server for one test.
class ServerAddress {
public:
    explicit ServerAddress(const QString& path) : saved_(qgetenv("PULSE_SERVER")) {
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + path).toUtf8());
    }
    ~ServerAddress() { qputenv("PULSE_SERVER", saved_); }

private:
    QByteArray saved_;
};

// A sound server's socket that takes connections and never says a word, or
// closes each one at once; counts the connections it has taken. While it
// lives, the engine's new connections go to it.
class MuteServer {
public:
    MuteServer(const QString& path, bool hangUp) : address_(path), hangUp_(hangUp) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        if (p.size() >= static_cast<qsizetype>(sizeof(addr.sun_path)))
            return;
        std::memcpy(addr.sun_path, p.constData(), static_cast<std::size_t>(p.size()));
        ::unlink(p.constData());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 16) != 0) {
            close();
        }
    }
    ~MuteServer() {
        for (int c : open_)
            ::close(c);
        close();
    }
    bool listening() const { return fd_ >= 0; }
    // Takes what is waiting; the connections so far.
    int connections() {
        for (int c; fd_ >= 0 && (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ++count_;
            if (hangUp_)
                ::close(c);
            else
                open_.push_back(c);
        }
        return count_;
    }

private:
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    ServerAddress address_;
    int fd_ = -1;
    bool hangUp_;
    int count_ = 0;
    std::vector<int> open_;
};

// A PulseAudio server of the test's own that plays to a pipe sink, as to a
// device that cannot take back what it was given; while it lives, the
// engine's new connections go to it.
struct Device {
    QTemporaryDir dir;
    QString fifo = dir.filePath(QStringLiteral("device"));
    Server server{dir.path(), fifo};
    ServerAddress address{server.socket()};
    bool start() { return dir.isValid() && server.start(); }
};

// Milliseconds of loud sound in samples [from, to).
double LoudMs(const std::int16_t* samples, std::size_t from, std::size_t to) {
    std::size_t loud = 0;
    for (std::size_t i = from; i < to; ++i)
        loud += std::abs(int(samples[i])) > 600;
    return double(loud) / 22.05;
}

}  // namespace

class TestPulse : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // First: before any text, the library's output is not made yet.
    void aPreparedEngineEndsAtOnceWhileTheServerIsSilent();
    void noServerThenRecovery();
    void pauseStopsEventsAndResumeFinishes();
    void skipDropsRestAtOnce();
    void serverDiesMidStream();
    void readingsStartWholeAtTheSink();
    void textsAfterRestsAreHeardWhole_data();
    void textsAfterRestsAreHeardWhole();
    void volumeChangeRewritesTheQueue_data();
    void volumeChangeRewritesTheQueue();
    void aTextWithNothingToSayLeavesTheReaderAsItWas_data();
    void aTextWithNothingToSayLeavesTheReaderAsItWas();
    void speakDoesNotWaitForASilentServer();
    void theFirstTextAfterASilentServerIsReplacedIsHeard();
    void aServerThatStopsMidReadingIsToldAndRecovered();
    void aTextForASilentServerDoesNotHoldTheEnd();
    void goneServerIsTriedAtMostOnceASecond();
    void theServerIsReachedForWhenPrepared();

private:
    QTemporaryDir dir_;
    std::unique_ptr<Server> server_;
};

void TestPulse::initTestCase() {
    QVERIFY(dir_.isValid());
    server_ = std::make_unique<Server>(dir_.path());
    qputenv("PULSE_SERVER", server_->address().toUtf8());
}

void TestPulse::aPreparedEngineEndsAtOnceWhileTheServerIsSilent() {
    // A server that takes the connection and never answers: preparing makes
    // nothing that waits for it (espeak-ng's own probe of the server would),
    // so the program can still end at once.
    MuteServer silent(dir_.filePath(QStringLiteral("mute")), false);
    QVERIFY(silent.listening());
    auto rig = std::make_unique<Rig>();
    rig->engine->prepare();
    QVERIFY(QTest::qWaitFor([&] { return silent.connections() >= 1; }));
    QVERIFY2(!QTest::qWaitFor([&] { return silent.connections() > 1; }, 500),
             "the library's output was made for a server that has not answered");
    QElapsedTimer t;
    t.start();
    rig.reset();
    QVERIFY2(t.elapsed() < 2000, qPrintable(QStringLiteral("ended after %1 ms").arg(t.elapsed())));
}

void TestPulse::noServerThenRecovery() {
    Rig rig;
    std::uint32_t s = 0;
    QElapsedTimer t;
    t.start();
    {
        // Silent unless asked for.
        CategoryLog quiet("voxanello.sound");
        QCOMPARE(rig.engine->speak(QStringLiteral("nobody"), &s), VOXA_E_NO_SOUND_SERVER);
        QVERIFY2(t.elapsed() < 1000, "a missing server must fail at once");
        QVERIFY(!rig.engine->lastErrorDetail().isEmpty());
        QCOMPARE(quiet.lines(), QStringList());
    }
    CategoryLog log("voxanello.sound", CategoryLog::On);
    // The next attempt, a second after the last: the reason goes to the log.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return rig.engine->speak(QStringLiteral("nobody"), &s) == VOXA_E_NO_SOUND_SERVER &&
                   !log.lines().isEmpty();
        },
        3000));
    QTRY_VERIFY2(
        log.says(QStringLiteral("cannot reach the sound server: ") + rig.engine->lastErrorDetail()),
        qPrintable(log.lines().join('\n')));

    QVERIFY(server_->start());
    QVERIFY(rig.speakWhenBack(QStringLiteral("The server is back."), &s));
    QTRY_VERIFY(log.says(QStringLiteral("connected to the sound server")));
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, s) == 1; }, 10000));
    QCOMPARE(rig.count(EngineEvent::StartStream, s), 1);
    QCOMPARE(rig.count(EngineEvent::Word, s), 4);
    // Real time: the words are spread over the second or so the text lasts.
    std::lock_guard<std::mutex> g(rig.mutex);
    QVERIFY(rig.when.back() - rig.when.front() > 500);
}

void TestPulse::pauseStopsEventsAndResumeFinishes() {
    Rig rig;
    std::uint32_t s = 0;
    QCOMPARE(rig.engine->speak(QStringLiteral("One two three four five six seven eight."), &s),
             S_OK);
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::Word, s) >= 2; }, 10000));
    rig.engine->pause();
    // What was already due may still come; then nothing for as long as the pause lasts.
    auto n = rig.size();
    while (QTest::qWaitFor([&] { return rig.size() > n; }, 60))
        n = rig.size();
    QVERIFY2(!QTest::qWaitFor([&] { return rig.size() > n; }, 700), "an event while paused");
    rig.engine->resume();
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, s) == 1; }, 10000));
    QCOMPARE(rig.count(EngineEvent::Word, s), 8);
}

void TestPulse::skipDropsRestAtOnce() {
    Rig rig;
    std::uint32_t a = 0, b = 0;
    rig.engine->speak(
        QStringLiteral("A long text that is stopped early. It would go on for a while."), &a);
    rig.engine->speak(QStringLiteral("Next one."), &b);
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::Word, a) >= 2; }, 10000));
    QCOMPARE(rig.engine->skipSentences(std::numeric_limits<std::int32_t>::max()), S_OK);
    QCOMPARE(rig.count(EngineEvent::EndStream, a), 1);
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, b) == 1; }, 10000));
    QCOMPARE(rig.count(EngineEvent::Word, b), 2);
}

void TestPulse::serverDiesMidStream() {
    Rig rig;
    std::uint32_t a = 0, b = 0, c = 0;
    rig.engine->speak(
        QStringLiteral("This reading is cut off when the server goes away, long before its end."),
        &a);
    rig.engine->speak(QStringLiteral("Queued."), &b);
    rig.engine->speak(QStringLiteral("Also queued."), &c);
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::Word, a) >= 1; }, 10000));
    CategoryLog log("voxanello.sound", CategoryLog::On);
    server_->kill();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return rig.count(EngineEvent::EndStream, a) + rig.count(EngineEvent::EndStream, b) +
                       rig.count(EngineEvent::EndStream, c) ==
                   3;
        },
        5000));
    QTRY_VERIFY2(log.says(QStringLiteral("the connection to the sound server ended")),
                 qPrintable(log.lines().join('\n')));
    std::uint32_t d = 0;
    QCOMPARE(rig.engine->speak(QStringLiteral("still gone"), &d), VOXA_E_NO_SOUND_SERVER);
    // What was said is never in the log, only what happened.
    for (const QString& line : log.lines())
        QVERIFY2(!line.contains(QStringLiteral("queued")) && !line.contains(QStringLiteral("gone")),
                 qPrintable(line));
    QVERIFY(server_->start());
    QVERIFY(rig.speakWhenBack(QStringLiteral("Back."), &d));
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, d) == 1; }, 10000));
}

// What a device plays: every text from its first sample on, sample for
// sample, with nothing before it, also once the queue has grown in a longer
// one.
void TestPulse::readingsStartWholeAtTheSink() {
    if (Server::pipewire())
        QSKIP(
            "PipeWire's graph runs at 48 kHz: what it plays comes back resampled, not "
            "sample for sample (textsAfterRestsAreHeardWhole checks it there)");
    Device device;
    QVERIFY(device.start());
    Ear ear(device.fifo);
    QVERIFY(ear.hearing());
    Rig rig(true);
    const QStringList texts{
        QStringLiteral("Prova numero uno."),
        QStringLiteral("Pane e burro."),
        QStringLiteral("Tre tigri contro tre tigri."),
        QStringLiteral("Ciao a tutti."),
        QStringLiteral("Quattro."),
        QStringLiteral("Uno, due, tre."),
        QStringLiteral("Un testo piu lungo, che dura qualche secondo: la coda si allunga mentre "
                       "suona, e nessun campione va perso.")};
    for (const QString& text : texts) {
        // The stream has run dry since the last text (or never played).
        QVERIFY(ear.hearsMore(4410));
        std::size_t from = 0;
        rig.tee->withLock([&] { from = rig.tee->written.size(); });
        const std::size_t heardFrom = ear.size();
        std::uint32_t s = 0;
        QCOMPARE(rig.engine->speak(text, &s), S_OK);
        QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, s) == 1; }, 10000));
        std::vector<std::int16_t> ours;
        rig.tee->withLock([&] {
            ours.assign(rig.tee->written.begin() + static_cast<std::ptrdiff_t>(from),
                        rig.tee->written.end());
        });
        QVERIFY(ours.size() > 4000);
        QVERIFY(ours.front() != 0);
        const std::size_t end = heardFrom + ours.size() + 22050;
        QVERIFY(ear.heardPast(end));
        const std::size_t first = ear.firstSound(heardFrom, end);
        const std::int16_t* heard = ear.samples();
        // The first sample heard is the first sample of the text, and every
        // one after it follows in order: nothing lost, nothing late.
        std::size_t same = 0;
        while (same < ours.size() && heard[first + same] == ours[same])
            ++same;
        std::size_t lost = 0;  // how far into the text the sound heard begins
        while (lost + 50 < ours.size() &&
               !std::equal(ours.begin() + static_cast<std::ptrdiff_t>(lost),
                           ours.begin() + static_cast<std::ptrdiff_t>(lost + 50), heard + first))
            ++lost;
        QVERIFY2(same == ours.size(),
                 qPrintable(QStringLiteral("\"%1\": heard from its sample %2; %3 of its %4 "
                                           "samples in order")
                                .arg(text)
                                .arg(lost)
                                .arg(same)
                                .arg(ours.size())));
    }
}

void TestPulse::textsAfterRestsAreHeardWhole_data() {
    QTest::addColumn<int>("rest");        // ms between the end of one text and the next copy
    QTest::addColumn<QString>("during");  // what is done to the second text while it plays
    QTest::newRow("no rest") << 0 << QString();
    QTest::newRow("1.5 s") << 1500 << QString();
    QTest::newRow("4 s") << 4000 << QString();
    QTest::newRow("after a pause") << 1500 << QStringLiteral("pause");
    QTest::newRow("after a stop") << 1500 << QStringLiteral("stop");
    QTest::newRow("after a volume change") << 1500 << QStringLiteral("volume");
}

// Copies one after another, each after the one before has ended and the
// stream has run dry: every one is heard, in order, whole.
void TestPulse::textsAfterRestsAreHeardWhole() {
    QFETCH(int, rest);
    QFETCH(QString, during);
    if (!server_->running())
        QVERIFY(server_->start());
    Ear ear;
    QVERIFY(ear.hearing());
    Rig rig(true);
    // The program opens its stream once it is up, well before the first
    // copy; so does this test. (On PipeWire the first moments written to a
    // stream opened that instant can be played before the server has linked
    // it to the sink.)
    QVERIFY(rig.prepared());
    QVERIFY(ear.hearsMore(22050 / 4));
    const QStringList texts{QStringLiteral("Il primo testo copiato."),
                            QStringLiteral("Un secondo testo, un poco piu lungo del primo."),
                            QStringLiteral("Tre."), QStringLiteral("E per finire il quarto.")};
    for (int i = 0; i < texts.size(); ++i) {
        QElapsedTimer resting;
        resting.start();
        QVERIFY(QTest::qWaitFor([&] { return resting.elapsed() >= rest; }, rest + 1000));
        // Where this text goes: in all that is written, and on the timeline.
        std::size_t fromWritten = 0;
        std::uint64_t from = 0;
        rig.tee->withLock([&] {
            fromWritten = rig.tee->written.size();
            from = rig.tee->real.cursor();
        });
        const std::size_t heardFrom = ear.size();
        std::uint32_t s = 0;
        QCOMPARE(rig.engine->speak(texts[i], &s), S_OK);
        bool stopped = false;
        if (i == 1 && !during.isEmpty()) {
            QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::Word, s) >= 2; }, 10000));
            if (during == QLatin1String("pause")) {
                rig.engine->pause();
                QVERIFY(ear.hearsMore(22050 / 2));
                rig.engine->resume();
            } else if (during == QLatin1String("stop")) {
                QCOMPARE(rig.engine->skipSentences(std::numeric_limits<std::int32_t>::max()), S_OK);
                stopped = true;
            } else {
                rig.engine->setVolume(50);
            }
        }
        QVERIFY2(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, s) == 1; }, 10000),
                 qPrintable(QStringLiteral("text %1 never ended").arg(i + 1)));
        if (stopped)
            continue;
        // As it was written; a text whose volume changed as the sink holds
        // it, rewritten at the new volume.
        std::vector<std::int16_t> ours;
        rig.tee->withLock([&] {
            if (i == 1 && during == QLatin1String("volume")) {
                ours.assign(rig.tee->timeline.begin() + static_cast<std::ptrdiff_t>(from),
                            rig.tee->timeline.end());
            } else {
                ours.assign(rig.tee->written.begin() + static_cast<std::ptrdiff_t>(fromWritten),
                            rig.tee->written.end());
            }
        });
        // The lead of silence the sink may put first is not the text's.
        ours.erase(ours.begin(),
                   std::find_if(ours.begin(), ours.end(), [](std::int16_t x) { return x != 0; }));
        QVERIFY(ours.size() > 2000);
        // Heard within a second or so of the copy, and the pause's half second.
        const std::size_t end = heardFrom + ours.size() + 2 * 22050;
        QVERIFY(ear.heardPast(end));
        const std::size_t first = ear.firstSound(heardFrom, end);
        QVERIFY2(first < end, qPrintable(QStringLiteral("text %1 not heard").arg(i + 1)));
        // A server that mixes at another rate (PipeWire's graph at 48 kHz)
        // hands back the samples resampled, not the very same: the sound is
        // measured by how much of it is loud. Silence put in (a pause, a
        // server that ran short) is no loss.
        const double written = LoudMs(ours.data(), 0, ours.size());
        const double heard = LoudMs(ear.samples(), heardFrom, end);
        qInfo("text %d: %.1f ms loud written, %.1f ms heard", i + 1, written, heard);
        QVERIFY2(heard > written * 0.98 - 5,
                 qPrintable(QStringLiteral("text %1: %2 ms of its %3 ms of loud sound heard")
                                .arg(i + 1)
                                .arg(heard, 0, 'f', 1)
                                .arg(written, 0, 'f', 1)));
    }
}

void TestPulse::volumeChangeRewritesTheQueue_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("device");  // heard at a pipe sink; else at a null sink's monitor
    QTest::newRow("down") << 100 << 40 << true;
    QTest::newRow("up") << 30 << 100 << true;
    QTest::newRow("to silence") << 100 << 0 << true;
    // A null sink takes back what it holds to play the new volume at once.
    QTest::newRow("down, on a sink that rewinds") << 100 << 40 << false;
}

// A volume change is heard in the sound the sink already holds: the queued
// part is rewritten at the new volume, with no sample lost or heard twice.
void TestPulse::volumeChangeRewritesTheQueue() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, device);
    if (Server::pipewire())
        QSKIP(
            "PipeWire's graph runs at 48 kHz: what it plays comes back resampled, not "
            "sample for sample (textsAfterRestsAreHeardWhole checks it there)");
    std::unique_ptr<Device> pipe;
    if (device) {
        pipe = std::make_unique<Device>();
        QVERIFY(pipe->start());
    } else if (!server_->running()) {
        QVERIFY(server_->start());
    }
    Ear ear(device ? pipe->fifo : QString());
    QVERIFY(ear.hearing());
    Rig rig(true);
    rig.engine->setVolume(from);
    // Wait for a rest, so the text starts on a quiet sink.
    QVERIFY(ear.hearsMore(4410));
    std::uint64_t textFrom = 0;
    rig.tee->withLock([&] { textFrom = rig.tee->real.cursor(); });
    const std::size_t heardFrom = ear.size();
    std::uint32_t s = 0;
    QCOMPARE(rig.engine->speak(QStringLiteral("Uno, due, tre, quattro, cinque, sei, sette, otto, "
                                              "nove, dieci, undici, dodici."),
                               &s),
             S_OK);
    // Well into the text the long queue holds a good part of a second.
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::Word, s) >= 4; }, 10000));
    std::uint64_t playedAtCall = 0, cursorAtCall = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            rig.tee->withLock([&] {
                playedAtCall = rig.tee->real.played();
                cursorAtCall = rig.tee->real.cursor();
            });
            return cursorAtCall > playedAtCall + 2205;  // 100 ms
        },
        10000));
    rig.engine->setVolume(to);
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, s) == 1; }, 20000));

    std::vector<std::int16_t> before, after;
    std::uint64_t rewrittenFrom = 0;
    rig.tee->withLock([&] {
        before = rig.tee->beforeRewrite;
        after = rig.tee->timeline;
        rewrittenFrom = rig.tee->rewrittenFrom;
    });
    QVERIFY2(rewrittenFrom != AudioSink::kNever, "nothing rewritten");
    QVERIFY(rewrittenFrom >= playedAtCall && rewrittenFrom < cursorAtCall);
    before.resize(after.size());
    // Where the text's sound starts, on the timeline and at the ear.
    std::size_t first = static_cast<std::size_t>(textFrom);
    while (first < after.size() && after[first] == 0)
        ++first;
    QVERIFY(first < after.size());
    const std::size_t length = after.size() - first;
    const std::size_t end = heardFrom + length + 22050;
    QVERIFY(ear.heardPast(end));
    // A monitor mangles the first moments of a sound (see Server): there the
    // comparison starts 100 ms into the text, where it is found again.
    const std::size_t skip = device ? 0 : 2205;
    QVERIFY(length > skip + 50 && first + skip + 50 <= rewrittenFrom);
    std::size_t h = ear.firstSound(heardFrom, end);
    const std::int16_t* heard = ear.samples();
    if (skip > 0) {
        const auto text = before.begin() + static_cast<std::ptrdiff_t>(first + skip);
        std::size_t k = heardFrom;
        while (k + 50 < end && !std::equal(text, text + 50, heard + k))
            ++k;
        QVERIFY2(k + 50 < end, "the text's sound never heard");
        h = k - skip;
    }
    // Every sample is heard once, in order: at the old volume up to some
    // point, at the new one from there on. That point is inside what the
    // sink held when the volume changed: the change did not wait for it.
    std::size_t change = length;
    for (std::size_t i = skip; i < length; ++i) {
        const std::int16_t x = heard[h + i];
        const std::size_t at = first + i;
        if (change == length && x != before[at])
            change = i;
        if (change != length && x != after[at]) {
            QFAIL(qPrintable(QStringLiteral("sample %1 of %2 heard as %3: old %4, new %5")
                                 .arg(i)
                                 .arg(length)
                                 .arg(x)
                                 .arg(before[at])
                                 .arg(after[at])));
        }
    }
    QVERIFY2(change < length, "the new volume was never heard");
    QVERIFY2(first + change < cursorAtCall,
             qPrintable(QStringLiteral("heard at the new volume %1 ms after the call, with %2 ms "
                                       "queued")
                            .arg((double(first + change) - double(playedAtCall)) / 22.05)
                            .arg(double(cursorAtCall - playedAtCall) / 22.05)));
}

void TestPulse::aTextWithNothingToSayLeavesTheReaderAsItWas_data() {
    QTest::addColumn<QString>("blank");
    QTest::addColumn<bool>("first");  // the blank is the stream's first text
    QTest::newRow("three spaces, after a reading and a rest") << QStringLiteral("   ") << false;
    QTest::newRow("two line breaks, after a reading and a rest") << QStringLiteral("\n\n") << false;
    QTest::newRow("three spaces, as the first text") << QStringLiteral("   ") << true;
}

// A text with no sound at all has its start and end, and every text after
// it is heard, on a server that plays a stream only a whole period at a time
// (PipeWire's) as well: there the end of a reading waits in the server until
// more sound comes, and a blank text's few samples never made a period.
void TestPulse::aTextWithNothingToSayLeavesTheReaderAsItWas() {
    QFETCH(QString, blank);
    QFETCH(bool, first);
    if (!server_->running())
        QVERIFY(server_->start());
    Ear ear;
    QVERIFY(ear.hearing());
    Rig rig(true);
    QVERIFY(rig.prepared());
    std::uint32_t s = 0;
    if (!first) {
        QCOMPARE(rig.engine->speak(QStringLiteral("Plain text number one."), &s), S_OK);
        QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, s) == 1; }, 10000));
        // A rest: the stream runs dry.
        QVERIFY(ear.hearsMore(22050 * 3 / 2));
    }
    QCOMPARE(rig.engine->speak(blank, &s), S_OK);
    QVERIFY2(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, s) == 1; }, 5000),
             "the blank text never ended");
    QCOMPARE(rig.count(EngineEvent::StartStream, s), 1);
    QCOMPARE(rig.count(EngineEvent::Word, s), 0);
    for (const QString& text :
         {QStringLiteral("Plain text number two."), QStringLiteral("And a third one.")}) {
        const std::size_t heardFrom = ear.size();
        QCOMPARE(rig.engine->speak(text, &s), S_OK);
        QVERIFY2(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, s) == 1; }, 10000),
                 qPrintable(text + QStringLiteral(" never ended")));
        QCOMPARE(rig.count(EngineEvent::Word, s), 4);
        QVERIFY(ear.heardPast(heardFrom + 22050 / 2));
        QVERIFY2(LoudMs(ear.samples(), heardFrom, ear.size()) > 300,
                 qPrintable(text + QStringLiteral(" not heard")));
    }
}

void TestPulse::speakDoesNotWaitForASilentServer() {
    MuteServer silent(dir_.filePath(QStringLiteral("silent")), false);
    QVERIFY(silent.listening());
    CategoryLog log("voxanello.sound", CategoryLog::On);
    Rig rig;
    rig.engine->prepare();  // as the program does once it is up
    QVERIFY(QTest::qWaitFor([&] { return silent.connections() >= 1; }));
    // The server has the connection and has not answered: the text is taken
    // and waits; Speak itself has returned.
    std::uint32_t s = 0;
    QCOMPARE(rig.engine->speak(QStringLiteral("Waiting for a server."), &s), S_OK);
    QCOMPARE(rig.count(EngineEvent::EndStream, s), 0);
    // The attempt is given up on and the text ends unheard.
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, s) == 1; }, 10000));
    QCOMPARE(rig.count(EngineEvent::StartStream, s), 0);
    QCOMPARE(rig.count(EngineEvent::Word, s), 0);
    // More than a second since that attempt began: the next text makes a new
    // one, and fails as it would on a server that is gone, with the reason.
    const int before = silent.connections();
    std::uint32_t t = 0;
    QCOMPARE(rig.engine->speak(QStringLiteral("And another."), &t), VOXA_E_NO_SOUND_SERVER);
    QCOMPARE(rig.engine->lastErrorDetail(), QStringLiteral("the sound server did not answer"));
    QVERIFY(QTest::qWaitFor([&] { return silent.connections() == before + 1; }));
    QTRY_VERIFY2(log.says(QStringLiteral("took the connection and did not answer")),
                 qPrintable(log.lines().join('\n')));
}

void TestPulse::theFirstTextAfterASilentServerIsReplacedIsHeard() {
    if (!server_->running())
        QVERIFY(server_->start());
    CategoryLog log("voxanello.sound", CategoryLog::On);
    Rig rig;
    std::uint32_t s = 0;
    {
        MuteServer silent(dir_.filePath(QStringLiteral("replaced")), false);
        QVERIFY(silent.listening());
        QCOMPARE(rig.engine->speak(QStringLiteral("Nobody answers."), &s), S_OK);
        QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, s) == 1; }, 10000));
        QCOMPARE(rig.count(EngineEvent::Word, s), 0);
    }
    // The silent server has gone with its connections, and the real one
    // answers at the address the next attempt goes to.
    QTRY_VERIFY2(log.says(QStringLiteral("the connection to the sound server ended")),
                 qPrintable(log.lines().join('\n')));
    QCOMPARE(rig.engine->speak(QStringLiteral("The real server is here."), &s), S_OK);
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, s) == 1; }, 10000));
    QCOMPARE(rig.count(EngineEvent::Word, s), 5);
}

void TestPulse::aServerThatStopsMidReadingIsToldAndRecovered() {
    if (!server_->running())
        QVERIFY(server_->start());
    CategoryLog log("voxanello.sound", CategoryLog::On);
    Rig rig;
    std::uint32_t a = 0, b = 0;
    QCOMPARE(rig.engine->speak(QStringLiteral("This reading stops when the server is stopped, "
                                              "long before it could come to its end."),
                               &a),
             S_OK);
    QCOMPARE(rig.engine->speak(QStringLiteral("Queued behind it."), &b), S_OK);
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::Word, a) >= 1; }, 10000));
    server_->signal(SIGSTOP);
    // Every text is over, and the log says why, once.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return rig.count(EngineEvent::EndStream, a) == 1 &&
                            rig.count(EngineEvent::EndStream, b) == 1;
                 },
                 10000),
             "the reading never ended while the server was stopped");
    const QString stopped = QStringLiteral("the sound server stopped answering");
    QTRY_VERIFY2(log.says(stopped), qPrintable(log.lines().join('\n')));
    // The next text is told, as for a server that never answers.
    std::uint32_t c = 0;
    QCOMPARE(rig.engine->speak(QStringLiteral("Still stopped."), &c), VOXA_E_NO_SOUND_SERVER);
    QCOMPARE(rig.engine->lastErrorDetail(), QStringLiteral("the sound server did not answer"));
    QCOMPARE(log.lines().filter(stopped).size(), 1);
    // Running again, it is heard.
    server_->signal(SIGCONT);
    QVERIFY(rig.speakWhenBack(QStringLiteral("It runs again."), &c));
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, c) == 1; }, 10000));
    QCOMPARE(rig.count(EngineEvent::Word, c), 3);
}

void TestPulse::aTextForASilentServerDoesNotHoldTheEnd() {
    // The engine goes after the silent server: were anything still waiting
    // on the server at the end, the server's going would free it.
    std::unique_ptr<Rig> rig;
    MuteServer silent(dir_.filePath(QStringLiteral("quiet")), false);
    QVERIFY(silent.listening());
    rig = std::make_unique<Rig>();
    std::uint32_t s = 0;
    QCOMPARE(rig->engine->speak(QStringLiteral("Nobody answers."), &s), S_OK);
    QVERIFY(QTest::qWaitFor([&] { return silent.connections() >= 1; }));
    // The text is synthesised (its end comes once the attempt is given up
    // on); espeak-ng does not reach for the server itself on the way.
    QVERIFY(QTest::qWaitFor([&] { return rig->count(EngineEvent::EndStream, s) == 1; }, 10000));
    QCOMPARE(silent.connections(), 1);
    std::uint32_t t = 0;
    rig->engine->speak(QStringLiteral("Still nobody."), &t);
    QElapsedTimer elapsed;
    elapsed.start();
    rig.reset();
    QVERIFY2(elapsed.elapsed() < 2000,
             qPrintable(QStringLiteral("ended after %1 ms").arg(elapsed.elapsed())));
}

void TestPulse::goneServerIsTriedAtMostOnceASecond() {
    MuteServer hangUp(dir_.filePath(QStringLiteral("hangup")), true);
    QVERIFY(hangUp.listening());
    QElapsedTimer t;
    t.start();
    Rig rig;
    // A flood of texts while the server hangs up on every connection: each
    // fails with the reason, and the server is not asked more than once a
    // second.
    int failures = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            std::uint32_t s = 0;
            const HRESULT hr = rig.engine->speak(QStringLiteral("gone"), &s);
            if (hr == VOXA_E_NO_SOUND_SERVER) {
                ++failures;
                if (rig.engine->lastErrorDetail().isEmpty())
                    return true;
            }
            return hangUp.connections() >= 3;
        },
        10000));
    QVERIFY(rig.engine->lastErrorDetail().size() > 0);
    QVERIFY(failures > 10);
    const int tries = hangUp.connections();
    const qint64 ms = t.elapsed();
    QVERIFY2(tries <= ms / 1000 + 1,
             qPrintable(QStringLiteral("%1 tries in %2 ms").arg(tries).arg(ms)));
}

void TestPulse::theServerIsReachedForWhenPrepared() {
    // Made at start-up, the engine leaves the sound server alone; prepared
    // once start-up is over, it reaches for it without waiting.
    MuteServer server(dir_.filePath(QStringLiteral("later")), true);
    QVERIFY(server.listening());
    Rig rig;
    QVERIFY2(!QTest::qWaitFor([&] { return server.connections() > 0; }, 300),
             "the server was reached for while the engine was made");
    QElapsedTimer t;
    t.start();
    rig.engine->prepare();
    QVERIFY(t.elapsed() < 100);
    QVERIFY(QTest::qWaitFor([&] { return server.connections() > 0; }, 5000));
}

QTEST_GUILESS_MAIN(TestPulse)
#include "tst_pulse.moc"
