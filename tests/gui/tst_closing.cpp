// SPDX-License-Identifier: GPL-3.0-or-later
// Every way the program ends: the exit question for each close request, and
// a termination signal whatever box is up.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "Closing.h"
#include "Forms.h"
#include "QtMessageBoxes.h"
#include "SettingsFile.h"
#include "TerminationSignals.h"
#include "Timer.h"
#include "Unit2.h"
#include "Unit4.h"

namespace {

// Runs `act` once, as soon as `when` holds, from the event loop (the one of a
// box or of the question included). Stops by itself when the test ends.
class WhenThen : public QObject {
public:
    // Polls `when` every 5 ms. The timer ticks only while some event loop runs, so a test creates
    // the object first and then makes the call that blocks in a box or in the question.
    WhenThen(std::function<bool()> when, std::function<void()> act)
        : when_(std::move(when)), act_(std::move(act)) {
        timer_.setInterval(5);
        // With `this` as the context object the connection goes when the object does, so no tick
        // can reach lambdas whose captured locals are gone. For the same reason a WhenThen is
        // declared after what it captures.
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!done && when_()) {
                // Set before act_ runs, so that a condition polled from an event loop entered
                // inside act_ already sees this step as taken, and the action cannot start twice.
                done = true;
                act_();
            }
        });
        timer_.start();
    }
    // Read by the tests after the blocking call: false means that the condition never held while a
    // loop was running.
    bool done = false;

private:
    std::function<bool()> when_;
    std::function<void()> act_;
    QTimer timer_;
};

// The null test matters: the signal test runs the program without app.start(), polls before the
// forms are up, and finds FrmScegli null again once RunWindows has returned.
bool QuestionUp() {
    return FrmScegli && FrmScegli->isVisible();
}

}  // namespace

// Each test builds its own Forms, so no window, setting or answer passes from one row to the next.
// A slot whose name ends in _data fills the table for the test of the same name, which then runs
// once per row.
class TestClosing : public QObject {
    Q_OBJECT
private slots:
    // Run by QtTest before each test and each data row. The folder does not exist, so the
    // configuration of whoever runs the tests cannot change a result.
    void init() { qputenv("XDG_CONFIG_HOME", "/nonexistent-voxa-config"); }

