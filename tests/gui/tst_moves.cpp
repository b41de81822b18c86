// SPDX-License-Identifier: GPL-3.0-or-later
// Moving through a reading: to the next or previous sentence (the desktop's
// Next and Previous, the text window's keys), and reading from a
// double-clicked word, over the scripted engine.
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtTest>

#include "Forms.h"

namespace {

// Three sentences, starting at 0, 9 and 22.
const QString kText = QStringLiteral("Uno due. Tre quattro. Cinque sei.");
constexpr int kSecond = 9;
constexpr int kThird = 22;

bool Speaking(const Forms& app) {
    Idle();
    return ShownSpeaking(app.desktop);
}

// The characters the text window shows in the spoken-word colour.
QList<int> RedCharacters() {
    QList<int> red;
    for (const QTextEdit::ExtraSelection& m : Memo()->extraSelections()) {
        if (m.format.foreground().color() != ToQColor(clRed))
            continue;
        for (int i = m.cursor.selectionStart(); i < m.cursor.selectionEnd(); ++i)
            red << i;
    }
    return red;
}

QList<int> Range(int from, int length) {
    QList<int> r;
    for (int i = from; i < from + length; ++i)
        r << i;
    return r;
}

// The text copied and its reading heard, at the word (at, length).
void HearAt(Forms& app, int at, int length) {
    app.clipboard.copyText(kText);
    Send(app, EngineEvent::StartStream, 1);
    Send(app, EngineEvent::Sentence, 1, at > 0 ? at : 0, 0);
    Send(app, EngineEvent::Word, 1, at, length);
}

int Skips(const Forms& app) {
    return int(app.engine->calls.filter(QStringLiteral("skip 2147483647")).size());
}

QPoint PointOf(int position) {
    QTextCursor c(Memo()->document());
    c.setPosition(position);
    return Memo()->cursorRect(c).center() + QPoint(2, 0);
}

}  // namespace

class TestMoves : public QObject {
    Q_OBJECT
private slots:
    void init() { qputenv("XDG_CONFIG_HOME", "/nonexistent-voxa-config"); }

    // Where each move lands from the word heard, and what the engine is
    // given: the rest of the text from there. Back is taken within the
    // sentence's first second, so it goes to the sentence before.
    void movesLand_data() {
        QTest::addColumn<int>("heard");  // the word heard, 3 characters long
        QTest::addColumn<DesktopCommand>("command");
        QTest::addColumn<int>("landing");  // -1: no move
        using C = DesktopCommand;
        QTest::newRow("next from the first") << 0 << C::Next << kSecond;
        QTest::newRow("next from the second") << 13 << C::Next << kThird;
        QTest::newRow("next from the last: nothing") << 29 << C::Next << -1;
        QTest::newRow("back early in the second: the first") << kSecond << C::Previous << 0;
        QTest::newRow("back early in the third: the second") << kThird << C::Previous << kSecond;
        QTest::newRow("back early in the first: its start") << 4 << C::Previous << 0;
        QTest::newRow("back sentence only, early in the third")
            << kThird << C::PreviousSentence << kSecond;
    }
    void movesLand() {
        QFETCH(int, heard);
        QFETCH(DesktopCommand, command);
        QFETCH(int, landing);
        Forms app;
        app.start();
        Form1->show();
        HearAt(app, heard, 3);
        emit app.desktop.command(command);
        if (landing < 0) {
            QCOMPARE(Skips(app), 0);
            QCOMPARE(app.engine->spoken, QStringList{kText});
            return;
        }
        QCOMPARE(Skips(app), 1);
        QCOMPARE(app.engine->spoken, (QStringList{kText, kText.mid(landing)}));
        // The dropped stream's end is not the end of the reading.
        Send(app, EngineEvent::EndStream, 1);
        QVERIFY(Speaking(app));
        QVERIFY(!Form5->CloseCountdownRunning());
        // The engine counts from what it was given: the word heard is coloured
        // where it stands in the whole text.
        Send(app, EngineEvent::StartStream, 2);
        Send(app, EngineEvent::Word, 2, 0, 3);
        QCOMPARE(RedCharacters(), Range(landing, 3));
        Send(app, EngineEvent::EndStream, 2);
        QVERIFY(!Speaking(app));
    }

