// SPDX-License-Identifier: GPL-3.0-or-later
// The reader's commands and states, the colouring of the word being heard,
// and the text window's tool bar and close delay, over the scripted engine.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>
#include <limits>

#include "Forms.h"
#include "SettingsFile.h"
#include "Timer.h"

namespace {

// Each character's colour as the text window draws it: the last colour laid
// over it, else its own.
QList<QColor> CharColours(TRichEdit* editor) {
    // The result has one entry per character of the plain text, so tests compare it with a list as
    // long as the text, 11 entries for "uno due tre".
    QList<QColor> colours;
    const QString text = editor->toPlainText();
    QTextCursor at(editor->document());
    for (int i = 0; i < text.size(); ++i) {
        // A cursor's format is that of the character before it, so position i + 1 reads character
        // i.
        at.setPosition(i + 1);
        QColor colour = at.charFormat().foreground().color();
        // Selections are taken in order and a later match overwrites an earlier one, as the last
        // colour laid on top wins. The range is half open: a word at 4 of length 3 covers
        // characters 4, 5 and 6.
        for (const QTextEdit::ExtraSelection& m : editor->extraSelections())
            if (m.cursor.selectionStart() <= i && i < m.cursor.selectionEnd())
                colour = m.format.foreground().color();
        colours << colour;
    }
    return colours;
}

// `total` characters of `base`, with the ranges (from, length) in their colours.
QList<QColor> Expect(int total, QColor base, QList<std::tuple<int, int, QColor>> ranges = {}) {
    // Ranges are cut at total, so {8, 30} over 11 characters colours only 8, 9 and 10. Where
    // ranges overlap, the later one wins.
    QList<QColor> c(total, base);
    for (const auto& [from, len, colour] : ranges)
        for (int i = from; i < from + len && i < total; ++i)
            c[i] = colour;
    return c;
}

bool SameIcon(const QIcon& a, const QIcon& b) {
    // The cache key is shared by copies of one QIcon but differs between icons loaded separately.
    // This suits a button that was given its icon out of ImageList1, and tells apart two list
    // entries that merely look alike.
    return a.cacheKey() == b.cacheKey();
}

// The same picture, drawn: for pictures read from the same file twice.
bool SamePicture(const QIcon& a, const QIcon& b) {
    // The null check comes first because two null icons would draw equal empty images and pass as
    // the same picture.
    return !a.isNull() && a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

}  // namespace

// Each test builds its own Forms, so no window, engine log or clipboard text carries over to the
// next one. The engine is played by hand: a text counts as heard only once the test sends
// StartStream with its number, and streams are numbered from 1 in the order the texts were spoken.
// Form1 holds the reading commands and the tray menu, Form5 the text window.
class TestReader : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again for each data row, so the variable is
    // set before the test builds its Forms.
    void init() { qputenv("XDG_CONFIG_HOME", "/nonexistent-voxa-config"); }

    // Commands: "copy" a text, "start N"/"end N" of stream N, "pause" (the
    // pause/resume button), "stop", "switch" (the reading switch).
    void stateTable_data() {
        // The last three columns are the enabled states of the repeat, pause and stop buttons, in
        // that order; the first two are what the program reports about the reading.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("speaking");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("pause");
        QTest::addColumn<bool>("stop");
        QTest::newRow("start, no text")
            << QStringList{} << false << false << false << false << false;
        // The copy alone does not count as speaking: no start has arrived yet. The text can be
        // repeated already, while pause and stop still have nothing to act on.
        QTest::newRow("idle with a text")
            << QStringList{"copy"} << false << false << true << false << false;
        QTest::newRow("speaking") << QStringList{"copy", "start 1"} << true << false << false
                                  << true << true;
        // A paused reading is still a reading, so speaking stays true. The pause button must stay
        // enabled, being also the way to resume.
        QTest::newRow("paused: stop disabled")
            << QStringList{"copy", "start 1", "pause"} << true << true << false << true << false;
        QTest::newRow("resumed: stop again") << QStringList{"copy", "start 1", "pause", "pause"}
                                             << true << false << false << true << true;
        QTest::newRow("ended") << QStringList{"copy", "start 1", "end 1"} << false << false << true
                               << false << false;
        // The stopped stream still sends its end. Repeat is available afterwards because stopping
        // keeps the last text.
        QTest::newRow("stopped") << QStringList{"copy", "start 1", "stop", "end 1"} << false
                                 << false << true << false << false;
        QTest::newRow("reading off: no repeat")
            << QStringList{"switch", "copy"} << false << false << false << false << false;
        // Switching off clears the last text, and switching on again does not bring it back, so
        // repeat stays disabled until another copy.
        QTest::newRow("reading off and on: text forgotten")
            << QStringList{"copy", "switch", "switch"} << false << false << false << false << false;
        QTest::newRow("end of a text never heard")
            << QStringList{"copy", "end 1"} << false << false << true << false << false;
        // Ends are matched by stream number: the end of stream 1 must not finish the reading of
        // stream 2, which is the one being heard.
        QTest::newRow("end of a text never heard, another being heard")
            << QStringList{"copy", "start 2", "end 1"} << true << false << false << true << true;
        // The late end of the stopped stream 1 must leave nothing behind that would keep stream 2
        // from counting as a normal reading.
        QTest::newRow("the next text after a stop")
            << QStringList{"copy", "start 1", "stop", "end 1", "start 2"} << true << false << false
            << true << true;
    }
    void stateTable() {
        QFETCH(QStringList, steps);
        Forms app;
        app.start();
        Form1->show();
        app.steps(steps);
        // Button states are refreshed by the idle rule and not by the commands themselves, so
        // without this the checks below would see the state from before the steps.
        Idle();
        // QTEST compares with the named column of the current row, which is why the expected
        // values are not fetched above.
        QTEST(ShownSpeaking(app.desktop), "speaking");
        QTEST(ShowsPaused(), "paused");
        QTEST(Child(Form1, "ToolButton4")->isEnabled(), "repeat");
        QTEST(Child(Form1, "ToolButton5")->isEnabled(), "pause");
        QTEST(Child(Form1, "ToolButton6")->isEnabled(), "stop");
    }

