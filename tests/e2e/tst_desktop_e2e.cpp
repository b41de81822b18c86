// SPDX-License-Identifier: GPL-3.0-or-later
// The built program driven from the desktop on the test desktop's session
// bus: playerctl as a panel or a key binding uses it, and the program's own
// command line; what each does is heard at the null sink.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QtTest>
#include <memory>

#include "Desktop.h"
#include "EndToEnd.h"

namespace {

constexpr int kHeard = 4000;  // ms within which a reading must be heard
constexpr int kQuiet = 300;   // ms of silence that end a reading
// Long enough to be still heard after the commands below.
const QByteArray kText =
    "Uno due tre quattro cinque sei sette otto nove dieci undici dodici tredici quattordici "
    "quindici sedici diciassette diciotto diciannove venti ventuno ventidue ventitre "
    "ventiquattro venticinque ventisei ventisette ventotto ventinove trenta.";

struct Run {
    int code = -1;
    QByteArray out, err;
};

Run Execute(const QString& program, const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run run;
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return run;
    }
    run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

Run Command(const QString& option,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    return Execute(QStringLiteral(VOXA_PROGRAM), {option}, env);
}

QString Status() {
    return QString::fromUtf8(Execute("playerctl", {"-p", "voxanello", "status"}).out.trimmed());
}

}  // namespace

