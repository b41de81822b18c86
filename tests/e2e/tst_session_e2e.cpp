// SPDX-License-Identifier: GPL-3.0-or-later
// The built program against what its session and disk can hold: files of the
// user's beside the settings file, a large settings file, a FIFO in its place,
// copies started with other environments beside a normal one, a start with no
// display, a fallback lock folder taken by another user, the X server going
// away, and a stored value that does not load.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <memory>

#include "Desktop.h"
#include "RegIniFile.h"
#include "SettingsFile.h"

namespace {

constexpr int kHeard = 15000;  // ms within which a copy must be heard
constexpr uid_t kNobody = 65534;

// The first visible window of process `pid` whose name matches, on `display`
// (the test desktop's when empty); empty when none comes within `seconds`.
QByteArray WaitWindow(qint64 pid, const QString& name = QStringLiteral("^Voxanello$"),
                      const QString& display = {}, int seconds = 20) {
    QProcess search;
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        search.setProcessEnvironment(env);
    }
    search.start("timeout", {QString::number(seconds), "xdotool", "search", "--sync",
                             "--onlyvisible", "--pid", QString::number(pid), "--name", name});
    if (!search.waitForFinished((seconds + 5) * 1000) || search.exitCode() != 0)
        return {};
    return search.readAllStandardOutput().split('\n').value(0).trimmed();
}

// Answers a box as a person would: its window takes the focus, then Return.
void AnswerBox(const QByteArray& box) {
    QProcess::execute("xdotool", {"windowactivate", "--sync", box});
    QProcess::execute("xdotool", {"key", "Return"});
}

