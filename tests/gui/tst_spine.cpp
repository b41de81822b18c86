// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's layout, its start-up and shutdown, and the capture of
// clipboard texts, on Qt's offscreen platform with a scripted engine.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "CategoryLog.h"
#include "Forms.h"
#include "SpVoice.h"

// Runs the main and text windows against a scripted engine, clipboard and message boxes, and
// checks what is shown, spoken, logged or asked. A copy goes from the clipboard to the main
// window, which may skip it, otherwise remembers it as the last text and shows it in the memo, and
// then speaks it if reading is on and it differs from the text before. The tests start the forms
// before they copy anything, since listening begins only at the end of a successful start.
// Scripted answers, errors and results must be set before the call that uses them. Streams end
// only when a test sends the engine's events.
class TestSpine : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. A lookup of the
    // configuration folder through this variable then leads away from the settings of the user
    // running the tests.
    void init() { qputenv("XDG_CONFIG_HOME", "/nonexistent-voxa-config"); }

    void layoutOfTheMainWindow() {
        Forms app;
        app.start();
        TForm1& f = *Form1;
        QCOMPARE(f.windowTitle(), QStringLiteral("Voxanello"));
        QVERIFY(f.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(f.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(f.width(), 390);

        // One expected entry of the tool bar. For a separator only the missing name matters, as
        // the loop skips the other two fields.
        struct Button {
            const char* name;  // nullptr: a separator
            bool checkable;
            const char* hint;
        };
        // The order is that of the bar from left to right, and the separators count too, including
        // those at both ends.
        const Button bar[] = {{nullptr, false, ""},
                              {"ToolButton1", true, "Lettura on/off"},
                              {nullptr, false, ""},
                              {"ToolButton11", false, "Modalità icona"},
                              {"ToolButton10", false, "Modalità espansa"},  // reduced by default
                              {"ToolButton14", true, "Mostra finestra di testo durante la lettura"},
                              {nullptr, false, ""},
                              {"ToolButton4", false, "Ripeti"},
                              {"ToolButton5", false, "Pausa"},
                              {"ToolButton6", false, "Stop"},
                              {nullptr, false, ""},
                              {"ToolButton8", false, "Informazioni"},
                              {"ToolButton13", false, "Help in linea"},
                              {nullptr, false, ""}};
        // The window must be really shown first: before that no button counts as visible and the
        // layout has not given the buttons their places.
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const QList<QAction*> actions = Child<QToolBar>(&f, "ToolBar1")->actions();
        // The sizes are compared before the loop, which uses the index of an action to look into
        // the table.
        QCOMPARE(actions.size(), int(std::size(bar)));
        for (int i = 0; i < actions.size(); ++i) {
            QAction* a = actions[i];
            if (!bar[i].name) {
                QVERIFY2(a->isSeparator(), qPrintable(QString::number(i)));
                continue;
            }
            QCOMPARE(a->objectName(), QString::fromLatin1(bar[i].name));
            QCOMPARE(a->isCheckable(), bar[i].checkable);
            QCOMPARE(a->toolTip(), QString::fromUtf8(bar[i].hint));
            QVERIFY(!a->icon().isNull());
            // Every button is on the bar itself, none pushed into an overflow.
            QWidget* button = Child<QToolBar>(&f, "ToolBar1")->widgetForAction(a);
            // The pointer is tested first because widgetForAction may return null. A button that
            // does not fit on the bar is hidden, so visibility tells whether it has overflowed.
            QVERIFY2(button && button->isVisible(), bar[i].name);
            // right() is the last column inside the button, so in a window 390 wide the greatest
            // value that passes is 389.
            QVERIFY2(button->geometry().right() < f.width(), bar[i].name);
        }
        QVERIFY(Child(&f, "ToolButton1")->isChecked());

        QStringList menu;
        // A separator would add an empty text to this list, so the comparison also shows that the
        // menu has none.
        for (QAction* a : f.PopupMenu1->actions())
            menu << a->text();
        QCOMPARE(menu, (QStringList{"Mostra", "Ripeti", "Pausa", "Stop", "Salva lettura...",
                                    "Lingua automatica", "Info", "Help", "Esci"}));

        QCOMPARE(Child<QLabel>(&f, "Label1")->text(), QStringLiteral("Voci disponibili"));
        QCOMPARE(Child<QLabel>(&f, "Label2")->text(), QStringLiteral("Volume"));
        QCOMPARE(Child<QLabel>(&f, "Label3")->text(), QStringLiteral("Velocità di lettura"));
        QCOMPARE(Child<QSlider>(&f, "TrackBar1")->minimum(), 0);
        QCOMPARE(Child<QSlider>(&f, "TrackBar1")->maximum(), 100);
        QCOMPARE(Child<QSlider>(&f, "TrackBar2")->minimum(), -10);
        QCOMPARE(Child<QSlider>(&f, "TrackBar2")->maximum(), 10);
        QCOMPARE(Child<QSlider>(&f, "TrackBar1")->tickPosition(), QSlider::TicksBelow);
        QCOMPARE(Child<QCheckBox>(&f, "CheckBox1")->text(), QStringLiteral("Lettura attivata"));
        QVERIFY(Child<QCheckBox>(&f, "CheckBox1")->isChecked());
        // A child is never visible while its window is hidden. The check means something only
        // because the window was shown above: the box itself is hidden, yet it still carries the
        // reading state.
        QVERIFY(!Child<QCheckBox>(&f, "CheckBox1")->isVisible());
        QVERIFY(!Form5->CloseCountdownRunning());
        QCOMPARE(Form5->CloseInterval(), 2000u);
        // An icon object can exist without a usable picture, so each one is asked to draw itself
        // at a real size.
        for (const QIcon& icon : f.ImageList1)
            QVERIFY(!icon.pixmap(32, 32).isNull());
    }

    void textWindowIsATopMostWindowOfItsOwn() {
        Forms app;
        app.start();
        QCOMPARE(Form5->windowTitle(), QStringLiteral("Voxanello - Finestra testo"));
        // A window with a parent would be hidden along with it. Having none is what lets the text
        // window appear while the main window is hidden, as the end of this test does.
        QVERIFY(Form5->parentWidget() == nullptr);
        QVERIFY(Form5->windowFlags() & Qt::WindowStaysOnTopHint);
        // A normal window, with a task-bar entry and minimise and maximise.
        QCOMPARE(Form5->windowType(), Qt::Window);
        QVERIFY(!Form5->isVisible());
        QCOMPARE(Memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(Memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Shown while the main window is hidden.
        Form1->hide();
        Form5->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form5));
    }

    void startUpEmptiesTheClipboardBeforeListening() {
        Forms app;
        // The four initialisers are whether there is text, whether it is marked secret, the HTML
        // form and the plain form.
        app.clipboard.current = ClipboardOffer{true, false, {}, QStringLiteral("before start")};
        app.start();
        // The clipboard is emptied exactly once, and before listening starts. In the other order
        // the program would receive its own clearing as a change.
        QCOMPARE(app.clipboard.clears, 1);
        QVERIFY2(!app.clipboard.listenedBeforeClear,
                 "changes were taken before the clipboard was emptied");
        QVERIFY(app.clipboard.listened());
        // The text left from before the start must not be read aloud.
        QVERIFY(app.engine->spoken.isEmpty());
    }

    // Each row is a run of copies and what the engine is asked to speak.
    void captureOfCopies_data() {
        // The last column is what the memo holds after all the copies. It can differ from the last
        // text spoken, since showing and speaking are decided separately.
        QTest::addColumn<QList<ClipboardOffer>>("copies");
        QTest::addColumn<QStringList>("spoken");
        QTest::addColumn<QString>("shown");
        auto text = [](const char* t) {
            return ClipboardOffer{true, false, {}, QString::fromUtf8(t)};
        };
        const ClipboardOffer nothing{false, false, {}, {}};
        const ClipboardOffer secret{true, true, {}, {}};
        // The mark for a text put back by a clipboard manager is not among the initialisers, so it
        // is set on an otherwise ordinary offer.
        ClipboardOffer putBack = text("vecchio");
        putBack.putBack = true;
        QTest::newRow("one text") << QList{text("uno")} << QStringList{"uno"} << "uno";
        // Only a repeat of the text just before is dropped. The next row shows that "uno" is
        // spoken again once "due" has come between.
        QTest::newRow("same text twice, once")
            << QList{text("uno"), text("uno")} << QStringList{"uno"} << "uno";
        QTest::newRow("other, then the first again") << QList{text("uno"), text("due"), text("uno")}
                                                     << QStringList{"uno", "due", "uno"} << "uno";
        // The comparison with the last text respects letter case, so these count as two texts.
        QTest::newRow("letter case differs")
            << QList{text("Uno"), text("uno")} << QStringList{"Uno", "uno"} << "uno";
        // The empty text replaces the last text although nothing is spoken for it. The second
        // "uno" is therefore compared with an empty text and is spoken again.
        QTest::newRow("empty text is taken, not spoken")
            << QList{text("uno"), text(""), text("uno")} << QStringList{"uno", "uno"} << "uno";
        // An offer without text leaves the last text alone, so unlike in the row above the second
        // "uno" is still a repeat.
        QTest::newRow("no text changes nothing")
            << QList{text("uno"), nothing, text("uno")} << QStringList{"uno"} << "uno";
        QTest::newRow("secret is neither shown nor spoken")
            << QList{text("uno"), secret} << QStringList{"uno"} << "uno";
        QTest::newRow("an old text put back is neither shown nor spoken")
            << QList{text("uno"), putBack} << QStringList{"uno"} << "uno";
        QTest::newRow("lines and accents")
            << QList{text("città\nperché è così")} << QStringList{"città\nperché è così"}
            << "città\nperché è così";
        // The HTML form wins over the plain one. The heading and the paragraph become two lines,
        // the entity becomes "&", the link keeps only its words, and the script leaves nothing.
        QTest::newRow("html gives its words")
            << QList{ClipboardOffer{true, false,
                                    "<h1>Titolo</h1><p>Un <b>testo</b> &amp; "
                                    "<a href='x'>altro</a></p><script>x()</script>",
                                    "ignored plain form"}}
            << QStringList{"Titolo\nUn testo & altro"} << "Titolo\nUn testo & altro";
    }
    void captureOfCopies() {
        QFETCH(QList<ClipboardOffer>, copies);
        QFETCH(QStringList, spoken);
        QFETCH(QString, shown);
        Forms app;
        app.start();
        for (const ClipboardOffer& c : copies)
            app.clipboard.copy(c);
        // Each text the engine is given is read to its end, and the next
        // one waiting is given.
        for (qsizetype n = 1; n <= app.engine->spoken.size(); ++n) {
            // Streams are numbered from 1 in the order spoken. The loop's bound is read afresh on
            // each pass because ending one stream can release a waiting text: with "uno", "due",
            // "uno" the list grows to three while the loop runs.
            app.engine->send(EngineEvent::StartStream, static_cast<std::uint32_t>(n));
            app.engine->send(EngineEvent::EndStream, static_cast<std::uint32_t>(n));
            // Runs what the end of the stream has posted to the event loop, so that a text
            // released by it is in the list before the bound is tested again.
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(app.engine->spoken, spoken);
        QCOMPARE(Memo()->toPlainText(), shown);
        QCOMPARE(Form1->LastText(), shown);
        QVERIFY(app.boxes.errors.isEmpty());
    }

    void pastedTextTakesTheWindowsFontAndScheme() {
        Forms app;
        app.start();
        // The size differs from the 40 points in the copied HTML, so the check below can tell
        // which of the two was applied.
        RemakeTextWindow(app.boxes, [](TTextWindowSettings& s) { s.fontSize = 17; });
        Form5->ApplyStyle(1);
        app.clipboard.copyHtml(
            "<p style='color:#00ff00;font-family:Courier;font-size:40pt'>Un <span "
            "style='background:yellow'>testo</span> colorato</p>",
            {});
        QTextDocument* doc = Memo()->document();
        // Walks every run of equally formatted characters, because the inner span forms a run of
        // its own and must lose its formatting too.
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat fmt = it.fragment().charFormat();
                QCOMPARE(fmt.fontPointSize(), 17.0);
                QCOMPARE(fmt.fontFamilies().toStringList(), QStringList{TForm5::FontFace()});
                // Style 1 is white on black: the foreground is checked here on each run, and the
                // background on the memo's palette below.
                QCOMPARE(fmt.foreground().color(), ToQColor(clWhite));
            }
        }
        // The cursor is back at the start, so a long text is shown from its beginning.
        QCOMPARE(Memo()->textCursor().position(), 0);
        QCOMPARE(Memo()->palette().color(QPalette::Base), ToQColor(clBlack));
    }

    // Why a copy was not read, for whoever switches the clipboard's log on;
    // silent by default, and never the text.
    void skippedOffersAreLoggedWithoutTheirText() {
        Forms app;
        app.start();
        CategoryLog log("voxanello.clipboard");
        // This secret offer carries its text, unlike the one in the capture rows, so that a log
        // line quoting it would be caught.
        ClipboardOffer secret{true, true, {}, QStringLiteral("parola segreta")};
        app.clipboard.copy(secret);
        // The category is silent until it is switched on. The same copy is made again afterwards
        // to show that the line then does appear.
        QVERIFY(log.lines().isEmpty());

        log.switchOn();
        app.clipboard.copy(secret);
        ClipboardOffer putBack{true, false, {}, QStringLiteral("vecchio testo")};
        putBack.putBack = true;
        app.clipboard.copy(putBack);
        app.clipboard.copy(ClipboardOffer{});
        // One line for each skipped offer, in the order of the copies. A default-made offer counts
        // as having no text.
        QCOMPARE(log.lines(), QStringList({"offer skipped: marked secret",
                                           "offer skipped: put back by a clipboard manager",
                                           "offer skipped: it has no text"}));
        for (const QString& message : log.lines())
            QVERIFY2(!message.contains("segreta") && !message.contains("vecchio"),
                     qPrintable(message));
        QVERIFY(app.engine->spoken.isEmpty());
        QVERIFY(Memo()->toPlainText().isEmpty());

        // Shown but not read: the same text again, and a copy while reading
        // is off. A text that is read adds no line.
        app.clipboard.copyText("testo letto");
        // One text spoken shows that the skipped offers have not disturbed the capture. "testo
        // letto" becomes the last text, so the next copy is a repeat.
        QCOMPARE(app.engine->spoken.size(), 1);
        app.clipboard.copyText("testo letto");
        Child(Form1, "ToolButton1")->trigger();  // reading off
        app.clipboard.copyText("testo non letto");
        QCOMPARE(app.engine->spoken.size(), 1);
        // The first three lines were checked above. Two follow for three copies, because the text
        // that was read adds none.
        QCOMPARE(log.lines().mid(3), QStringList({"offer not read: the same text as the last one",
                                                  "offer not read: reading is off"}));
        // Both texts copied since then contain "letto", so one word is enough to find either of
        // them in a log line.
        for (const QString& message : log.lines())
            QVERIFY2(!message.contains("letto"), qPrintable(message));
    }

    void readingOffShowsButDoesNotSpeak() {
        Forms app;
        app.start();
        Child(Form1, "ToolButton1")->trigger();  // reading off
        app.clipboard.copyText("uno");
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("uno"));
        QCOMPARE(Form1->LastText(), QStringLiteral("uno"));
        QVERIFY(app.engine->spoken.isEmpty());
        // Switching reading back on does not speak the current text.
        Child(Form1, "ToolButton1")->trigger();
        // The text was never spoken, but it was recorded as the last one while reading was off.
        // Copying it again therefore counts as a repeat and stays silent.
        app.clipboard.copyText("uno");
        QVERIFY(app.engine->spoken.isEmpty());
    }

    void aFailingSpeakKeepsTheTextForARepeat() {
        Forms app;
        app.start();
        app.engine->speakResult = E_FAIL;
        // The answer is queued before the copy because the question comes up while the copy is
        // being handled. No means that the failure is passed over without an error.
        app.boxes.answers = {MessageBoxes::Answer::No};
        app.clipboard.copyText("uno");
        QCOMPARE(app.boxes.asked.size(), 1);
        QVERIFY(app.boxes.asked[0].startsWith("HRCHECK: "));
        // The text is remembered before it is spoken, so a failure does not lose it.
        QCOMPARE(Form1->LastText(), QStringLiteral("uno"));

        // Yes turns it into an error, shown in the standard box; the program
        // goes on capturing.
        app.boxes.answers = {MessageBoxes::Answer::Yes};
        // A different text is needed, as a second "uno" would be dropped as a repeat and never
        // reach the engine.
        app.clipboard.copyText("due");
        QCOMPARE(app.boxes.errors.size(), 1);
        QVERIFY(app.boxes.errors[0].startsWith("Voxanello|"));
        app.engine->speakResult = S_OK;
        app.clipboard.copyText("tre");
        // The two refused texts are not in the list, since the scripted engine records only what
        // it accepts. The failures have not blocked the text after them.
        QCOMPARE(app.engine->spoken, QStringList{"tre"});
    }

    void copiesWhileAFailureBoxIsUpAreNotBoxedAgain() {
        Forms app;
        app.start();
        app.engine->speakResult = VOXA_E_NO_SOUND_SERVER;
        // Two more copies come while the first failure's box is up.
        bool copied = false;
        // Called while a box is open, which is how copies can arrive in the middle of handling an
        // earlier one.
        app.boxes.whileUp = [&] {
            // exchange returns the old value and sets the new one, so the copies are made only the
            // first time. Without this the box for "quattro" would send "due" and "tre" again.
            if (std::exchange(copied, true))
                return;
            app.clipboard.copyText("due");
            app.clipboard.copyText("tre");
        };
        app.clipboard.copyText("uno");
        // Three texts failed, but only the first asked a question: the other two came while its
        // box was still up.
        QCOMPARE(app.boxes.asked.size(), 1);
        QVERIFY(app.boxes.asked[0].startsWith("HRCHECK: "));
        // The texts were still captured and shown.
        QCOMPARE(Form1->LastText(), QStringLiteral("tre"));
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("tre"));
        QVERIFY(app.boxes.errors.isEmpty());

        // Once the box is gone the next failure is boxed again.
        app.clipboard.copyText("quattro");
        // One box from before and one for "quattro", so the holding back ends with the box it
        // belonged to.
        QCOMPARE(app.boxes.asked.size(), 2);
    }

    void noEngineEndsStartUpBeforeListening() {
        Forms app;
        // Set before the start, which then fails when it asks for the engine.
        app.engineError = "No speech engine here.";
        app.start();
        QCOMPARE(app.boxes.errors, QStringList{"Voxanello|No speech engine here."});
        // Both windows exist nevertheless: the failure ends the start but does not take the forms
        // down.
        QVERIFY(Form1 && Form5);
        // The settings were loaded (default "on"), but the button keeps its
        // designed state and no change is ever captured.
        QVERIFY(Form1->LoadedSettings().textWindowOn);
        // The flag is loaded before the engine is made and put on the button after it, so a start
        // that ends between the two leaves the button unchecked.
        QVERIFY(!Child(Form1, "ToolButton14")->isChecked());
        QVERIFY(!app.clipboard.listened());
        app.clipboard.copyText("uno");
        QVERIFY(Memo()->toPlainText().isEmpty());
    }

    void noCaptureWithoutTheTextWindow() {
        Forms app;
        app.start();
        delete Form5;
        // Deleting does not clear the global. It must be set to null for the missing window to be
        // noticed, or the copy would reach a deleted object.
        Form5 = nullptr;
        app.clipboard.copyText("uno");
        // The copy is not even remembered, so it is dropped before the last text is set and not
        // merely left unspoken.
        QVERIFY(Form1->LastText().isEmpty());
        QVERIFY(app.engine->spoken.isEmpty());
    }
};

QTEST_MAIN(TestSpine)
#include "tst_spine.moc"
