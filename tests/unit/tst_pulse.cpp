// The engine on a real PulseAudio server that the test starts and kills
// itself: events in real time, pause, skip, no server and its return, and a
// server that dies in the middle of a reading.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <mutex>

#include "EspeakEngine.h"
#include "PulseSink.h"

namespace {

class Server {
public:
    explicit Server(const QString& dir) : dir_(dir) {}
    ~Server() { stop(); }
    QString address() const { return QStringLiteral("unix:") + dir_ + QStringLiteral("/native"); }
    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_);
        proc_.setProcessEnvironment(env);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                     QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=0"),
                     QStringLiteral("-L"),
                     QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1/native")
                         .arg(dir_),
                     QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=test")});
        if (!proc_.waitForStarted(5000))
            return false;
        return QTest::qWaitFor([&] { return QFile::exists(dir_ + QStringLiteral("/native")); },
                               10000);
    }
    void kill() {
        if (proc_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(proc_.processId()), SIGKILL);
            proc_.waitForFinished(5000);
        }
        QFile::remove(dir_ + QStringLiteral("/native"));
    }
    void stop() { kill(); }

private:
    QString dir_;
    QProcess proc_;
};

struct Rig {
    std::unique_ptr<EspeakEngine> engine{new EspeakEngine(std::make_unique<PulseSink>())};
    std::mutex mutex;
    std::vector<EngineEvent> events;
    QElapsedTimer clock;
    std::vector<qint64> when;
    Rig() {
        clock.start();
        engine->setListener([this](const EngineEvent& e) {
            std::lock_guard<std::mutex> g(mutex);
            events.push_back(e);
            when.push_back(clock.elapsed());
        });
    }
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
};

}  // namespace

class TestPulse : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noServerThenRecovery();
    void pauseStopsEventsAndResumeFinishes();
    void skipDropsRestAtOnce();
    void serverDiesMidStream();

private:
    QTemporaryDir dir_;
    std::unique_ptr<Server> server_;
};

void TestPulse::initTestCase() {
    QVERIFY(dir_.isValid());
    server_ = std::make_unique<Server>(dir_.path());
    qputenv("PULSE_SERVER", server_->address().toUtf8());
}

void TestPulse::noServerThenRecovery() {
    Rig rig;
    std::uint32_t s = 0;
    QElapsedTimer t;
    t.start();
    QCOMPARE(rig.engine->speak(QStringLiteral("nobody"), &s), VOXA_E_NO_SOUND_SERVER);
    QVERIFY2(t.elapsed() < 1000, "a missing server must fail at once");
    QVERIFY(!rig.engine->lastErrorDetail().isEmpty());

    QVERIFY(server_->start());
    QCOMPARE(rig.engine->speak(QStringLiteral("The server is back."), &s), S_OK);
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
    server_->kill();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return rig.count(EngineEvent::EndStream, a) + rig.count(EngineEvent::EndStream, b) +
                       rig.count(EngineEvent::EndStream, c) ==
                   3;
        },
        5000));
    std::uint32_t d = 0;
    QCOMPARE(rig.engine->speak(QStringLiteral("still gone"), &d), VOXA_E_NO_SOUND_SERVER);
    QVERIFY(server_->start());
    QCOMPARE(rig.engine->speak(QStringLiteral("Back."), &d), S_OK);
    QVERIFY(QTest::qWaitFor([&] { return rig.count(EngineEvent::EndStream, d) == 1; }, 10000));
}

QTEST_GUILESS_MAIN(TestPulse)
#include "tst_pulse.moc"