    // The question is measured without being shown: its geometry must already be right after
    // start().
    void layoutOfTheQuestion() {
        Forms app;
        app.start();
        TFrmScegli& q = *FrmScegli;
        QCOMPARE(q.windowTitle(), QStringLiteral("Voxanello"));
        QVERIFY(q.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(q.parentWidget() == nullptr);
        QCOMPARE(q.BitBtn1->text(), QStringLiteral("&Sì"));
        QCOMPARE(q.BitBtn2->text(), QStringLiteral("&No"));
        QCOMPARE(q.Label1->text(), QStringLiteral("Si vuole abbandonare Voxanello?"));
        QVERIFY(q.Label1->wordWrap());
        // What the layout is for: the question and the buttons within the
        // window, apart, and every text shown whole.
        const QRect window = q.rect();
        // geometry() is in the parent's coordinates, so comparing it with the window's rect holds
        // for direct children of the window. Label1 is checked against Panel1's contents instead,
        // for the same reason.
        for (const QWidget* w : {static_cast<QWidget*>(q.BitBtn1), static_cast<QWidget*>(q.BitBtn2),
                                 static_cast<QWidget*>(q.Panel1)})
            QVERIFY(window.contains(w->geometry()));
        QVERIFY(!q.Panel1->geometry().intersects(q.BitBtn1->geometry()));
        QVERIFY(!q.Panel1->geometry().intersects(q.BitBtn2->geometry()));
        QVERIFY(!q.BitBtn1->geometry().intersects(q.BitBtn2->geometry()));
        QVERIFY(q.Panel1->contentsRect().contains(q.Label1->geometry()));
        // The height the text takes when wrapped at the label's present width; more than the
        // label's height would cut the last line.
        QVERIFY(q.Label1->heightForWidth(q.Label1->width()) <= q.Label1->height());
        const QFontMetrics words(q.Label1->font());
        // Wrapping breaks between words and not inside them, so a word wider than the label would
        // be cut even when the height is enough. Hence the width check word by word.
        for (const QString& word : q.Label1->text().split(' '))
            QVERIFY2(words.horizontalAdvance(word) <= q.Label1->width(), qPrintable(word));
        for (const QPushButton* b : {q.BitBtn1, q.BitBtn2}) {
            // The & only marks the access key and is not drawn, so it is taken out before the
            // caption is measured.
            const QString shown = QString(b->text()).remove('&');
            QVERIFY(b->fontMetrics().horizontalAdvance(shown) < b->width());
        }
        // Enter answers Sì; Tab goes from Sì to No.
        QVERIFY(q.BitBtn1->isDefault());
        QVERIFY(!q.BitBtn2->isDefault());
        QCOMPARE(q.BitBtn1->nextInFocusChain(), q.BitBtn2);
        // 1 stands for Sì; 0 is both the state before an answer and what a No leaves.
        QCOMPARE(q.FAnswer, 0);
    }

    // How the question is answered, and whether the main window closes.
    void answers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");
        QTest::newRow("click on Sì") << "click yes" << true;
        QTest::newRow("Enter on a fresh question") << "enter" << true;
        QTest::newRow("Alt+S") << "alt+s" << true;
        QTest::newRow("click on No") << "click no" << false;
        QTest::newRow("Alt+N") << "alt+n" << false;
        QTest::newRow("Esc") << "esc" << false;
        QTest::newRow("its close box") << "close" << false;
        QTest::newRow("Tab, then Enter: No") << "tab enter" << false;
    }
    // f.close() does not return while the question is up, so the answer has to come from inside,
    // through a WhenThen set up beforehand. What can be seen only during the question is copied
    // into flags and checked after close() returns.
    void answers() {
        QFETCH(QString, how);
        QFETCH(bool, closes);
        Forms app;
        app.start();
        TForm1& f = *Form1;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        bool focusOnYes = false;
        bool glyphs = false;
        bool mainDisabled = false;
        // Access keys reach only the active window.
        auto activeQuestion = [] {
            return QuestionUp() && QApplication::activeWindow() == FrmScegli;
        };
        WhenThen answer(activeQuestion, [&] {
            TFrmScegli& q = *FrmScegli;
            // Taken before any key or click is sent, since Tab would move the focus and an answer
            // would hide the question.
            focusOnYes = q.focusWidget() == q.BitBtn1;
            glyphs = !q.BitBtn1->icon().isNull() && !q.BitBtn2->icon().isNull();
            mainDisabled = !f.isEnabled();
            if (how == "click yes")
                QTest::mouseClick(q.BitBtn1, Qt::LeftButton);
            else if (how == "click no")
                QTest::mouseClick(q.BitBtn2, Qt::LeftButton);
            else if (how == "enter")
                QTest::keyClick(&q, Qt::Key_Return);
            else if (how == "alt+s")
                QTest::keyClick(&q, Qt::Key_S, Qt::AltModifier);
            else if (how == "alt+n")
                QTest::keyClick(&q, Qt::Key_N, Qt::AltModifier);
            else if (how == "esc")
                QTest::keyClick(&q, Qt::Key_Escape);
            else if (how == "close")
                q.close();
            else if (how == "tab enter") {
                // Tab moves the focus to No, and Return must then press the focused button
                // although Sì is the default one. The row expects the window to stay open.
                QTest::keyClick(&q, Qt::Key_Tab);
                QTest::keyClick(&q, Qt::Key_Return);
            }
        });
        // A key that went nowhere must fail the test, not hang it.
        QElapsedTimer shown;
        WhenThen rescue(
            [&] {
                // The clock restarts at each poll until the answer has been sent, so the 5000 ms
                // run from the answer and not from the start of a slow test.
                if (!answer.done)
                    shown.start();
                return answer.done && QuestionUp() && shown.isValid() && shown.elapsed() > 5000;
            },
            [] { FrmScegli->reject(); });
        const bool closed = f.close();
        QVERIFY(answer.done);
        // The rescue rejects the question, which looks like a No. Without this check the rows that
        // expect a No would pass even if their key had done nothing.
        QVERIFY(!rescue.done);
        QVERIFY(focusOnYes);
        QVERIFY(glyphs);
        QVERIFY(mainDisabled);
        QCOMPARE(closed, closes);
        QCOMPARE(FrmScegli->FAnswer, closes ? 1 : 0);
        QVERIFY(!FrmScegli->isVisible());
        QCOMPARE(f.isVisible(), !closes);
        QVERIFY(f.isEnabled());
        QVERIFY(app.boxes.errors.isEmpty());
    }