// The built program, or the one VOXA_PROGRAM names (as the shared fixture's).
QString ProgramPath() {
    return qEnvironmentVariable("VOXA_PROGRAM", QStringLiteral(VOXA_PROGRAM));
}

}  // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!DesktopAvailable())
            QSKIP("needs the test desktop that scripts/test starts");
    }
    void init() {
        config = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(settingsFolder()));
    }
    void cleanup() { config.reset(); }

    // ---- the settings file ----

    void theUsersFilesBesideTheSettingsOutliveARun() {
        const QStringList users{"registry.reg.backup", "registry.reg.old123", "registry.reg.2024ab",
                                "registry.reg.Ab12Cd", "appunti.txt"};
        for (const QString& name : users)
            QVERIFY(WriteFile(settingsFolder() + '/' + name, name.toUtf8()));
        for (int run = 0; run < 2; ++run) {
            Program program(config->path());
            QVERIFY(program.start());
            int code = -1;
            QVERIFY(program.terminate(&code));
            QCOMPARE(code, 0);
        }
        for (const QString& name : users) {
            QFile f(settingsFolder() + '/' + name);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(name + " is gone"));
            QCOMPARE(f.readAll(), name.toUtf8());
        }
        QCOMPARE(Saved(settingsFile(), "sStatoVoxa"), QStringLiteral("barra"));
        // Nothing of the program's own is left beside them.
        QCOMPARE(QDir(settingsFolder()).entryList(QDir::Files | QDir::Hidden).size(),
                 users.size() + 1);
    }

    // A benchmark figure, not a timed test: how long the ending on SIGTERM
    // takes with a settings file of 3 MB (most of it values of other
    // programs', which are kept).
    void theEndWithALargeSettingsFile() {
        QByteArray file = Stored({R"("sdimFont"="20")"});
        file += "\r\n[HKEY_CURRENT_USER\\Software\\Altro]\r\n";
        for (int i = 0; file.size() < 3 * 1024 * 1024; ++i)
            file +=
                QStringLiteral(R"("valore%1"="%2")").arg(i).arg(QString(90, 'x')).toUtf8() + "\r\n";
        QVERIFY(WriteFile(settingsFile(), file));
        QList<qint64> times;
        for (int run = 0; run < 3; ++run) {
            Program program(config->path());
            QVERIFY(program.start());
            QElapsedTimer clock;
            clock.start();
            int code = -1;
            QVERIFY(program.terminate(&code));
            times << clock.elapsed();
            QCOMPARE(code, 0);
        }
        std::sort(times.begin(), times.end());
        qInfo("SIGTERM to exit with a %.1f MB settings file: median %lld ms, worst %lld ms",
              double(QFileInfo(settingsFile()).size()) / (1024 * 1024), times[1], times[2]);
        const TRegIniFile saved("Software", settingsFile());
        QVERIFY(saved.loadError().isEmpty());
        for (const QString& name : kSettingNames)
            QVERIFY2(saved.ReadString("Voxa", name, "<missing>") != "<missing>", qPrintable(name));
        QCOMPARE(saved.ReadString("Voxa", "sdimFont", {}), QStringLiteral("20"));
        QCOMPARE(saved.ReadString("Altro", "valore0", {}), QString(90, 'x'));
    }

    void aFifoAsTheSettingsFileHoldsNothing() {
        QCOMPARE(::mkfifo(QFile::encodeName(settingsFile()).constData(), 0600), 0);
        Program program(config->path());
        // The box that reports the file, or the main window.
        QVERIFY2(program.start(), "no window came");
        // The program ends in order, with the box up.
        int code = -1;
        QVERIFY2(program.terminate(&code), "SIGTERM did not end it");
        QCOMPARE(code, 0);
        // The FIFO is kept aside; the settings are a file of their own again.
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(settingsFile() + ".bad").constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QCOMPARE(::lstat(QFile::encodeName(settingsFile()).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(Saved(settingsFile(), "sdimFont"), QStringLiteral("12"));
    }

    void theSettingsAreSavedWhenTheXServerGoesAway() {
        QVERIFY(WriteFile(settingsFile(), Stored({R"("stPos"="123")", R"("sdimFont"="21")"})));
        // An X server of the test's own, to end under the program.
        QTemporaryFile displayFile;
        QVERIFY(displayFile.open());
        QProcess xvfb;
        xvfb.setStandardOutputFile(displayFile.fileName());
        xvfb.setStandardErrorFile(QProcess::nullDevice());
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        QVERIFY(xvfb.waitForStarted());
        QString display;
        QTRY_VERIFY([&] {
            displayFile.seek(0);
            display = QString::fromLatin1(displayFile.readAll().trimmed());
            return !display.isEmpty();
        }());
        display.prepend(':');

        Program program(config->path());
        QProcessEnvironment env = program.process.processEnvironment();
        env.insert("DISPLAY", display);
        program.process.setProcessEnvironment(env);
        program.process.start(ProgramPath(), {});
        QVERIFY(program.process.waitForStarted());
        QVERIFY2(!WaitWindow(program.process.processId(), "^Voxanello$", display).isEmpty(),
                 "no window on the test's own display");

        xvfb.terminate();  // the X server we started, by its id
        QVERIFY(xvfb.waitForFinished(10000));
        QVERIFY2(program.process.waitForFinished(10000), "the program outlived its display");
        const TRegIniFile saved("Software", settingsFile());
        QVERIFY(saved.loadError().isEmpty());
        for (const QString& name : kSettingNames)
            QVERIFY2(saved.ReadString("Voxa", name, "<missing>") != "<missing>", qPrintable(name));
        QCOMPARE(saved.ReadString("Voxa", "stPos", {}), QStringLiteral("123"));
        QCOMPARE(saved.ReadString("Voxa", "sdimFont", {}), QStringLiteral("21"));
    }

    // Every stored value is tried bad, one at a time, in the window tests;
    // here one of them in the real program: the box, then a run as usual.
    void aBadValueSpoilsNeitherTheRunNorTheFile() {
        QVERIFY(WriteFile(settingsFile(), Stored({R"("sdimFont"="12pt")", R"("stPos"="77")",
                                                  R"("sStatoVoxa"="dialogo")"})));
        Program program(config->path());
        program.process.start(ProgramPath(), {});
        QVERIFY(program.process.waitForStarted());
        const QByteArray box = WaitWindow(program.process.processId());
        QVERIFY2(!box.isEmpty(), "no box");
        AnswerBox(box);
        QTRY_VERIFY([&] {
            QProcess name;
            name.start("xdotool", {"getwindowname", box});
            name.waitForFinished();
            return name.exitCode() != 0;  // the box is gone
        }());
        program.window = WaitWindow(program.process.processId());
        QVERIFY(!program.window.isEmpty());
        Ear ear;
        const qint64 from = ear.now();
        QVERIFY(Copy("Un valore sbagliato non guasta nulla"));
        QVERIFY2(ear.waitSound(from, kHeard) >= 0, "the copy was not heard");
        int code = -1;
        QVERIFY(program.terminate(&code));
        QCOMPARE(code, 0);
        QCOMPARE(Saved(settingsFile(), "sdimFont"), QStringLiteral("12"));
        QCOMPARE(Saved(settingsFile(), "stPos"), QStringLiteral("77"));
        QCOMPARE(Saved(settingsFile(), "sStatoVoxa"), QStringLiteral("dialogo"));
        QVERIFY(Saved(settingsFile(), "stIdxVoce").toInt() >= 0);
    }

    // ---- one copy per user ----

    void copiesStartedWithOtherEnvironmentsAreOne() {
        // The session's copy has its XDG_RUNTIME_DIR; one from a terminal or
        // a job has none, or another, and other temporary folders and homes.
        // All keep the test desktop's sound server, display and lock root.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config->path());
        env.insert("PULSE_SERVER",
                   "unix:" + qEnvironmentVariable("XDG_RUNTIME_DIR") + "/pulse/native");
        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(ProgramPath(), {});
        QVERIFY(first.waitForStarted());
        QVERIFY2(!WaitWindow(first.processId()).isEmpty(), "the first copy did not start");
        const QString other = config->filePath("other");
        QVERIFY(QDir().mkpath(other));
        ::chmod(QFile::encodeName(other).constData(), 0700);
        for (const bool otherRuntime : {false, true}) {
            QProcessEnvironment second = env;
            if (otherRuntime)
                second.insert("XDG_RUNTIME_DIR", other);
            else
                second.remove("XDG_RUNTIME_DIR");
            second.insert("TMPDIR", other);
            second.insert("HOME", other);
            QProcess copy;
            copy.setProcessEnvironment(second);
            copy.start(ProgramPath(), {});
            QVERIFY(copy.waitForStarted());
            const bool ended = copy.waitForFinished(15000);
            if (!ended) {
                copy.kill();
                copy.waitForFinished();
            }
            QVERIFY2(ended, otherRuntime ? "a copy with another XDG_RUNTIME_DIR runs"
                                         : "a copy without XDG_RUNTIME_DIR runs");
            QCOMPARE(copy.exitCode(), 1);
            const QByteArray err = copy.readAllStandardError();
            QVERIFY2(err.contains("a copy of Voxanello already runs"), err.constData());
        }
        QCOMPARE(first.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
    }

    // A start that cannot go on says why, in words, and ends with 1.
    void aStartThatCannotGoOnSaysWhy_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("no display named") << QString() << QByteArray("DISPLAY is not set");
        QTest::newRow("a display nobody serves")
            << ":4093" << QByteArray("cannot reach the display :4093");
    }
    void aStartThatCannotGoOnSaysWhy() {
        QFETCH(QString, display);
        QFETCH(QByteArray, said);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config->path());
        env.remove("WAYLAND_DISPLAY");
        if (display.isEmpty())
            env.remove("DISPLAY");
        else
            env.insert("DISPLAY", display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(ProgramPath(), {});
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QByteArray err = program.readAllStandardError();
        QVERIFY2(err.startsWith("voxanello: ") && err.contains(said), err.constData());
        QCOMPARE(err.count('\n'), 1);
    }

    void aSquattedFallbackFolderIsPassedOver() {
        const Squat squat = squatFallback(false);
        if (!squat.ok)
            QSKIP("needs to give a folder to another user (root)");
        QProcess program;
        program.setProcessEnvironment(squat.env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(ProgramPath(), {});
        QVERIFY(program.waitForStarted());
        QVERIFY2(!WaitWindow(program.processId()).isEmpty(), "it did not start");
        QVERIFY(QFile::exists(squat.home + "/.cache/voxanello/OneOnlyDemo"));
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
    }

    void withNoPrivateFolderABoxSaysWhy() {
        const Squat squat = squatFallback(true);
        if (!squat.ok)
            QSKIP("needs to give a folder to another user (root)");
        QProcess program;
        program.setProcessEnvironment(squat.env);
        program.start(ProgramPath(), {});
        QVERIFY(program.waitForStarted());
        const QByteArray box = WaitWindow(program.processId());
        QVERIFY2(!box.isEmpty(),
                 qPrintable("it ended without a word: " +
                            QString::number(
                                program.state() == QProcess::NotRunning ? program.exitCode() : -1) +
                            " " + program.readAllStandardError()));
        AnswerBox(box);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 1);
        const QByteArray why = program.readAllStandardError();
        QVERIFY2(why.contains("only one copy") && why.contains(squat.temp.toUtf8()), why);
    }

private:
    QString settingsFolder() const { return config->filePath("voxanello"); }
    QString settingsFile() const { return settingsFolder() + "/registry.reg"; }

    struct Squat {
        bool ok = false;
        QProcessEnvironment env;
        QString temp;
        QString home;
    };
    // The program's places under a root of the test's own (the machine's
    // session folder is not under it), where another user has made the
    // temporary folder's lock folder first; in the home too when
    // `everywhere`.
    Squat squatFallback(bool everywhere) {
        Squat s;
        const QString root = config->filePath("root");
        const passwd* user = getpwuid(getuid());
        if (!user)
            return s;
        s.temp = root + "/tmp";
        s.home = root + QFile::decodeName(user->pw_dir);
        QDir().mkpath(s.temp);
        QDir().mkpath(s.home);
        ::chmod(QFile::encodeName(config->path()).constData(), 0755);
        ::chmod(QFile::encodeName(s.temp).constData(), 01777);
        const QString squatted = s.temp + "/voxanello-" + QString::number(getuid());
        QDir().mkpath(squatted);
        if (::chown(QFile::encodeName(squatted).constData(), kNobody, kNobody) != 0)
            return s;
        if (everywhere) {
            const QString cache = s.home + "/.cache/voxanello";
            QDir().mkpath(cache);
            if (::chown(QFile::encodeName(cache).constData(), kNobody, kNobody) != 0)
                return s;
        }
        s.env = QProcessEnvironment::systemEnvironment();
        s.env.insert("VOXANELLO_TEST_ROOT", root);
        s.env.insert("XDG_CONFIG_HOME", config->path());
        s.ok = true;
        return s;
    }

    std::unique_ptr<QTemporaryDir> config;
};

QTEST_MAIN(TestSession)
#include "tst_session_e2e.moc"