    void theIdleRuleSetsTheTrayMenuWhileTheMainWindowIsHidden() {
        Forms app;
        app.start();
        Form1->show();
        app.clipboard.copyText("uno");
        Send(app, EngineEvent::StartStream, 1);
        // The tool bar must take the speaking state while the window is shown. Otherwise the last
        // check, that it keeps an enabled stop button, would have no old state to find.
        Idle();
        QVERIFY(Child(Form1, "ToolButton6")->isEnabled());
        Form1->hide();
        Send(app, EngineEvent::EndStream, 1);
        Idle();
        // With the window hidden the end of the reading reaches the tray items alone: repeat
        // becomes available, pause and stop do not.
        QVERIFY(Child(Form1, "Ripeti1")->isEnabled());
        QVERIFY(!Child(Form1, "Pausa1")->isEnabled());
        QVERIFY(!Child(Form1, "Interrompi1")->isEnabled());
        // The tool bar keeps the state it last had.
        QVERIFY(Child(Form1, "ToolButton6")->isEnabled());
    }

    void theIdleRuleRunsWhenTheLoopIsAboutToWait() {
        Forms app;
        app.start();
        Form1->show();
        // This settles the state after the start, so that the change seen later can come only from
        // the copy.
        Idle();
        QVERIFY(!Child(Form1, "ToolButton4")->isEnabled());
        app.clipboard.copyText("uno");
        QVERIFY(!Child(Form1, "ToolButton4")->isEnabled());  // not before the loop waits
        // The signal is emitted by hand, which runs what is connected to it without entering the
        // event loop and without handling other events on the way.
        emit QAbstractEventDispatcher::instance()->aboutToBlock();
        QVERIFY(Child(Form1, "ToolButton4")->isEnabled());
    }

    void faces_data() {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("call");
        // After one click the reading is paused and the button shows what the next click will do.
        // The hint and the tray caption use different words here, "Riproduci" and "Riprendi", but
        // the same word once resumed.
        QTest::newRow("pause") << 1 << 8 << "Riproduci"
                               << "Riprendi"
                               << "pause";
        // Two clicks are a pause and a resume, so the button is back to its pause face and the
        // engine's last call is "resume".
        QTest::newRow("resume") << 2 << 2 << "Pausa"
                                << "Pausa"
                                << "resume";
    }
    void faces() {
        QFETCH(int, clicks);
        QFETCH(int, image);
        Forms app;
        app.start();
        app.clipboard.copyText("uno");
        Send(app, EngineEvent::StartStream, 1);
        for (int i = 0; i < clicks; ++i)
            Child(Form1, "ToolButton5")->trigger();
        // The key comparison works because the button carries the very icon of the list and not a
        // second load of the same picture.
        QVERIFY(SameIcon(Child(Form1, "ToolButton5")->icon(), Form1->ImageList1[image]));
        QTEST(Child(Form1, "ToolButton5")->toolTip(), "hint");
        QTEST(Child(Form1, "Pausa1")->text(), "caption");
        QTEST(app.engine->calls.last(), "call");
    }

    void theReadingSwitch() {
        Forms app;
        app.start();
        app.clipboard.copyText("uno");
        Child(Form1, "ToolButton1")->trigger();
        // The switch starts on, so the one trigger above turned it off. The check box, the
        // button's pressed state and its picture show the same setting and must change together.
        QVERIFY(!Child<QCheckBox>(Form1, "CheckBox1")->isChecked());
        QVERIFY(!Child(Form1, "ToolButton1")->isChecked());
        QVERIFY(SameIcon(Child(Form1, "ToolButton1")->icon(),
                         Form1->ImageList1[TForm1::kReadingOffPicture]));
        QVERIFY(Form1->LastText().isEmpty());
        // A repeat does nothing now, even when asked directly.
        Child(Form1, "Ripeti1")->trigger();
        // The single entry is the reading begun by the copy before the switch. A second one would
        // mean that the repeat got through.
        QCOMPARE(app.engine->spoken.size(), 1);
        // Switching off does not stop a reading in progress.
        QVERIFY(!app.engine->calls.contains("skip 2147483647"));

        Child(Form1, "ToolButton1")->trigger();
        QVERIFY(Child<QCheckBox>(Form1, "CheckBox1")->isChecked());
        QVERIFY(Child(Form1, "ToolButton1")->isChecked());
        QVERIFY(SameIcon(Child(Form1, "ToolButton1")->icon(),
                         Form1->ImageList1[TForm1::kReadingOnPicture]));
    }