    // ToolButton11 sends the window to the notification area. The exit asked for from there still
    // puts the question, and a No must leave things as they were: window hidden, icon shown, mode
    // 2 (0 is reduced, 1 expanded, 2 icon).
    void aNoInIconModeKeepsTheIcon() {
        Forms app;
        app.start();
        TForm1& f = *Form1;
        f.show();
        Child(&f, "ToolButton11")->trigger();
        WhenThen no(QuestionUp, [] { FrmScegli->BitBtn2->click(); });
        Child(&f, "Esci1")->trigger();
        QVERIFY(no.done);
        QVERIFY(!f.isVisible());
        QVERIFY(f.TrayIcon1->isVisible());
        QCOMPARE(ModeToSave(f), 2);
    }

    void whileTheQuestionIsUpTheProgramGoesOn() {
        Forms app;
        app.start();
        TForm1& f = *Form1;
        f.show();
        Child(&f, "ToolButton11")->trigger();  // the tray menu is the way in
        // The text window's close delay runs out while the question is up.
        Child(Form5, "N1s1")->trigger();
        Form5->show();
        Form5->StartCloseCountdown();
        int questions = 0;
        bool infoShown = false;
        // Runs in the question's own event loop, entered by the Esci1 trigger further down. A
        // failing QVERIFY in here leaves only the lambda; work.done is already true by then, so
        // the No below can still be given and the test does not hang.
        WhenThen work(QuestionUp, [&] {
            ++questions;
            app.clipboard.copyText("durante la domanda");
            // A second close request is no second question.
            Child(&f, "Esci1")->trigger();
            QVERIFY(FrmScegli->isVisible());  // the question, still the one
            // The tray menu's other items work.
            Child(&f, "Info1")->trigger();
            infoShown = Form2->isVisible() && Form2->isEnabled();
        });
        // The close delay's tick hides the text window and then stops the
        // countdown.
        WhenThen answer([&] { return work.done && !Form5->isVisible(); },
                        [] { FrmScegli->BitBtn2->click(); });
        // Blocks until the No is clicked, so the checks after it see the final state.
        Child(&f, "Esci1")->trigger();
        QVERIFY(answer.done);
        QCOMPARE(questions, 1);
        // The text copied while the question was up reached the engine, once.
        QCOMPARE(app.engine->spoken, QStringList{"durante la domanda"});
        QVERIFY(infoShown);
        QVERIFY(!Form5->isVisible());
        QVERIFY(!Form5->CloseCountdownRunning());
        QVERIFY(!FrmScegli->isVisible());
    }

    void theSessionAsking_data() {
        QTest::addColumn<bool>("mayAsk");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("mayEnd");
        QTest::addColumn<bool>("asked");
        QTest::newRow("No refuses the end of the session") << true << false << false << true;
        QTest::newRow("Sì lets it end") << true << true << true << true;
        QTest::newRow("not allowed to ask: it may end") << false << false << true << false;
    }
    // SessionMayEnd(false) must return true without showing anything: answer.done stays false
    // because its condition never held.
    void theSessionAsking() {
        QFETCH(bool, mayAsk);
        QFETCH(bool, yes);
        QFETCH(bool, mayEnd);
        QFETCH(bool, asked);
        Forms app;
        app.start();
        TForm1& f = *Form1;
        f.show();
        WhenThen answer(QuestionUp,
                        [&] { (yes ? FrmScegli->BitBtn1 : FrmScegli->BitBtn2)->click(); });
        QCOMPARE(f.SessionMayEnd(mayAsk), mayEnd);
        QCOMPARE(answer.done, asked);
        // A Sì does not close the main window by itself; the next request
        // asks again, from FAnswer 0.
        QVERIFY(f.isVisible());
        if (yes) {
            bool freshAnswer = false;
            // The first WhenThen has already acted and cannot act again, so this second question
            // is answered by this one alone. FAnswer was left at 1 by the Sì; were it not put back
            // to 0, a stale Sì could pass for the new answer.
            WhenThen again(QuestionUp, [&] {
                freshAnswer = FrmScegli->FAnswer == 0;
                FrmScegli->BitBtn2->click();
            });
            QVERIFY(!f.close());
            QVERIFY(freshAnswer);
        }
    }

