// SPDX-License-Identifier: GPL-3.0-or-later
// The program's windows on the test desktop: the built program goes to jwm's
// notification area and comes back, ends from the tray menu, starts on a
// desktop without a notification area, ends in order on a signal while it
// asks, and puts its text window back where it was at the last exit.
#include <signal.h>

#include <QtTest>
#include <memory>

#include "Desktop.h"
#include "EndToEnd.h"
#include "RegIniFile.h"

namespace {

// xdotool on a given display; its output, trimmed.
QByteArray Xdo(const QStringList& args, const QString& display = {}) {
    QProcess p;
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
    }
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput().trimmed();
}

// The program's windows that are on screen now (the main window, the icon in
// the notification area, the boxes): those that carry its process number.
QList<QByteArray> VisibleWindows(const Program& program, const QString& display = {}) {
    const QByteArray out = Xdo(
        {"search", "--all", "--onlyvisible", "--pid", QString::number(program.process.processId())},
        display);
    QList<QByteArray> windows;
    for (const QByteArray& w : out.split('\n'))
        if (!w.trimmed().isEmpty())
            windows << w.trimmed();
    return windows;
}

bool Visible(const Program& program, const QByteArray& window, const QString& display = {}) {
    return VisibleWindows(program, display).contains(window);
}

// A click at a place in a window, in pixels from its top-left corner.
void ClickAt(const QByteArray& window, int x, int y, const QString& display = {}) {
    Xdo({"mousemove", "--window", QString::fromLatin1(window), QString::number(x),
         QString::number(y), "click", "1"},
        display);
}

constexpr int kIconModeX = 72;  // ToolButton11: after a separator, a button and a separator
constexpr int kInfoX = 320;     // ToolButton8, after the reader's three and a separator
constexpr int kBarY = 20;

// A window of the program on screen other than those in `except`.
QByteArray WaitWindow(const Program& program, const QList<QByteArray>& except,
                      const QString& display = {}, int ms = 10000) {
    QByteArray found;
    (void)QTest::qWaitFor(
        [&] {
            for (const QByteArray& w : VisibleWindows(program, display))
                if (!except.contains(w)) {
                    found = w;
                    return true;
                }
            return false;
        },
        ms);
    return found;
}

// What xwininfo says of a window (with "-tree", of its place in the tree).
QByteArray WindowInfo(const QByteArray& window, const QString& display = {}, bool tree = false) {
    QProcess p;
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
    }
    QStringList args{"-id", QString::fromLatin1(window)};
    if (tree)
        args << "-tree";
    p.start(QStringLiteral("xwininfo"), args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

int InfoValue(const QByteArray& info, const char* label) {
    const int at = info.indexOf(label);
    return at < 0 ? -1 : info.mid(at + int(qstrlen(label))).split('\n').value(0).trimmed().toInt();
}

// The top-left corner of the window's frame, where the window manager put
// it: the client's place on the screen less its place inside the frame.
QPoint FrameOrigin(const QByteArray& window) {
    const QByteArray info = WindowInfo(window);
    return {InfoValue(info, "Absolute upper-left X:") - InfoValue(info, "Relative upper-left X:"),
            InfoValue(info, "Absolute upper-left Y:") - InfoValue(info, "Relative upper-left Y:")};
}

QSize ClientSize(const QByteArray& window) {
    const QByteArray info = WindowInfo(window);
    return {InfoValue(info, "Width:"), InfoValue(info, "Height:")};
}

// Whether a window manager has framed the window: its parent is not the root.
bool Framed(const QByteArray& window, const QString& display) {
    const QByteArray info = WindowInfo(window, display, true);
    const int at = info.indexOf("Parent window id:");
    return at >= 0 && !info.mid(at).split('\n').value(0).contains("(the root window)");
}

// A property of a window as xprop prints it, after the '=' (or ':' when it
// has none); empty when the window has no such property.
QByteArray Property(const QByteArray& window, const char* name, const QString& display = {}) {
    QProcess p;
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
    }
    p.start(QStringLiteral("xprop"),
            {"-id", QString::fromLatin1(window), QString::fromLatin1(name)});
    p.waitForFinished(10000);
    const QByteArray out = p.readAllStandardOutput();
    if (out.contains("not found") || out.contains("no such atom"))
        return {};
    const int eq = out.indexOf('=');
    return (eq >= 0 ? out.mid(eq + 1) : out.mid(out.indexOf(':') + 1)).trimmed();
}