    void theTrayItemsForwardToTheToolBar() {
        Forms app;
        app.start();
        app.clipboard.copyText("uno");
        Send(app, EngineEvent::StartStream, 1);
        // The same tray item pauses and then resumes, like the tool bar button it stands for, so
        // triggering it twice leaves the reading running before the stop.
        Child(Form1, "Pausa1")->trigger();
        QVERIFY(ShowsPaused());
        Child(Form1, "Pausa1")->trigger();
        Child(Form1, "Interrompi1")->trigger();
        Send(app, EngineEvent::EndStream, 1);
        Child(Form1, "Ripeti1")->trigger();
        // The calls must appear in the order the items were triggered. Giving a text to the engine
        // is logged in spoken and not in calls, so the repeat shows only in the second list.
        QCOMPARE(app.engine->calls, (QStringList{"pause", "resume", "skip 2147483647"}));
        QCOMPARE(app.engine->spoken, (QStringList{"uno", "uno"}));
    }

    // A text copied while another is read is compared at once, but shown
    // when its own reading starts: until then the window shows the text
    // heard, and its words are coloured there. Also while paused.
    void theWindowShowsTheTextHeard() {
        Forms app;
        app.start();
        Child(Form1, "ToolButton14")->setChecked(true);
        // Word positions count characters: in "uno due tre" the word at 4 is "due" and the one at
        // 8 is "tre".
        app.clipboard.copyText("uno due tre");
        Send(app, EngineEvent::StartStream, 1);
        Send(app, EngineEvent::Word, 1, 4, 3);
        Child(Form1, "ToolButton5")->trigger();  // paused
        app.clipboard.copyText("quattro cinque");
        // From here until stream 2 starts two texts are in play: the last one taken, used for
        // comparing copies, and the one shown, which the word events of stream 1 refer to.
        QCOMPARE(Form1->LastText(), QStringLiteral("quattro cinque"));
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("uno due tre"));
        // Compared at once: the same copy again is not read twice.
        app.clipboard.copyText("quattro cinque");
        Child(Form1, "ToolButton5")->trigger();  // resumed
        // Position 8 exists in both texts, so colouring the wrong one would go unnoticed by the
        // engine; the text check and the 11 expected colours below tell them apart.
        Send(app, EngineEvent::Word, 1, 8, 3);
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("uno due tre"));
        QCOMPARE(CharColours(Memo()), Expect(11, ToQColor(clBlack), {{8, 3, ToQColor(clRed)}}));
        Send(app, EngineEvent::EndStream, 1);
        // The waiting text is given to the engine when the one before it ends. Two entries and not
        // three show that the second, identical copy was not queued.
        QCOMPARE(app.engine->spoken, (QStringList{"uno due tre", "quattro cinque"}));
        // Between the end of stream 1 and the start of stream 2 the new text is spoken but not yet
        // heard, so the old one stays in the window.
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("uno due tre"));
        Send(app, EngineEvent::StartStream, 2);
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("quattro cinque"));
        QVERIFY(Form5->isVisible());
        // In "quattro cinque" the second word starts at 8 and has 6 letters, and the whole text
        // has 14 characters.
        Send(app, EngineEvent::Word, 2, 8, 6);
        QCOMPARE(CharColours(Memo()), Expect(14, ToQColor(clBlack), {{8, 6, ToQColor(clRed)}}));
        Send(app, EngineEvent::EndStream, 2);
        // Nothing was left waiting: the end of the last reading gives the engine no further text.
        QCOMPARE(app.engine->spoken.size(), 2);
    }

    // A flood of copies during a reading: only the newest few wait for
    // their turn, and are read in the order they came.
    void aFloodKeepsTheNewestFewWaiting() {
        Forms app;
        app.start();
        app.clipboard.copyText("primo");
        Send(app, EngineEvent::StartStream, 1);
        // All the copies arrive while stream 1 is being heard, so none may reach the engine yet.
        // The texts differ, so none is dropped for being equal to the last.
        for (int i = 1; i <= 100; ++i)
            app.clipboard.copyText(QStringLiteral("copia %1").arg(i));
        QCOMPARE(app.engine->spoken, QStringList{"primo"});
        // The size is read again on each turn because an end may hand over the next waiting text
        // and lengthen the list. It grows from 1 to 4 as streams 1, 2 and 3 end; the end of stream
        // 4 adds nothing, so the loop stops.
        for (std::uint32_t n = 1; n <= static_cast<std::uint32_t>(app.engine->spoken.size()); ++n) {
            Send(app, EngineEvent::StartStream, n);
            Send(app, EngineEvent::EndStream, n);
        }
        // Of the hundred copies three were kept, 98, 99 and 100, and the oldest of them is read
        // first.
        QCOMPARE(app.engine->spoken, (QStringList{"primo", "copia 98", "copia 99", "copia 100"}));
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("copia 100"));
    }

    // Stop silences the program: the text heard ends and the texts waiting
    // behind it are dropped. Reading off drops them too, but lets the text
    // heard go on. A text copied afterwards is read as usual, and a repeat
    // reads the last text taken, shown when it starts.
    void stopAndReadingOffDropTheTextsWaiting_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stop") << true;
        QTest::newRow("reading off") << false;
    }
    void stopAndReadingOffDropTheTextsWaiting() {
        QFETCH(bool, stop);
        Forms app;
        app.start();
        Child(Form1, "ToolButton14")->setChecked(true);
        app.clipboard.copyText("uno");
        Send(app, EngineEvent::StartStream, 1);
        // Both copies come during stream 1, so they wait behind it. They are what the stop or the
        // switch has to drop.
        app.clipboard.copyText("due");
        app.clipboard.copyText("tre");
        if (stop) {
            Child(Form1, "ToolButton6")->trigger();
            // Stop reaches the engine as this one skip. In the other branch the engine must
            // receive no call at all, as the text heard goes on to its own end.
            QCOMPARE(app.engine->calls, QStringList{"skip 2147483647"});
        } else {
            Child(Form1, "ToolButton1")->trigger();
            QVERIFY(app.engine->calls.isEmpty());
        }
        Send(app, EngineEvent::EndStream, 1);
        // This is where a waiting text would have been handed over; the list staying at "uno"
        // shows that both were dropped.
        QCOMPARE(app.engine->spoken, QStringList{"uno"});
        Idle();
        QVERIFY(!ShownSpeaking(app.desktop));
        // The dropped texts never started, so they were never shown, even though "tre" was the
        // last one taken.
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("uno"));
        if (stop) {
            // The last text taken is "tre": a repeat reads it and shows it.
            Idle();
            QVERIFY(Child(Form1, "ToolButton4")->isEnabled());
            Child(Form1, "ToolButton4")->trigger();
            QCOMPARE(app.engine->spoken, (QStringList{"uno", "tre"}));
            Send(app, EngineEvent::StartStream, 2);
            QCOMPARE(Memo()->toPlainText(), QStringLiteral("tre"));
            Send(app, EngineEvent::EndStream, 2);
        } else {
            // Reading must be on again, or the copy below would not be taken.
            Child(Form1, "ToolButton1")->trigger();
        }
        app.clipboard.copyText("quattro");
        QCOMPARE(app.engine->spoken.last(), QStringLiteral("quattro"));
        // With no reading in progress a copied text is shown at once, without waiting for its
        // start, so no StartStream is needed before this check.
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("quattro"));
    }

    void stopHidesTheWindowAtOnce() {
        Forms app;
        app.start();
        Child(Form1, "ToolButton14")->setChecked(true);
        app.clipboard.copyText("uno due tre");
        Send(app, EngineEvent::StartStream, 1);
        QVERIFY(Form5->isVisible());
        // Stop hides the window itself, without waiting for the engine to report the end and
        // without running the close delay, which applies to readings that end on their own.
        Child(Form1, "ToolButton6")->trigger();
        QVERIFY(!Form5->isVisible());
        QVERIFY(!Form5->CloseCountdownRunning());
        QCOMPARE(app.engine->calls, QStringList{"skip 2147483647"});
        // The stopped text's end starts no countdown for a hidden window.
        Send(app, EngineEvent::EndStream, 1);
        QVERIFY(!Form5->CloseCountdownRunning());
    }

    void aRepeatWhileVisibleKeepsTheWindowUntilTheNewReadingEnds() {
        Forms app;
        app.start();
        Child(Form1, "ToolButton14")->setChecked(true);
        Child(Form5, "N1s1")->trigger();  // the shortest delay, 1 s
        app.clipboard.copyText("uno");
        Send(app, EngineEvent::StartStream, 1);
        Send(app, EngineEvent::EndStream, 1);
        // The end of a reading with the window visible starts the countdown. The repeat that
        // follows has to cancel it, or the window would disappear at the beginning of the new
        // reading.
        QVERIFY(Form5->CloseCountdownRunning());
        Child(Form1, "ToolButton4")->trigger();
        QVERIFY(!Form5->CloseCountdownRunning());
        QCOMPARE(app.engine->spoken.size(), 2);
        // The wait is longer than the 1000 ms delay, so a countdown still running would have
        // hidden the window by now.
        QTest::qWait(1200);  // a delay passes: nothing hides the window now
        QVERIFY(Form5->isVisible());
        Send(app, EngineEvent::StartStream, 2);
        QVERIFY(Form5->isVisible());
        Send(app, EngineEvent::EndStream, 2);
        // The macro keeps the event loop running while it polls, which lets the 1 s timer fire.
        QTRY_VERIFY(!Form5->isVisible());
        // Its work done, the timer wakes the program no more.
        QVERIFY(!Form5->CloseCountdownRunning());
    }

    void withoutTheTextWindowButtonReadingsShowNothing() {
        Forms app;
        app.start();
        // With this button off a reading does not open the text window, and a window that is not
        // visible gets no countdown at the end either.
        Child(Form1, "ToolButton14")->setChecked(false);
        Child(Form5, "N1s1")->trigger();  // the shortest delay, 1 s
        app.clipboard.copyText("uno");
        Send(app, EngineEvent::StartStream, 1);
        QVERIFY(!Form5->isVisible());
        Send(app, EngineEvent::EndStream, 1);
        QVERIFY(!Form5->CloseCountdownRunning());
        // A window still up from before goes after the next reading's delay.
        Form5->show();
        // The scripted engine can report a stream for which no text was copied. Only the start and
        // the end matter here.
        Send(app, EngineEvent::StartStream, 2);
        Send(app, EngineEvent::EndStream, 2);
        // The button decides whether a reading opens the window and not whether an open one is
        // closed: the end of this reading starts the countdown because the window is visible.
        QTRY_VERIFY(!Form5->isVisible());
    }

    void theUserClosesTheWindowDuringAReading() {
        Forms app;
        app.start();
        Child(Form1, "ToolButton14")->setChecked(true);
        app.clipboard.copyText("uno");
        Send(app, EngineEvent::StartStream, 1);
        // No end has been sent yet, so the countdown is started by hand to give the closing
        // something to cancel.
        Form5->StartCloseCountdown();
        QVERIFY(Form5->CloseCountdownRunning());
        QVERIFY(Form5->close());
        QVERIFY(!Form5->isVisible());
        QVERIFY(!Form5->CloseCountdownRunning());
        // The window is hidden by now, so this end must not start a countdown for it.
        Send(app, EngineEvent::EndStream, 1);
        QVERIFY(!Form5->CloseCountdownRunning());
        // Closing the window counts for the current reading only: the button is still on, so the
        // next start opens it again.
        Send(app, EngineEvent::StartStream, 2);
        QVERIFY(Form5->isVisible());
    }

    // Word events as (position, length); the colours after the last one.
    void colouring_data() {
        // QPoint serves as a plain pair here, x for the position and y for the length.
        QTest::addColumn<QList<QPoint>>("words");
        QTest::addColumn<int>("scheme");  // applied before the last event
        // The ranges expected in the spoken-word colour, which is red only in the default scheme;
        // scheme 1 uses another.
        QTest::addColumn<QList<QPoint>>("red");
        QTest::addColumn<QPoint>("remembered");
        // "uno due tre": 11 characters.
        QTest::newRow("first word")
            << QList<QPoint>{{0, 3}} << -1 << QList<QPoint>{{0, 3}} << QPoint(0, 3);
        QTest::newRow("second word")
            << QList<QPoint>{{0, 3}, {4, 3}} << -1 << QList<QPoint>{{4, 3}} << QPoint(4, 3);
        // An event of length 0 takes the colour off "due" but does not replace the remembered
        // range, which stays (4, 3) and not (8, 0).
        QTest::newRow("length 0 restores only")
            << QList<QPoint>{{0, 3}, {4, 3}, {8, 0}} << -1 << QList<QPoint>{} << QPoint(4, 3);
        // The empty event in between must not make the word at 8 look already coloured: the same
        // position with a real length is coloured normally.
        QTest::newRow("after length 0 the same range again")
            << QList<QPoint>{{4, 3}, {8, 0}, {8, 3}} << -1 << QList<QPoint>{{8, 3}} << QPoint(8, 3);
        // Only the three characters from 8 to 10 exist and get the colour, while the range is
        // remembered as it came, with length 30.
        QTest::newRow("past the end")
            << QList<QPoint>{{8, 30}} << -1 << QList<QPoint>{{8, 3}} << QPoint(8, 30);
        // The scheme changes after the first word, so the second must use the new word colour and
        // leave no trace of the old one on "uno".
        QTest::newRow("scheme change mid-reading")
            << QList<QPoint>{{0, 3}, {4, 3}} << 1 << QList<QPoint>{{4, 3}} << QPoint(4, 3);
    }
    void colouring() {
        QFETCH(QList<QPoint>, words);
        QFETCH(int, scheme);
        QFETCH(QList<QPoint>, red);
        QFETCH(QPoint, remembered);
        Forms app;
        app.start();
        app.clipboard.copyText("uno due tre");
        Send(app, EngineEvent::StartStream, 1);
        for (int i = 0; i < words.size(); ++i) {
            // The scheme is applied just before the last event, so that in a row with two words
            // the first is coloured under the old scheme.
            if (i == words.size() - 1 && scheme >= 0)
                Form5->ApplyStyle(static_cast<std::uint8_t>(scheme));
            Send(app, EngineEvent::Word, 1, words[i].x(), words[i].y());
        }
        // The row without a scheme change has -1 and keeps the starting colours, black text and
        // red word.
        const QColor text = ToQColor(scheme == 1 ? clWhite : clBlack);
        const QColor word = ToQColor(scheme == 1 ? clAqua : clRed);
        QList<std::tuple<int, int, QColor>> ranges;
        for (const QPoint& r : red)
            ranges << std::make_tuple(r.x(), r.y(), word);
        const QList<QColor> expected = Expect(11, text, ranges);
        QCOMPARE(CharColours(Memo()), expected);
        // The word remembered is the one the next word event gives its
        // colour back: with the whole text coloured, an event of no length
        // leaves the text's colour on it alone (what of it exists).
        Form5->ColorRange(0, 11, Form5->WordColor());
        Send(app, EngineEvent::Word, 1, 0, 0);
        // In the row "second word", for instance, characters 4, 5 and 6 go back to the text colour
        // while the other eight keep the word colour laid over everything above.
        QCOMPARE(CharColours(Memo()), Expect(11, word, {{remembered.x(), remembered.y(), text}}));
    }

    void aRememberedRangeFromALongerTextColoursOnlyWhatExists() {
        Forms app;
        app.start();
        app.clipboard.copyText("una frase molto lunga");
        // The range 16 to 20 is "lunga", the last word of a text of 21 characters. It lies wholly
        // outside the 5 characters of the next one, so giving its colour back must cope with
        // positions that are gone.
        Send(app, EngineEvent::Word, 1, 16, 5);
        Send(app, EngineEvent::EndStream, 1);
        app.clipboard.copyText("corta");
        Send(app, EngineEvent::Word, 2, 0, 5);
        QCOMPARE(CharColours(Memo()), Expect(5, ToQColor(clRed)));
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("corta"));
    }

    void applyingTheSchemeRemovesTheWordsColour() {
        Forms app;
        app.start();
        app.clipboard.copyText("uno due tre");
        Send(app, EngineEvent::Word, 1, 4, 3);
        // The style applied is the one already in use: applying it draws the whole text afresh, so
        // the word's colour goes even though no colour of the scheme changes.
        Form5->ApplyStyle(static_cast<std::uint8_t>(Form5->Style()));
        QCOMPARE(CharColours(Memo()), Expect(11, ToQColor(clBlack)));
        // A new text drops it too, and the next word restores nothing visible.
        Send(app, EngineEvent::Word, 1, 8, 3);
        Send(app, EngineEvent::EndStream, 1);
        app.clipboard.copyText("quattro cinque");
        QCOMPARE(CharColours(Memo()), Expect(14, ToQColor(clBlack)));
        // The range remembered from the text before must leave no mark on this one, so only the
        // first seven characters may differ from black.
        Send(app, EngineEvent::Word, 2, 0, 7);
        QCOMPARE(CharColours(Memo()), Expect(14, ToQColor(clBlack), {{0, 7, ToQColor(clRed)}}));
    }

    void theWordIsColouredWhileTheWindowIsHiddenAndStaysAfterStop() {
        Forms app;
        app.start();
        app.clipboard.copyText("uno due tre");
        QVERIFY(!Form5->isVisible());
        Send(app, EngineEvent::StartStream, 1);
        Send(app, EngineEvent::Word, 1, 4, 3);
        // Neither the stop nor the end that follows takes the colour away; the last word heard
        // stays marked.
        Child(Form1, "ToolButton6")->trigger();
        Send(app, EngineEvent::EndStream, 1);
        QCOMPARE(CharColours(Memo()), Expect(11, ToQColor(clBlack), {{4, 3, ToQColor(clRed)}}));
        Form5->show();
        // The window must be on screen and laid out before its picture is taken.
        QVERIFY(QTest::qWaitForWindowExposed(Form5));
        const QImage shot = Memo()->viewport()->grab().toImage();
        bool red = false;
        // The checks above read the formats, this one the drawn pixels. The match is exact, so
        // blended pixels at the edges of the letters do not count, and one pixel of the full
        // colour is enough.
        for (int y = 0; y < shot.height() && !red; ++y)
            for (int x = 0; x < shot.width() && !red; ++x)
                red = shot.pixelColor(x, y) == ToQColor(clRed);
        QVERIFY2(red, "the coloured word is on screen");
    }

    void theColouredWordIsKeptInView() {
        Forms app;
        app.start();
        QString text;
        // Numbers are padded to three digits so that every line has 17 characters with its line
        // break. The word (17, 4) below is therefore "Riga" on the second line.
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("Riga numero %1.\n").arg(i, 3, 10, QLatin1Char('0'));
        app.clipboard.copyText(text);
        Form5->show();
        // The viewport needs its real size, since what is in view depends on it.
        QVERIFY(QTest::qWaitForWindowExposed(Form5));
        QScrollBar* bar = Memo()->verticalScrollBar();
        const int top = bar->value();
        // A word in view: no scrolling.
        Send(app, EngineEvent::Word, 1, 17, 4);
        QCOMPARE(bar->value(), top);
        // A word far below comes into view.
        const int at = static_cast<int>(text.indexOf("numero 200"));
        // The line numbered 200 starts at 200 * 17 = 3400 and "numero" is 5 characters further, at
        // 3405, far below the first screen.
        Send(app, EngineEvent::Word, 1, at, 6);
        QVERIFY(bar->value() > 0);
        QTextCursor word(Memo()->document());
        word.setPosition(at);
        // Scrolling at all is not enough: the place where the word starts must lie inside the
        // visible area.
        QVERIFY(Memo()->viewport()->rect().contains(Memo()->cursorRect(word)));
        // The next word on the same line does not move the view.
        const int value = bar->value();
        // Seven characters after "numero" comes the number "200" itself, on the line already in
        // view.
        Send(app, EngineEvent::Word, 1, at + 7, 3);
        QCOMPARE(bar->value(), value);
    }

    // Clicks on the grow (+) or shrink (-) button from a size, and the size
    // reached.
    void fontBounds_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("reached");
        // One click changes the size by 2: 12 + 25 * 2 = 62, the largest size. The five extra
        // clicks of the next row change nothing.
        QTest::newRow("12 +25") << 12 << 25 << 62;
        QTest::newRow("12 +30") << 12 << 30 << 62;
        QTest::newRow("62 -25") << 62 << -25 << 12;
        QTest::newRow("62 -30") << 62 << -30 << 12;
        QTest::newRow("13 +24") << 13 << 24 << 61;
        // An odd size stays odd: 61 + 2 would pass 62, so the click is ignored and the size is not
        // raised to the limit.
        QTest::newRow("13 +30") << 13 << 30 << 61;
        // The same at the other end: 13 - 2 = 11 is below 12, so the size stays 13, whereas 14 can
        // still reach 12.
        QTest::newRow("13 -1") << 13 << -1 << 13;
        QTest::newRow("14 -1") << 14 << -1 << 12;
        QTest::newRow("60 +1") << 60 << 1 << 62;
        QTest::newRow("61 +1") << 61 << 1 << 61;
    }
    void fontBounds() {
        QFETCH(int, from);
        QFETCH(int, clicks);
        QFETCH(int, reached);
        Forms app;
        app.start();
        app.clipboard.copyText("una frase\nda leggere");
        // The size is set directly because clicks from an even size could never reach the odd ones
        // in the table.
        Form5->ApplyFontSize(from);
        for (int i = 0; i < std::abs(clicks); ++i) {
            // The caret is moved to the end before each click, so that finding it at 0 afterwards
            // shows that the resizing put it there.
            Memo()->moveCursor(QTextCursor::End);
            (clicks > 0 ? Child(Form5, "ToolButton1") : Child(Form5, "ToolButton2"))->trigger();
        }
        QCOMPARE(Form5->FontSize(), reached);
        QCOMPARE(Memo()->textCursor().position(), 0);
        QTextCursor last(Memo()->document());
        last.movePosition(QTextCursor::End);
        // The size kept by the window and the one of the text itself are checked apart. The last
        // character is looked at because it stands on the second line, which a change limited to
        // the caret's place could miss.
        QCOMPARE(last.charFormat().fontPointSize(), reached);
        QCOMPARE(last.charFormat().fontFamilies().toStringList(), QStringList{TForm5::FontFace()});
    }

    // A size chosen the way a user chooses it: a click on the tool bar's
    // button straight after a text came in (or before any came), the caret
    // where the paste left it. The next text takes that size, and it is saved.
    void aSizeChosenOnTheToolBarStaysForTheNextTextAndIsSaved_data() {
        QTest::addColumn<QString>("stored");  // sdimFont; empty: none stored
        QTest::addColumn<bool>("textFirst");  // a text in the window before the clicks
        QTest::addColumn<int>("clicks");      // > 0 on A+, < 0 on A-
        QTest::addColumn<int>("reached");
        // With nothing stored the size starts at 12, so three clicks of 2 give 18.
        QTest::newRow("A+ three times after a copy") << QString() << true << 3 << 18;
        QTest::newRow("A- twice after a copy") << "20" << true << -2 << 16;
        QTest::newRow("A- at the smallest size") << QString() << true << -1 << 12;
        QTest::newRow("A+ on the empty window") << QString() << false << 1 << 14;
        QTest::newRow("A- on the empty window") << "30" << false << -2 << 26;
        QTest::newRow("A+ at the largest size, empty") << "62" << false << 1 << 62;
    }
    void aSizeChosenOnTheToolBarStaysForTheNextTextAndIsSaved() {
        QFETCH(QString, stored);
        QFETCH(bool, textFirst);
        QFETCH(int, clicks);
        QFETCH(int, reached);
        Forms app;
        // The file has to exist before app.start(), when the stored size is taken up.
        if (!stored.isEmpty())
            QVERIFY(WriteFile(app.settingsFile(),
                              Stored({QStringLiteral("\"sdimFont\"=\"%1\"").arg(stored)})));
        app.start();
        Form5->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form5));
        if (textFirst)
            app.clipboard.copyText("una frase\nda leggere");
        // The click goes to the button's own widget with the mouse, and not through trigger(), so
        // that focus and caret behave as they do for a user.
        QWidget* button = Child<QToolBar>(Form5, "ToolBar1")
                              ->widgetForAction(clicks > 0 ? Child(Form5, "ToolButton1")
                                                           : Child(Form5, "ToolButton2"));
        QVERIFY(button);
        for (int i = 0; i < std::abs(clicks); ++i)
            QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(Form5->FontSize(), reached);
        app.clipboard.copyText("un'altra frase");
        QTextCursor last(Memo()->document());
        last.movePosition(QTextCursor::End);
        QCOMPARE(last.charFormat().fontPointSize(), reached);
        QTextCursor first(Memo()->document());
        // Position 1 reads the first character, since a cursor gives the format of the one before
        // it. Together with the last character this covers both ends of the text.
        first.setPosition(1);
        QCOMPARE(first.charFormat().fontPointSize(), reached);
        // The program is stopped before the file is read, so the value checked is the one left
        // behind for the next run.
        app.stop();
        QCOMPARE(Saved(app.settingsFile(), "sdimFont"), QString::number(reached));
    }

    void theSchemeButtonsAreExclusive() {
        Forms app;
        app.start();
        app.clipboard.copyText("uno");
        // The buttons do not follow the order of the style numbers: ToolButton4 is style 0,
        // ToolButton6 is style 1 and ToolButton5 is style 2.
        QVERIFY(Child(Form5, "ToolButton4")->isChecked());
        Child(Form5, "ToolButton5")->trigger();
        QCOMPARE(Form5->Style(), 2);
        QVERIFY(!Child(Form5, "ToolButton4")->isChecked());
        QVERIFY(Child(Form5, "ToolButton5")->isChecked());
        // Triggering the pressed button again must not release it, or no scheme would be shown as
        // chosen.
        Child(Form5, "ToolButton5")->trigger();  // stays pressed
        QVERIFY(Child(Form5, "ToolButton5")->isChecked());
        QCOMPARE(Form5->Style(), 2);
        Child(Form5, "ToolButton6")->trigger();
        QCOMPARE(Form5->Style(), 1);
        QCOMPARE(Form5->BackColor(), clBlack);
        QVERIFY(!Child(Form5, "ToolButton5")->isChecked());
    }

    void theToolBarStartsFromItsSettings_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("trace");
        // An index into the list of scheme buttons built in the test, which is ordered by style
        // number.
        QTest::addColumn<int>("pressed");  // 0, 1, 2 or none
        // The picture is the delay plus 4, so delays from 0 to 4 seconds use pictures 4 to 8. A
        // longer delay has none.
        QTest::addColumn<int>("picture");  // -1: none
        QTest::newRow("0, 1 s") << 0 << 1 << true << 0 << 5;
        QTest::newRow("1, 4 s") << 1 << 4 << false << 1 << 8;
        QTest::newRow("2, 0 s") << 2 << 0 << true << 2 << 4;
        // A style that no button stands for presses none of them, and 5 seconds is the first delay
        // without a picture.
        QTest::newRow("9, 5 s") << 9 << 5 << false << -1 << -1;
        // The largest delay a file can hold has no picture, and no overflow.
        QTest::newRow("0, largest")
            << 0 << std::numeric_limits<std::int32_t>::max() << false << 0 << -1;
    }
    void theToolBarStartsFromItsSettings() {
        QFETCH(int, style);
        QFETCH(int, delay);
        QFETCH(bool, trace);
        QFETCH(int, pressed);
        QFETCH(int, picture);
        Forms app;
        app.start();
        // The text window is made again with the changed settings, because what is tested is how
        // it starts and not how it follows a later change.
        RemakeTextWindow(app.boxes, [&](TTextWindowSettings& s) {
            s.style = style;
            s.closeDelay = delay;
            s.traceParagraph = trace;
        });
        const QList<QAction*> schemes{Child(Form5, "ToolButton4"), Child(Form5, "ToolButton6"),
                                      Child(Form5, "ToolButton5")};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(schemes[i]->isChecked(), i == pressed);
        QCOMPARE(Child(Form5, "ToolButton8")->isChecked(), trace);
        // The button keeps its checked state although it is not shown, so the stored flag is
        // carried through.
        QVERIFY(!Child(Form5, "ToolButton8")->isVisible());
        if (picture < 0)
            QVERIFY(Child<QToolButton>(Form5, "ToolButton9")->icon().isNull());
        else
            QVERIFY(SamePicture(Child<QToolButton>(Form5, "ToolButton9")->icon(),
                                TextWindowPicture(picture)));
        for (int i = 0; i < 9; ++i)
            QVERIFY(!TextWindowPicture(i).pixmap(16, 16).isNull());
    }

    void theHiddenParagraphButtonIsTheStoredFlag() {
        Forms app;
        app.start();
        // The value is read first instead of being assumed, so the test holds whichever way the
        // flag starts.
        const bool before = Form5->Settings().traceParagraph;
        Child(Form5, "ToolButton8")->trigger();
        QCOMPARE(Form5->Settings().traceParagraph, !before);
    }

    void theDelayMenu_data() {
        QTest::addColumn<int>("item");
        QTest::newRow("1s") << 1;
        QTest::newRow("2s") << 2;
        QTest::newRow("3s") << 3;
        QTest::newRow("4s") << 4;
    }
    void theDelayMenu() {
        QFETCH(int, item);
        Forms app;
        app.start();
        const QList<QAction*> items{Child(Form5, "N1s1"), Child(Form5, "N2s1"),
                                    Child(Form5, "N3s1"), Child(Form5, "N4s1")};
        // The menu must hold exactly these four actions, in order of delay, as item - 1 is used as
        // the index below.
        QCOMPARE(Child<QToolButton>(Form5, "ToolButton9")->menu()->actions(), items);
        QAction* chosen = items[item - 1];
        QCOMPARE(chosen->text(), QStringLiteral("%1s").arg(item));
        Form5->show();
        // The countdown is already running when the delay is chosen, to check that a choice made
        // meanwhile does not end it.
        Form5->StartCloseCountdown();
        chosen->trigger();
        // The setting is in seconds and the interval in milliseconds: item 3 gives 3000, and
        // picture 3 + 4 = 7 on both the button and the menu item.
        QCOMPARE(Form5->CloseInterval(), std::uint32_t(item * 1000));
        QVERIFY(SamePicture(Child<QToolButton>(Form5, "ToolButton9")->icon(),
                            TextWindowPicture(item + 4)));
        QVERIFY(SamePicture(chosen->icon(), TextWindowPicture(item + 4)));
        QVERIFY(Form5->CloseCountdownRunning());
        // The delay saved is the countdown's.
        QCOMPARE(Form5->Settings().closeDelay, item);
    }

    void theTextWindowIsANormalTopMostWindow() {
        Forms app;
        app.start();
        QCOMPARE(Form5->windowType(), Qt::Window);
        QVERIFY(Form5->windowFlags() & Qt::WindowStaysOnTopHint);
        // Qt::Tool contains the bit of Qt::Window, which a normal window has too. With that bit
        // masked out, what is left are the bits that mark dialogs and popups, and none of them may
        // be set.
        QVERIFY(!(Form5->windowFlags() & Qt::Tool & ~Qt::Window));
        QCOMPARE(Form5->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(Form5->font().pointSize(), 8);
        // ToolButton6 comes before ToolButton5 so that the hints read 1, 2, 3, matching styles 0,
        // 1 and 2.
        const QStringList hints{Child(Form5, "ToolButton1")->toolTip(),
                                Child(Form5, "ToolButton2")->toolTip(),
                                Child(Form5, "ToolButton4")->toolTip(),
                                Child(Form5, "ToolButton6")->toolTip(),
                                Child(Form5, "ToolButton5")->toolTip(),
                                Child(Form5, "ToolButton8")->toolTip(),
                                Child<QToolButton>(Form5, "ToolButton9")->toolTip()};
        QCOMPARE(hints,
                 (QStringList{"Aumenta dimensione carattere", "Diminuisce dimensione carattere",
                              "stile 1 finestra", "stile 2 finestra", "stile 3 finestra",
                              "Evidenzia paragrafo", "Ritardo nella chiusura"}));
    }
};

// This supplies main(), which creates the application object and runs the private slots as tests.
// The moc file is included after it because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_MAIN(TestReader)
#include "tst_reader.moc"