    // Two moves before the first lands: the second counts from where the
    // first put the reading, and only the last stream's start is heard.
    void movesInARow() {
        Forms app;
        app.start();
        HearAt(app, 0, 3);
        emit app.desktop.command(DesktopCommand::Next);
        emit app.desktop.command(DesktopCommand::Next);
        QCOMPARE(app.engine->spoken, (QStringList{kText, kText.mid(kSecond), kText.mid(kThird)}));
        // Words of the stream left behind, still on their way, colour nothing.
        Send(app, EngineEvent::Word, 1, 4, 3);
        QCOMPARE(RedCharacters(), Range(0, 3));
        Send(app, EngineEvent::EndStream, 1);
        Send(app, EngineEvent::EndStream, 2);
        QVERIFY(Speaking(app));
        Send(app, EngineEvent::StartStream, 3);
        Send(app, EngineEvent::Word, 3, 0, 6);
        QCOMPARE(RedCharacters(), Range(kThird, 6));
        // Back from there, early: the second sentence, counted in the whole text.
        emit app.desktop.command(DesktopCommand::Previous);
        QCOMPARE(app.engine->spoken.last(), kText.mid(kSecond));
    }

    // Paused, a move stays paused, at the new place, its first word shown.
    void aMoveWhilePausedStaysPaused() {
        Forms app;
        app.start();
        Form1->show();
        HearAt(app, 0, 3);
        Child(Form1, "ToolButton5")->trigger();
        emit app.desktop.command(DesktopCommand::Next);
        QVERIFY(ShowsPaused());
        QCOMPARE(app.engine->spoken.last(), kText.mid(kSecond));
        QCOMPARE(RedCharacters(), Range(kSecond, 3));
        Send(app, EngineEvent::EndStream, 1);
        QVERIFY(ShowsPaused());
        QCOMPARE(app.desktop.state().status, PlaybackStatus::Paused);
        // Paused long, back still goes to the sentence before: the pause is
        // not time heard.
        emit app.desktop.command(DesktopCommand::Previous);
        QCOMPARE(app.engine->spoken.last(), kText);
        QCOMPARE(RedCharacters(), Range(0, 3));
        Child(Form1, "ToolButton5")->trigger();
        QVERIFY(!ShowsPaused());
        QCOMPARE(app.engine->calls.filter(QRegularExpression("^(pause|resume)$")),
                 (QStringList{"pause", "resume"}));
    }