// An X display of the test's own, for a desktop whose parts the test starts
// and ends itself; each part runs with a scratch home.
class OwnDisplay {
public:
    OwnDisplay() {
        env_.insert("HOME", home_.path());
        xvfb_.setProcessEnvironment(env_);
        xvfb_.start("sh", {"-c",
                           "exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp "
                           "2>/dev/null"});
        if (xvfb_.waitForStarted(5000) &&
            QTest::qWaitFor([&] { return xvfb_.canReadLine(); }, 10000))
            name = ":" + QString::fromLatin1(xvfb_.readLine().trimmed());
        env_.insert("DISPLAY", name);
    }
    ~OwnDisplay() {
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
    }
    // The environment of a program on this display.
    QProcessEnvironment env() const { return env_; }
    // Starts a program on the display; it is the caller's to end.
    bool run(QProcess& process, const QString& program, const QStringList& args = {}) const {
        QProcessEnvironment penv = process.processEnvironment();
        if (penv.isEmpty())
            penv = env_;
        penv.insert("DISPLAY", name);
        process.setProcessEnvironment(penv);
        process.start(program, args);
        return process.waitForStarted(5000);
    }

    QString name;  // empty when the server did not start

private:
    QTemporaryDir home_;
    QProcessEnvironment env_ = QProcessEnvironment::systemEnvironment();
    QProcess xvfb_;
};

QString Saved(const QString& config, const char* name) {
    return TRegIniFile("Software", config + QStringLiteral("/voxanello/registry.reg"))
        .ReadString("Voxa", name, "<missing>");
}

}  // namespace

class TestTrayEndToEnd : public EndToEndTest {
    Q_OBJECT
public:
    TestTrayEndToEnd() : EndToEndTest(Ears::Deaf) {}

private slots:
    // The icon of the program in the notification area: once the main window
    // is hidden, its only window on screen. The click is repeated while the
    // window is still there: a window just mapped may not take it yet.
    QByteArray enterIconMode() {
        QByteArray icon;
        for (int attempt = 0; attempt < 5 && icon.isEmpty(); ++attempt) {
            ClickAt(program->window, kIconModeX, kBarY);
            (void)QTest::qWaitFor(
                [&] {
                    const QList<QByteArray> windows = VisibleWindows(*program);
                    if (windows.contains(program->window) || windows.size() != 1)
                        return false;
                    icon = windows[0];
                    return true;
                },
                2000);
        }
        return icon;
    }

