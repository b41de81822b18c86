// SPDX-License-Identifier: GPL-3.0-or-later
// The reading driven from the desktop: the media controls' commands act as
// the tool bar's buttons under the same availability rule, the state the
// desktop is shown follows the reader, and the command line's reads go
// through the same road as a copied text.
#include <QAction>
#include <QSystemTrayIcon>
#include <QtTest>

#include "DesktopControl.h"
#include "Forms.h"

Q_DECLARE_METATYPE(DesktopCommand)

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void init() { qputenv("XDG_CONFIG_HOME", "/nonexistent-voxa-config"); }

    // What each media command does in each state: the engine's calls it
    // makes (a repeat is a second text spoken) and whether the reading is
    // paused afterwards.
    void commands_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<DesktopCommand>("command");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("spoken");
        QTest::addColumn<bool>("paused");
        const QStringList speaking{"copy", "start 1"};
        const QStringList paused{"copy", "start 1", "pause"};
        const QStringList ended{"copy", "start 1", "end 1"};
        using C = DesktopCommand;
        QTest::newRow("play-pause while heard: pauses")
            << speaking << C::PlayPause << QStringList{"pause"} << 1 << true;
        QTest::newRow("play-pause while paused: resumes")
            << paused << C::PlayPause << QStringList{"pause", "resume"} << 1 << false;
        QTest::newRow("play-pause with nothing heard: nothing")
            << ended << C::PlayPause << QStringList{} << 1 << false;
        QTest::newRow("pause while heard")
            << speaking << C::Pause << QStringList{"pause"} << 1 << true;
        QTest::newRow("pause while paused: stays paused")
            << paused << C::Pause << QStringList{"pause"} << 1 << true;
        QTest::newRow("play while paused: resumes")
            << paused << C::Play << QStringList{"pause", "resume"} << 1 << false;
        QTest::newRow("play while heard: goes on")
            << speaking << C::Play << QStringList{} << 1 << false;
        QTest::newRow("play with nothing heard: nothing")
            << ended << C::Play << QStringList{} << 1 << false;
        QTest::newRow("stop while heard")
            << speaking << C::Stop << QStringList{"skip 2147483647"} << 1 << false;
        QTest::newRow("stop while paused: not available, as the button")
            << paused << C::Stop << QStringList{"pause"} << 1 << true;
        QTest::newRow("previous after the end: repeats")
            << ended << C::Previous << QStringList{} << 2 << false;
        QTest::newRow("previous while heard: this sentence again")
            << speaking << C::Previous << QStringList{"skip 2147483647"} << 2 << false;
        QTest::newRow("previous while paused: stays paused")
            << paused << C::Previous << QStringList{"pause", "skip 2147483647"} << 2 << true;
        QTest::newRow("previous sentence after the end: nothing")
            << ended << C::PreviousSentence << QStringList{} << 1 << false;
        QTest::newRow("previous sentence while heard")
            << speaking << C::PreviousSentence << QStringList{"skip 2147483647"} << 2 << false;
        QTest::newRow("next in a text of one sentence: nothing")
            << speaking << C::Next << QStringList{} << 1 << false;
        QTest::newRow("next after the end: nothing")
            << ended << C::Next << QStringList{} << 1 << false;
        QTest::newRow("repeat after the end") << ended << C::Repeat << QStringList{} << 2 << false;
        QTest::newRow("repeat while heard: nothing")
            << speaking << C::Repeat << QStringList{} << 1 << false;
        QTest::newRow("previous with reading off: nothing")
            << QStringList{"copy", "start 1", "end 1", "switch"} << C::Previous << QStringList{}
            << 1 << false;
    }
    void commands() {
        QFETCH(QStringList, steps);
        QFETCH(DesktopCommand, command);
        QFETCH(QStringList, calls);
        Forms app;
        app.start();
        Form1->show();
        app.steps(steps);
        emit app.desktop.command(command);
        // The reader's calls to the engine, the steps' and the command's.
        static const QRegularExpression reader(QStringLiteral("^(pause|resume|skip)"));
        QCOMPARE(app.engine->calls.filter(reader), calls);
        QTEST(int(app.engine->spoken.size()), "spoken");
        QTEST(ShowsPaused(), "paused");
    }

    // A command that does not apply now is refused with the reason, which
    // the command line shows; one carried out has none.
    void refusalsSayWhy_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<DesktopCommand>("command");
        QTest::addColumn<QString>("why");
        const QStringList speaking{"copy", "start 1"};
        const QStringList paused{"copy", "start 1", "pause"};
        const QStringList ended{"copy", "start 1", "end 1"};
        using C = DesktopCommand;
        QTest::newRow("stop while paused")
            << paused << C::Stop << "the reading is paused: resume it first";
        QTest::newRow("stop with nothing heard") << ended << C::Stop << "nothing is being read";
        QTest::newRow("stop while heard: done") << speaking << C::Stop << "";
        QTest::newRow("pause/resume with nothing heard")
            << ended << C::PlayPause << "nothing is being read";
        QTest::newRow("pause/resume while paused: done") << paused << C::PlayPause << "";
        QTest::newRow("repeat while heard") << speaking << C::Repeat << "a text is being read";
        QTest::newRow("repeat with reading off")
            << QStringList{"copy", "start 1", "end 1", "switch"} << C::Repeat
            << "reading is switched off";
        QTest::newRow("repeat with nothing read yet")
            << QStringList{} << C::Repeat << "there is no text to read again";
        QTest::newRow("repeat after the end: done") << ended << C::Repeat << "";
    }
    void refusalsSayWhy() {
        QFETCH(QStringList, steps);
        QFETCH(DesktopCommand, command);
        Forms app;
        app.start();
        Form1->show();
        app.steps(steps);
        QTEST(app.desktop.deliver(command), "why");
    }

    // The state the desktop is shown, through a reading.
    void publishedState() {
        Forms app;
        app.start();
        Form1->show();
        QCOMPARE(app.desktop.state(), PlayerState{});
        app.steps({"copy", "start 1"});
        emit app.desktop.command(DesktopCommand::Pause);
        PlayerState paused = app.desktop.state();
        QCOMPARE(paused.status, PlaybackStatus::Paused);
        QCOMPARE(paused.title, QStringLiteral("Una frase da leggere."));
        QVERIFY(paused.canPlay && paused.canPause && !paused.canStop && !paused.canRepeat);
        emit app.desktop.command(DesktopCommand::PlayPause);
        QCOMPARE(app.desktop.state().status, PlaybackStatus::Playing);
        app.steps({"end 1"});
        // The end comes from the engine: the idle rule publishes it.
        Idle();
        QCOMPARE(app.desktop.state().status, PlaybackStatus::Stopped);
        QVERIFY(app.desktop.state().canRepeat);
        QVERIFY(app.desktop.state().title.isEmpty());
    }

    // Asked for, the clipboard's text is read even when it was the last one
    // read; the selection is read only when asked, through the same road.
    void readsOnDemand() {
        Forms app;
        app.start();
        Form1->show();
        app.clipboard.primary =
            ClipboardOffer{true, false, {}, QStringLiteral("Solo selezionato.")};
        app.clipboard.copyText(QStringLiteral("Copiato."));
        app.clipboard.copyText(QStringLiteral("Copiato."));
        QCOMPARE(app.engine->spoken, QStringList{"Copiato."});

        // Each text is read to its end before the next goes to the engine.
        app.steps({"start 1", "end 1"});
        emit app.desktop.command(DesktopCommand::ReadClipboard);
        QCOMPARE(app.engine->spoken, (QStringList{"Copiato.", "Copiato."}));
        app.steps({"start 2", "end 2"});
        emit app.desktop.command(DesktopCommand::ReadSelection);
        QCOMPARE(app.engine->spoken, (QStringList{"Copiato.", "Copiato.", "Solo selezionato."}));
        QCOMPARE(app.clipboard.requests,
                 (QList<Selection>{Selection::Clipboard, Selection::Primary}));
        QCOMPARE(Form1->LastText(), QStringLiteral("Solo selezionato."));
        app.steps({"start 3"});
        QCOMPARE(Memo()->PlainText(), QStringLiteral("Solo selezionato."));
        app.steps({"end 3"});

        // A secret or empty selection is not read, asked or not.
        app.clipboard.primary = ClipboardOffer{true, true, {}, {}};
        emit app.desktop.command(DesktopCommand::ReadSelection);
        app.clipboard.primary = ClipboardOffer{};
        emit app.desktop.command(DesktopCommand::ReadSelection);
        QCOMPARE(app.engine->spoken.size(), 3);
    }

    // Raised from the notification area, the main window is back.
    void raiseBringsTheWindowBackFromTheTray() {
        Forms app;
        app.start();
        Form1->show();
        Child(Form1, "ToolButton11")->trigger();
        QVERIFY(!Form1->isVisible());
        QVERIFY(Form1->TrayIcon1->isVisible());
        emit app.desktop.command(DesktopCommand::Raise);
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form1->TrayIcon1->isVisible());
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