class TestDesktopEndToEnd : public EndToEndTest {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!DesktopAvailable())
            QSKIP("needs the test desktop that scripts/test starts");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the test desktop's session bus");
        if (QStandardPaths::findExecutable("playerctl").isEmpty())
            QSKIP("needs playerctl (scripts/deps installs it)");
    }

    // Without a running copy a command starts nothing: it says so.
    void commandsWithoutTheProgram_data() {
        QTest::addColumn<QString>("option");
        for (const char* option : {"--pause-resume", "--stop", "--repeat", "--next-sentence",
                                   "--previous-sentence", "--read-selection", "--read-clipboard"})
            QTest::newRow(option) << option;
    }
    void commandsWithoutTheProgram() {
        QFETCH(QString, option);
        const Run run = Command(option);
        QCOMPARE(run.code, 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains("not running"), run.err.constData());

        // A session without a bus: the command says there is none.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.insert("XDG_RUNTIME_DIR", config->path());
        const Run noBus = Command(option, env);
        QCOMPARE(noBus.code, 2);
        QVERIFY2(noBus.err.contains("no session bus"), noBus.err.constData());
    }

    void usage() {
        const Run help = Command("--help");
        QCOMPARE(help.code, 0);
        for (const char* option : {"--pause-resume", "--stop", "--repeat", "--next-sentence",
                                   "--previous-sentence", "--read-selection", "--read-clipboard",
                                   "--save", "-h, --help", "--version", "--list-voices"})
            QVERIFY2(help.out.contains(option), option);
        // The exit codes, each with what it means.
        for (const char* code : {"with 1 when", "with 2 when", "with 3 when"})
            QVERIFY2(help.out.contains(code), code);
        const Run h = Command("-h");
        QCOMPARE(h.code, 0);
        QCOMPARE(h.out, help.out);
        const Run unknown = Command("--no-such-option");
        QCOMPARE(unknown.code, 2);
        QVERIFY(unknown.out.isEmpty());
        QVERIFY(unknown.err.contains("--no-such-option"));
        QVERIFY(unknown.err.contains("Usage: voxanello"));
    }

    void version() {
        const Run run = Command("--version");
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QByteArray("voxanello " VOXA_VERSION "\n"));
        QVERIFY(run.err.isEmpty());
    }

    // A bus that takes the connection and never answers: the command gives
    // up within its time and says why, so a key binding never hangs.
    void aCommandGivesUpOnABusThatNeverAnswers_data() {
        QTest::addColumn<bool>("accepts");
        QTest::newRow("the connection waits to be accepted") << false;
        QTest::newRow("the connection is accepted, nothing is said") << true;
    }
    void aCommandGivesUpOnABusThatNeverAnswers() {
        QFETCH(bool, accepts);
        const QString path = config->filePath("bus");
        // A listening socket: the system takes each connection into its
        // backlog; when `accepts`, this test takes them and says nothing.
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        QVERIFY(listening >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listening, 16), 0);
        QList<int> taken;
        auto ended = [&](const QProcess& p) {
            for (int fd;
                 accepts && (fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                taken << fd;
            return p.state() == QProcess::NotRunning;
        };
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
        QProcess command;
        command.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        command.start(QStringLiteral(VOXA_PROGRAM), {"--stop"});
        QVERIFY(command.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(ended(command), 10000);
        qInfo("the command gave up after %lld ms", took.elapsed());
        for (const int fd : taken)
            ::close(fd);
        ::close(listening);
        QCOMPARE(command.exitStatus(), QProcess::NormalExit);
        QCOMPARE(command.exitCode(), 2);
        const QByteArray err = command.readAllStandardError();
        QVERIFY2(err.contains("the session bus does not answer"), err.constData());
        QVERIFY(!accepts || !taken.isEmpty());
    }

    // The voices as the list shows them, each with its index, the same on
    // every run; espeak-ng's first, then Festival's installed ones. It is
    // printed beside a running copy too, which it leaves alone.
    void listVoices() {
        const Run first = Command("--list-voices");
        QCOMPARE(first.code, 0);
        QVERIFY2(first.err.isEmpty(), first.err.constData());
        const QStringList lines = QString::fromUtf8(first.out).split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 1);
        int festivalFrom = -1;
        for (int i = 0; i < lines.size(); ++i) {
            const QString index = lines[i].section('\t', 0, 0);
            const QString description = lines[i].section('\t', 1);
            QCOMPARE(index, QString::number(i));
            QVERIFY(!description.isEmpty());
            if (description.endsWith(", Festival)")) {
                if (festivalFrom < 0)
                    festivalFrom = i;
            } else {
                QVERIFY2(festivalFrom < 0, "an espeak-ng voice after Festival's");
            }
        }
        QVERIFY(first.out.contains("\tItalian (it)\n"));
        if (QFileInfo::exists("/usr/share/festival/voices/italian/lp_diphone"))
            QVERIFY(first.out.contains("\tlp (it, Festival)\n"));
        QVERIFY(start());
        const Run second = Command("--list-voices");
        QCOMPARE(second.code, 0);
        QCOMPARE(second.out, first.out);
        QCOMPARE(program->process.state(), QProcess::Running);
    }

    // A session without a bus: the program runs as ever, and says why the
    // desktop cannot drive it.
    void withoutABusTheProgramRuns() {
        QProcessEnvironment env = program->process.processEnvironment();
        // The test desktop's bus is found only by its address.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        program->process.setProcessEnvironment(env);
        program->process.setProcessChannelMode(QProcess::SeparateChannels);
        QVERIFY(program->start());
        const qint64 from = ear->now();
        QVERIFY(Copy("Si legge anche senza il bus della sessione."));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        const QByteArray err = program->process.readAllStandardError();
        QVERIFY2(err.contains("no session bus"), err.constData());
        QCOMPARE(err.count('\n'), 1);
    }

    // playerctl, as panels and key bindings use it: the player is listed,
    // its status follows the reading, its commands act at once.
    void playerctlDrivesTheReading() {
        QVERIFY(start());
        QCOMPARE(Status(), QStringLiteral("Stopped"));
        qint64 from = ear->now();
        QVERIFY(Copy(kText));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        QTRY_COMPARE(Status(), QStringLiteral("Playing"));
        QVERIFY(Execute("playerctl", {"-p", "voxanello", "metadata", "xesam:title"})
                    .out.startsWith("Uno due tre"));

        QVERIFY(silenced({"playerctl", "-p", "voxanello", "pause"}, "pause"));
        QCOMPARE(Status(), QStringLiteral("Paused"));
        QVERIFY(sounded({"playerctl", "-p", "voxanello", "play"}, "play"));
        QCOMPARE(Status(), QStringLiteral("Playing"));
        QVERIFY(silenced({"playerctl", "-p", "voxanello", "play-pause"}, "play-pause"));
        QCOMPARE(Status(), QStringLiteral("Paused"));
        QVERIFY(sounded({"playerctl", "-p", "voxanello", "play-pause"}, "play-pause"));
        QVERIFY(silenced({"playerctl", "-p", "voxanello", "stop"}, "stop"));
        QTRY_COMPARE(Status(), QStringLiteral("Stopped"));
        // Previous reads the last text again, as the repeat button does.
        QVERIFY(sounded({"playerctl", "-p", "voxanello", "previous"}, "previous"));
        QTRY_COMPARE(Status(), QStringLiteral("Playing"));
        QVERIFY(silenced({"playerctl", "-p", "voxanello", "stop"}, "stop"));
    }

    // The command line's commands, as a keyboard shortcut runs them.
    void commandLineDrivesTheReading() {
        QVERIFY(start());
        const qint64 from = ear->now();
        QVERIFY(Copy(kText));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        QVERIFY(silenced({VOXA_PROGRAM, "--pause-resume"}, "--pause-resume"));
        QVERIFY(sounded({VOXA_PROGRAM, "--pause-resume"}, "--pause-resume"));
        QVERIFY(silenced({VOXA_PROGRAM, "--stop"}, "--stop"));
        QVERIFY(sounded({VOXA_PROGRAM, "--repeat"}, "--repeat"));
        QVERIFY(silenced({VOXA_PROGRAM, "--stop"}, "--stop"));
        // The text read last, read again when asked.
        QVERIFY(sounded({VOXA_PROGRAM, "--read-clipboard"}, "--read-clipboard"));
        QVERIFY(silenced({VOXA_PROGRAM, "--stop"}, "--stop"));
    }

    // A command that does not apply now, as its button would be disabled,
    // is not carried out, and says so with an exit code of its own.
    void aCommandThatDoesNotApplySaysSo() {
        QVERIFY(start());
        const Run idle = Command("--stop");
        QCOMPARE(idle.code, 3);
        QVERIFY2(idle.err.contains("--stop not carried out: nothing is being read"),
                 idle.err.constData());
        QCOMPARE(Command("--repeat").code, 3);
        const qint64 from = ear->now();
        QVERIFY(Copy(kText));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        const Run whileHeard = Command("--repeat");
        QCOMPARE(whileHeard.code, 3);
        QVERIFY2(whileHeard.err.contains("a text is being read"), whileHeard.err.constData());
        QVERIFY(silenced({VOXA_PROGRAM, "--pause-resume"}, "--pause-resume"));
        const Run paused = Command("--stop");
        QCOMPARE(paused.code, 3);
        QVERIFY2(paused.err.contains("--stop not carried out: the reading is paused"),
                 paused.err.constData());
        QVERIFY(paused.out.isEmpty());
        // Still paused; once resumed, stop works.
        QCOMPARE(Status(), QStringLiteral("Paused"));
        QVERIFY(ear->silentFor(500));
        QVERIFY(sounded({VOXA_PROGRAM, "--pause-resume"}, "--pause-resume"));
        QVERIFY(silenced({VOXA_PROGRAM, "--stop"}, "--stop"));
    }

    // A selection is never read unasked; asked, it is read as a copy is.
    void theSelectionIsReadOnlyWhenAsked() {
        QVERIFY(start());
        QProcess xclip;
        xclip.start("xclip", {"-selection", "primary"});
        QVERIFY(xclip.waitForStarted(5000));
        xclip.write("Soltanto selezionato, mai copiato: letto quando lo si chiede.");
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(5000));
        QVERIFY(ear->silentFor(1500));
        QVERIFY(sounded({VOXA_PROGRAM, "--read-selection"}, "--read-selection"));
        QVERIFY(ear->waitQuiet(kQuiet, 20000));
        QCOMPARE(Status(), QStringLiteral("Stopped"));
    }