    // A double click with any button brings the main window back.
    void iconModeAndADoubleClickBack_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("left") << "1";
        QTest::newRow("middle") << "2";
        QTest::newRow("right") << "3";
    }
    void iconModeAndADoubleClickBack() {
        QFETCH(QString, button);
        QVERIFY(program->start());
        const QByteArray icon = enterIconMode();
        QVERIFY2(!icon.isEmpty(), "no icon in the notification area");
        QVERIFY(!Visible(*program, program->window));
        Xdo({"mousemove", "--window", QString::fromLatin1(icon), "4", "4", "click", "--repeat", "2",
             "--delay", "60", button});
        QTRY_VERIFY_WITH_TIMEOUT(Visible(*program, program->window), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!Visible(*program, icon), 10000);
        // And nothing else is left open (the tray menu).
        QTRY_VERIFY_WITH_TIMEOUT(VisibleWindows(*program) == QList<QByteArray>{program->window},
                                 5000);
    }

    void esciFromTheTrayAsksAndOnlySiEnds() {
        QVERIFY(program->start());
        const QByteArray icon = enterIconMode();
        QVERIFY(!icon.isEmpty());
        auto askToEnd = [&] {
            // The right button opens the tray menu; its last item is "Esci".
            Xdo({"mousemove", "--window", QString::fromLatin1(icon), "4", "4", "click", "3"});
            const QByteArray menu = WaitWindow(*program, {program->window, icon});
            if (menu.isEmpty())
                return menu;
            Xdo({"key", "Up", "Return"});
            return WaitWindow(*program, {program->window, icon, menu});
        };
        QByteArray question = askToEnd();
        QVERIFY2(!question.isEmpty(), "no exit question");
        Xdo({"windowactivate", "--sync", QString::fromLatin1(question)});
        Xdo({"key", "alt+n"});
        QTRY_VERIFY_WITH_TIMEOUT(!Visible(*program, question), 10000);
        QCOMPARE(program->process.state(), QProcess::Running);
        QVERIFY(Visible(*program, icon));
        QVERIFY(!Visible(*program, program->window));

        question = askToEnd();
        QVERIFY(!question.isEmpty());
        Xdo({"windowactivate", "--sync", QString::fromLatin1(question)});
        Xdo({"key", "Return"});  // the focus is on "Sì"
        QVERIFY(program->process.waitForFinished(10000));
        QCOMPARE(program->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->process.exitCode(), 0);
        // Saved; icon mode itself is never stored.
        QCOMPARE(Saved(config->path(), "stPosBarra"), QStringLiteral("300"));
        QCOMPARE(Saved(config->path(), "sStatoVoxa"), QStringLiteral("<missing>"));
    }

    // The notification area goes away with the icon in it (its owner, the
    // window manager here, ends in order) and comes again: each time the
    // main window comes back in view, and icon mode works with the new area.
    void theAreaGoingAwayBringsTheWindowBackAndItsReturnTheIcon() {
        OwnDisplay display;
        QVERIFY(!display.name.isEmpty());
        QProcess wm;
        QVERIFY(display.run(wm, "jwm"));
        Program own(config->path());
        QVERIFY(display.run(own.process, QStringLiteral(VOXA_PROGRAM)));
        QByteArray main;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                main = Xdo({"search", "--onlyvisible", "--pid",
                            QString::number(own.process.processId()), "--name", "^Voxanello$"},
                           display.name)
                           .split('\n')
                           .value(0);
                return !main.isEmpty();
            }(),
            20000);
        for (int round = 0; round < 4; ++round) {
            // Icon mode: the icon is the program's only window on screen. The
            // click is repeated while the window may not take it yet.
            QByteArray icon;
            for (int attempt = 0; attempt < 10 && icon.isEmpty(); ++attempt) {
                ClickAt(main, kIconModeX, kBarY, display.name);
                (void)QTest::qWaitFor(
                    [&] {
                        const QList<QByteArray> windows = VisibleWindows(own, display.name);
                        if (windows.contains(main) || windows.size() != 1 ||
                            Property(windows[0], "_XEMBED_INFO", display.name).isEmpty())
                            return false;
                        icon = windows[0];
                        return true;
                    },
                    2000);
            }
            QVERIFY2(!icon.isEmpty(), qPrintable(QStringLiteral("no icon in round %1").arg(round)));
            ::kill(pid_t(wm.processId()), SIGTERM);
            QVERIFY(wm.waitForFinished(10000));
            QTRY_VERIFY2_WITH_TIMEOUT(
                Visible(own, main, display.name),
                qPrintable(QStringLiteral("no main window in round %1").arg(round)), 10000);
            // The new window manager frames the window once its own tray,
            // made first, is there.
            QVERIFY(display.run(wm, "jwm"));
            QTRY_VERIFY_WITH_TIMEOUT(Visible(own, main, display.name) && Framed(main, display.name),
                                     10000);
        }
        QCOMPARE(own.process.state(), QProcess::Running);
        ::kill(pid_t(wm.processId()), SIGTERM);
        QVERIFY(wm.waitForFinished(10000));
    }

    void withoutANotificationAreaTheWindowStaysInView() {
        // A desktop of its own, with no window manager and so no tray.
        QTemporaryDir home;
        QProcess xvfb;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        xvfb.setProcessEnvironment(env);
        xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb.start("sh", {"-c",
                          "exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp "
                          "2>/dev/null"});
        QVERIFY(xvfb.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 10000);
        const QString display = ":" + QString::fromLatin1(xvfb.readLine().trimmed());
        {
            Program bare(config->path());
            QProcessEnvironment penv = bare.process.processEnvironment();
            penv.insert("DISPLAY", display);
            bare.process.setProcessEnvironment(penv);
            bare.process.start(QStringLiteral(VOXA_PROGRAM), {});
            QVERIFY(bare.process.waitForStarted(5000));
            QByteArray main;
            (void)QTest::qWaitFor(
                [&] {
                    main = Xdo({"search", "--onlyvisible", "--pid",
                                QString::number(bare.process.processId()), "--name", "^Voxanello$"},
                               display)
                               .split('\n')
                               .value(0);
                    return !main.isEmpty();
                },
                20000);
            QVERIFY(!main.isEmpty());
            // The error box comes up, with the program's title. On a loaded
            // machine the first click can come before the window takes
            // input: it is clicked again until the box is there.
            QByteArray box;
            (void)QTest::qWaitFor(
                [&] {
                    ClickAt(main, kIconModeX, kBarY, display);
                    box = WaitWindow(bare, {main}, display, 3000);
                    return !box.isEmpty();
                },
                20000);
            QVERIFY2(!box.isEmpty(), "no error box");
            // No window manager: the focus goes where the test puts it, and
            // again while the box is still there.
            // Each try presses a key, so it is not a look the QTRY macros may repeat.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             Xdo({"windowfocus", "--sync", QString::fromLatin1(box)}, display);
                             Xdo({"key", "Return"}, display);
                             return QTest::qWaitFor([&] { return !Visible(bare, box, display); },
                                                    1000);
                         },
                         10000),
                     "the box did not go with Return");
            // And the main window is in view again.
            QTRY_VERIFY_WITH_TIMEOUT(Visible(bare, main, display), 10000);
            ::kill(pid_t(bare.process.processId()), SIGTERM);
            QVERIFY(bare.process.waitForFinished(10000));
            QCOMPARE(bare.process.exitCode(), 0);
        }
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }

    void aSignalWhileTheQuestionIsUpEndsInOrder() {
        QVERIFY(program->start());
        // Away from its default place, to see that the place in use is saved.
        Xdo({"windowmove", QString::fromLatin1(program->window), "150", "250"});
        Xdo({"windowactivate", "--sync", QString::fromLatin1(program->window)});
        Xdo({"key", "alt+F4"});
        const QByteArray question = WaitWindow(*program, {program->window});
        QVERIFY2(!question.isEmpty(), "no exit question");
        int code = -1;
        QElapsedTimer t;
        t.start();
        QVERIFY(program->terminate(&code));
        qInfo("ended %lld ms after SIGTERM", t.elapsed());
        QCOMPARE(code, 0);
        QVERIFY(Saved(config->path(), "slPosBarra") != QStringLiteral("400"));
        QCOMPARE(Saved(config->path(), "sStatoVoxa"), QStringLiteral("barra"));
    }

    // The text window's place and size at exit, in every way it may have
    // been shown and hidden during the run: the next start puts it exactly
    // where it was.
    void theTextWindowComesBackWhereItWas_data() {
        QTest::addColumn<QString>("run");
        QTest::newRow("never shown") << "none";
        QTest::newRow("shown, hidden by the close delay") << "delay";
        QTest::newRow("visible at exit") << "visible";
        QTest::newRow("closed during a reading, shown again, visible at exit") << "closed visible";
        QTest::newRow("a text queued, closed during a reading, shown again") << "queued closed";
    }
    void theTextWindowComesBackWhereItWas() {
        QFETCH(QString, run);
        const QPoint place(300, 250);
        const QSize size(420, 350);
        QVERIFY(QDir().mkpath(config->path() + "/voxanello"));
        {
            TRegIniFile settings("Software", config->path() + "/voxanello/registry.reg");
            settings.WriteString("Voxa", "stPos", QString::number(place.y()));
            settings.WriteString("Voxa", "slPos", QString::number(place.x()));
            settings.WriteString("Voxa", "shW", QString::number(size.height()));
            settings.WriteString("Voxa", "swW", QString::number(size.width()));
            settings.WriteString("Voxa", "sRitardoFinestra", "1");
        }
        const QByteArray longText =
            "Questa frase e abbastanza lunga da essere letta per qualche secondo, "
            "mentre la finestra del testo viene chiusa e poi torna con il testo seguente.";
        for (int start = 0; start < 2; ++start) {
            QVERIFY(program->start());
            QByteArray text;
            auto textWindowVisible = [&] {
                return QTest::qWaitFor(
                    [&] {
                        text = WaitWindow(*program, {program->window}, {}, 500);
                        return !text.isEmpty();
                    },
                    15000);
            };
            if (start == 1 || run != "none") {
                QVERIFY(Copy(start == 0 ? longText : QByteArray("Di nuovo al suo posto.")));
                QVERIFY2(textWindowVisible(), "the text window did not show");
                if (start == 1) {
                    // Where the last run left it.
                    QCOMPARE(FrameOrigin(text), place);
                    QCOMPARE(ClientSize(text), size);
                } else if (run.contains("closed")) {
                    const QByteArray queued = "Un testo in coda, che riporta la finestra.";
                    if (run.startsWith("queued"))
                        QVERIFY(Copy(queued));
                    Xdo({"windowactivate", "--sync", QString::fromLatin1(text)});
                    Xdo({"key", "alt+F4"});
                    QTRY_VERIFY_WITH_TIMEOUT(!Visible(*program, text), 10000);
                    if (!run.startsWith("queued"))
                        QVERIFY(Copy(queued));
                    QVERIFY2(textWindowVisible(), "the queued text did not show the window");
                }
                if (!run.endsWith("visible") || start == 1)
                    QTRY_VERIFY_WITH_TIMEOUT(!Visible(*program, text), 30000);
            }
            int code = -1;
            QVERIFY(program->terminate(&code));
            QCOMPARE(code, 0);
            QCOMPARE(Saved(config->path(), "stPos"), QString::number(place.y()));
            QCOMPARE(Saved(config->path(), "slPos"), QString::number(place.x()));
            QCOMPARE(Saved(config->path(), "shW"), QString::number(size.height()));
            QCOMPARE(Saved(config->path(), "swW"), QString::number(size.width()));
            program = std::make_unique<Program>(config->path());
        }
    }

    // The main window is the program's window in the task bar: a normal
    // window, not one standing for another; every window of the program
    // carries its class and its icon.
    void theWindowsAreTheProgramsInTheTaskBar() {
        QVERIFY(program->start());
        const QByteArray main = program->window;
        QCOMPARE(Property(main, "WM_TRANSIENT_FOR"), QByteArray());
        QCOMPARE(Property(main, "_NET_WM_WINDOW_TYPE"), QByteArray("_NET_WM_WINDOW_TYPE_NORMAL"));
        QVERIFY(!Property(main, "_NET_WM_STATE").contains("SKIP_TASKBAR"));
        QCOMPARE(Property(main, "_NET_WM_NAME"), QByteArray("\"Voxanello\""));
        QList<QByteArray> windows{main};
        // The information window; then the text window, with a copy (it
        // opens over the main window).
        ClickAt(main, kInfoX, kBarY);
        windows << WaitWindow(*program, windows);
        QVERIFY(Copy("Una finestra per il testo."));
        windows << WaitWindow(*program, windows, {}, 15000);
        // The exit question.
        Xdo({"windowactivate", "--sync", QString::fromLatin1(main)});
        Xdo({"key", "alt+F4"});
        windows << WaitWindow(*program, windows);
        QVERIFY2(!windows.contains(QByteArray()), "a window did not show");
        for (const QByteArray& w : windows) {
            QCOMPARE(Property(w, "WM_CLASS"), QByteArray("\"voxanello\", \"voxanello\""));
            QVERIFY2(Property(w, "_NET_WM_ICON").contains("Icon ("),
                     qPrintable(QString::fromUtf8(Property(w, "_NET_WM_NAME"))));
        }
    }
};

QTEST_MAIN(TestTrayEndToEnd)
#include "tst_tray_e2e.moc"
