// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the test desktop: xclip copies, the null sink's
// monitor listens, signals end it.
#include <signal.h>

#include <QtTest>
#include <memory>

#include "Desktop.h"
#include "EndToEnd.h"
#include "RegIniFile.h"

namespace {

constexpr int kHeard = 4000;  // ms within which a copy must be heard

}  // namespace

class TestEndToEnd : public EndToEndTest {
    Q_OBJECT
private slots:

    void aSecondStartEndsWithOne() {
        QVERIFY(program->start());
        Program second(config->path());
        second.process.start(QStringLiteral(VOXA_PROGRAM), {});
        QVERIFY(second.process.waitForFinished(10000));
        QCOMPARE(second.process.exitCode(), 1);
        QCOMPARE(program->process.state(), QProcess::Running);
    }

    void theClipboardAtStartIsNotSpoken() {
        QVERIFY(Copy("Un testo copiato prima della partenza"));
        QVERIFY(program->start());
        QVERIFY(ear->silentFor(1500));
        // And it is gone from the clipboard.
        QProcess out;
        out.start("xclip", {"-o", "-selection", "clipboard"});
        QVERIFY(out.waitForFinished(5000));
        QVERIFY(out.readAllStandardOutput().isEmpty());
    }

    void copiesAreHeardOnceAndAgainInOtherLetterCase() {
        QVERIFY(program->start());
        qint64 from = ear->now();
        QVERIFY(Copy("Primo testo"));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        QVERIFY(ear->waitQuiet(600, 10000));

        QVERIFY(Copy("Primo testo"));
        QVERIFY2(ear->silentFor(1500), "the same text again is not read");

        from = ear->now();
        QVERIFY(Copy("primo testo"));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
    }

    // Each copy brings the text window up while the user works in the program
    // they copied from. It must not take the focus from them: it tells the
    // window manager, as a window not shown at the user's request does, that
    // no user action brought it (a user time of 0). jwm does not honour it;
    // KWin, Mutter, xfwm4 and Openbox do.
    void theTextWindowComesUpWithoutClaimingTheFocus() {
        QVERIFY(program->start());
        const qint64 from = ear->now();
        QVERIFY(Copy("Una finestra che non ruba"));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        QProcess search;
        search.start("timeout",
                     {"20", "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                      QString::number(program->process.processId()), "--name", "Finestra testo"});
        QVERIFY(search.waitForFinished(25000) && search.exitCode() == 0);
        auto property = [](const QString& window, const char* name) {
            QProcess xprop;
            xprop.start("xprop", {"-notype", "-id", window, QString::fromLatin1(name)});
            xprop.waitForFinished(5000);
            return QString::fromLatin1(xprop.readAllStandardOutput()).trimmed();
        };
        // xdotool may name the main window too.
        QString textWindow;
        for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
            if (!id.trimmed().isEmpty() &&
                property(QString::fromLatin1(id.trimmed()), "WM_NAME").endsWith("Finestra testo\""))
                textWindow = QString::fromLatin1(id.trimmed());
        }
        QVERIFY(!textWindow.isEmpty());
        // The time may sit on a window of its own that the window names.
        QString holder = textWindow;
        const QString pointer = property(textWindow, "_NET_WM_USER_TIME_WINDOW");
        if (pointer.contains("window id # "))
            holder = pointer.section(' ', -1);
        QCOMPARE(property(holder, "_NET_WM_USER_TIME"), QStringLiteral("_NET_WM_USER_TIME = 0"));
    }

    void anHtmlOfferIsReadAsItsWords() {
        QVERIFY(program->start());
        qint64 from = ear->now();
        QVERIFY(Copy("Ciao mondo"));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        QVERIFY(ear->waitQuiet(600, 10000));
        {
            // The page's words are exactly the text just read: no tag is read
            // and the text counts as the same.
            Owner html({"text/html=<p><b>Ciao</b> <i>mondo</i></p>", "UTF8_STRING=Ciao mondo"});
            QVERIFY(html.ready);
            QVERIFY2(ear->silentFor(1500), "tags were read or the words differ");
        }
        from = ear->now();
        Owner other({"text/html=<h1>Altre</h1><p>parole</p>", "UTF8_STRING=Altre parole"});
        QVERIFY(other.ready);
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
    }

    void aSecretIsNeverRead() {
        QVERIFY(program->start());
        {
            Owner secret({"UTF8_STRING=la mia parola segreta", "x-kde-passwordManagerHint=secret"});
            QVERIFY(secret.ready);
            QVERIFY(ear->silentFor(2000));
        }
        const qint64 from = ear->now();
        QVERIFY(Copy("Dopo il segreto"));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
    }

    void anOwnerThatNeverAnswersDoesNotFreezeTheProgram() {
        QVERIFY(program->start());
        Owner hang({"--hang", "UTF8_STRING=mai"});
        QVERIFY(hang.ready);
        QVERIFY2(hang.asked(), "the program never asked the silent owner");
        QElapsedTimer t;
        t.start();
        const qint64 from = ear->now();
        QVERIFY(Copy("Ancora vivo"));
        // The read of the silent owner gives up, then this copy is read.
        QVERIFY(ear->waitSound(from, 10000) >= 0);
        qInfo("heard %lld ms after the copy that followed the silent owner", t.elapsed());
    }

    void aTerminationSignalEndsWithZeroAndSaves_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void aTerminationSignalEndsWithZeroAndSaves() {
        QFETCH(int, signal);
        QVERIFY(program->start());
        int code = -1;
        QVERIFY(program->terminate(&code, signal));
        QCOMPARE(code, 0);
        const TRegIniFile store("Software", config->filePath("voxanello/registry.reg"));
        QVERIFY(store.loadError().isEmpty());
        QCOMPARE(store.ReadString("Voxa", "sStatoVoxa", "<missing>"), QStringLiteral("barra"));
    }

    void settingsChangedInOneRunAreThereInTheNext() {
        QVERIFY(program->start());
        // Move the window and release the text-window button (the fourth button).
        QProcess::execute("xdotool", {"windowmove", program->window, "123", "234"});
        QProcess::execute("xdotool",
                          {"mousemove", "--window", program->window, "151", "20", "click", "1"});
        QThread::msleep(300);
        int code = -1;
        QVERIFY(program->terminate(&code));
        QCOMPARE(code, 0);
        const QString file = config->filePath("voxanello/registry.reg");
        auto saved = [&](const char* name) {
            return TRegIniFile("Software", file).ReadString("Voxa", name, "<missing>");
        };
        QCOMPARE(saved("sFinestraTestoOn"), QStringLiteral("off"));
        const QString top = saved("stPosBarra");
        const QString left = saved("slPosBarra");
        QVERIFY2(top != "300" && left != "400", qPrintable(top + "," + left));

        // The next run starts from them and, left alone, saves them again.
        program = std::make_unique<Program>(config->path());
        QVERIFY(program->start());
        QVERIFY(program->terminate(&code));
        QCOMPARE(saved("sFinestraTestoOn"), QStringLiteral("off"));
        QCOMPARE(saved("stPosBarra"), top);
        QCOMPARE(saved("slPosBarra"), left);
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