    // "Salva lettura..." saves the last text read with the built program,
    // beside the program: the window goes on meanwhile, and a failure is
    // told in the error box.
    void theTrayMenuSavesTheLastReading() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Forms app;
        app.program = QStringLiteral(VOXA_PROGRAM);
        app.start();
        QAction* save = Child(Form1, "SalvaLettura1");
        QCOMPARE(save->text(), QStringLiteral("Salva lettura..."));
        Idle();
        QVERIFY(!save->isEnabled());  // nothing read yet
        HearAt(app, 0, 3);
        Idle();
        QVERIFY(save->isEnabled());
        // At the volume the slider shows.
        Child<QSlider>(Form1, "TrackBar1")->setValue(100);
        app.boxes.saveAs = dir.filePath("lettura.flac");
        save->trigger();
        QCOMPARE(app.boxes.asked, QStringList{"Salva lettura"});
        Idle();
        QVERIFY(!save->isEnabled());  // one save at a time
        // Words still reach the window while the file is made.
        Send(app, EngineEvent::Word, 1, 4, 3);
        QCOMPARE(RedCharacters(), Range(4, 3));
        QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled() || (Idle(), save->isEnabled()), 30000);
        QVERIFY2(QFileInfo(app.boxes.saveAs).size() > 10000,
                 qPrintable(app.boxes.errors.join(";")));
        QCOMPARE(app.boxes.errors, QStringList{});
        // A folder that is not there: said in the error box, no file.
        app.boxes.saveAs = dir.filePath("manca/lettura.wav");
        save->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(app.boxes.errors.size(), 1, 30000);
        QVERIFY2(app.boxes.errors.front().contains("No such file or directory"),
                 qPrintable(app.boxes.errors.front()));
        QVERIFY(!QFileInfo::exists(app.boxes.saveAs));
        // The dialog cancelled: nothing is run.
        app.boxes.saveAs.clear();
        Idle();
        save->trigger();
        Idle();
        QVERIFY(save->isEnabled());
    }

    // The move's new stream ends without ever being heard (the sound server
    // went away): the reading is over.
    void aMoveThatIsNeverHeardEndsTheReading() {
        Forms app;
        app.start();
        HearAt(app, 0, 3);
        emit app.desktop.command(DesktopCommand::Next);
        Send(app, EngineEvent::EndStream, 1);
        Send(app, EngineEvent::EndStream, 2);
        QVERIFY(!Speaking(app));
    }

    // Ctrl+Right and Ctrl+Left move the reading while one is heard; with
    // none they move the caret by words, as in an editor.
    void theTextWindowsKeys() {
        Forms app;
        app.start();
        HearAt(app, 0, 3);
        QTest::keyClick(Memo(), Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(app.engine->spoken.last(), kText.mid(kSecond));
        QTest::keyClick(Memo(), Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(app.engine->spoken.last(), kText);
        QCOMPARE(app.engine->spoken.size(), 3);
        // The plain arrows move the caret only.
        const int caret = Memo()->textCursor().position();
        QTest::keyClick(Memo(), Qt::Key_Right);
        QCOMPARE(Memo()->textCursor().position(), caret + 1);
        QCOMPARE(app.engine->spoken.size(), 3);
        Send(app, EngineEvent::EndStream, 1);
        Send(app, EngineEvent::EndStream, 2);
        Send(app, EngineEvent::StartStream, 3);
        Send(app, EngineEvent::EndStream, 3);
        QVERIFY(!Speaking(app));
        Memo()->moveCursor(QTextCursor::Start);
        QTest::keyClick(Memo(), Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(app.engine->spoken.size(), 3);
        QVERIFY(Memo()->textCursor().position() > 1);
    }

    // A double click on a word reads from it: the reading heard goes on from
    // there; with none heard, the text shown is read from there. A single
    // click only places the caret.
    void aDoubleClickReadsFromTheWord() {
        Forms app;
        app.start();
        Child(Form1, "ToolButton14")->setChecked(true);
        HearAt(app, 0, 3);
        QVERIFY(QTest::qWaitForWindowExposed(Form5));
        QTest::mouseClick(Memo()->viewport(), Qt::LeftButton, {}, PointOf(14));
        QCOMPARE(app.engine->spoken.size(), 1);
        QCOMPARE(Memo()->textCursor().position(), 14);
        // "quattro" starts at 13.
        QTest::mouseDClick(Memo()->viewport(), Qt::LeftButton, {}, PointOf(15));
        QCOMPARE(app.engine->spoken, (QStringList{kText, kText.mid(13)}));
        QCOMPARE(Skips(app), 1);
        Send(app, EngineEvent::EndStream, 1);
        Send(app, EngineEvent::StartStream, 2);
        Send(app, EngineEvent::Word, 2, 0, 7);
        QCOMPARE(RedCharacters(), Range(13, 7));
        Send(app, EngineEvent::EndStream, 2);
        QVERIFY(!Speaking(app));
        // Nothing heard: "Cinque" read from where it stands.
        QTest::mouseDClick(Memo()->viewport(), Qt::LeftButton, {}, PointOf(kThird + 2));
        QCOMPARE(app.engine->spoken.last(), kText.mid(kThird));
        QCOMPARE(Skips(app), 1);
        Send(app, EngineEvent::StartStream, 3);
        Send(app, EngineEvent::Word, 3, 0, 6);
        QCOMPARE(RedCharacters(), Range(kThird, 6));
    }
};

QTEST_MAIN(TestMoves)
#include "tst_moves.moc"