    // A termination signal while each kind of box is up: the program ends in
    // order, the settings are saved, and nobody is asked anything more.
    void aSignalWhateverIsUp_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("start-up error box") << "startup box";
        QTest::newRow("engine failure box") << "engine box";
        QTest::newRow("exit question") << "question";
        QTest::newRow("information window") << "info";
        QTest::newRow("before the event loop runs") << "before loop";
        QTest::newRow("a failing save after the signal") << "failing save";
    }
    // Here RunWindows creates and destroys the windows, so app.start() is not called: Forms only
    // lends its engine, clipboard, tray and folder. The boxes are real ones, since the signal must
    // find one open. `termination` has to exist before the first raise, as SIGTERM by default
    // kills the process.
    void aSignalWhateverIsUp() {
        QFETCH(QString, what);
        Forms app;
        QtMessageBoxes boxes;
        TerminationSignals termination;
        QString file = app.settingsFile();
        if (what == "startup box")
            QVERIFY(WriteFile(file, Stored({R"("stPos"=dword:0000012c)"})));
        if (what == "failing save") {
            // A plain file takes the name the settings folder would need, so cfg/registry.reg
            // cannot be created and the save at the end fails.
            QVERIFY(WriteFile(app.dir.filePath("cfg"), "not a folder"));
            file = app.dir.filePath("cfg/registry.reg");
        }
        app.engine->voiceList = {VoiceInfo{"Italian", "it", {}}};
        if (what == "engine box") {
            // RunWindows blocks, so whatever must happen during the run is queued with
            // singleShot(0) and takes place once its event loop turns. Here the copied text makes
            // the engine's speak call fail.
            app.engine->speakResult = E_FAIL;
            QTimer::singleShot(0, [&] { app.clipboard.copyText("uno"); });
        }
        if (what == "question")
            QTimer::singleShot(0, [] { Form1->close(); });
        if (what == "info")
            QTimer::singleShot(0, [] { Child(Form1, "ToolButton8")->trigger(); });

        // The row names count: "startup box" and "engine box" end in "box" and wait for a modal
        // widget, while the others wait for the question, the information window or the main
        // window.
        const bool boxCase = what.endsWith("box");
        auto up = [&] {
            if (boxCase)
                return QApplication::activeModalWidget() != nullptr;
            if (what == "question")
                return QuestionUp();
            if (what == "info")
                return Form2 && Form2->isVisible();
            return Form1 && Form1->isVisible();
        };
        // Raised before RunWindows has made any window: the signal must be remembered until there
        // is a loop to act on it. The WhenThen below then raises nothing and only records that the
        // main window came up.
        if (what == "before loop")
            ::raise(SIGTERM);
        QWidget* upAtSignal = nullptr;
        WhenThen signal(up, [&] {
            // The box already open when the signal comes is allowed; the watch below must not
            // count it as a new question.
            upAtSignal = QApplication::activeModalWidget();
            if (what != "before loop")
                ::raise(SIGTERM);
        });
        // Nothing may ask after the signal; a box that did would hang the run.
        QStringList asked;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (!signal.done)
                return;
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box != upAtSignal) {
                // The text is kept for the failure message, and the box is closed so that the run
                // can still end.
                asked << box->text();
                box->done(0);
            }
        });
        watch.start(5);
        auto factory = [&]() -> std::shared_ptr<SpeechBackend> { return app.engine; };
        // What goes to the standard error stream, into a file of the test's.
        const QString errFile = app.dir.filePath("stderr.txt");
        // Descriptor 2 itself is redirected, so output is caught whichever way it is written. It
        // is put back before the first check, because a failing QVERIFY returns at once and would
        // leave the test's own messages in the file.
        const int keptStderr = ::dup(2);
        const int errFd =
            ::open(errFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(errFd, 2);
        RunWindows(TOutside{factory, &app.clipboard, &boxes, file, &app.tray}, &termination);
        ::dup2(keptStderr, 2);
        ::close(keptStderr);
        ::close(errFd);
        QFile err(errFile);
        QVERIFY(err.open(QIODevice::ReadOnly));
        const QByteArray reported = err.readAll();
        QVERIFY(signal.done);
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join('\n')));
        // RunWindows must destroy the forms and clear their global pointers before it returns.
        QVERIFY(Form1 == nullptr && FrmScegli == nullptr && Form2 == nullptr && Form5 == nullptr);
        if (what == "failing save") {
            QVERIFY(!QFile::exists(file));
            QVERIFY2(reported.contains("Voxanello: Failed to create key Voxa"),
                     reported.constData());
        } else {
            QCOMPARE(Saved(file, "sStatoVoxa"), QStringLiteral("barra"));
            // A bad value read at start is replaced by its default.
            if (what == "startup box")
                QCOMPARE(Saved(file, "stPos"), QStringLiteral("300"));
            else
                QCOMPARE(Saved(file, "stIdxVoce"), QStringLiteral("0"));
        }
    }
};

// The class with Q_OBJECT is in this .cpp, so the moc output is included after it.
QTEST_MAIN(TestClosing)
#include "tst_closing.moc"