private:
    bool start() {
        if (!program->start())
            return false;
        // The player is served once the program's event loop runs.
        return QTest::qWaitFor(
            [] { return Execute("playerctl", {"-l"}).out.split('\n').contains("voxanello"); },
            10000);
    }
    // Runs a command that must silence the voice, or make it heard, and
    // prints how long that took from the call: the sample where the voice
    // fell silent or began, with the command's own run time beside it.
    enum Effect { Silence, Sound };
    bool acts(Effect effect, const QStringList& command, const char* what) {
        if (effect == Sound)
            ear->waitQuiet(kQuiet, 5000);
        const qint64 from = ear->now();
        QElapsedTimer call;
        call.start();
        const Run run = Execute(command.front(), command.mid(1));
        const qint64 took = call.elapsed();
        if (run.code != 0 || !run.out.isEmpty()) {
            qWarning() << what << "exit" << run.code << run.out << run.err;
            return false;
        }
        qint64 at = -1;
        if (effect == Silence) {
            if (!ear->waitQuiet(kQuiet, 5000))
                return false;
            at = std::max(ear->lastSound(from), from);
        } else if ((at = ear->waitSound(from, kHeard)) < 0) {
            return false;
        }
        qInfo("%s: %s %.1f ms after the call began (the command ran %lld ms)", what,
              effect == Silence ? "silent" : "heard", (at - from) * 1000.0 / Ear::kRate, took);
        return true;
    }
    bool silenced(const QStringList& command, const char* what) {
        return acts(Silence, command, what);
    }
    bool sounded(const QStringList& command, const char* what) {
        return acts(Sound, command, what);
    }
};

QTEST_MAIN(TestDesktopEndToEnd)
#include "tst_desktop_e2e.moc"
