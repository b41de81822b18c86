// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the test desktop against clipboard owners that never
// answer and floods of copies: its window keeps answering the window
// manager's ping, and what is copied afterwards is still heard.
#include <sys/stat.h>

#include <QtTest>
#include <memory>
#include <vector>

#include "Desktop.h"
#include "EndToEnd.h"
#include "WindowPing.h"

namespace {

constexpr int kHeard = 15000;  // ms within which a copy after the ordeal must be heard

}  // namespace

class TestHostile : public EndToEndTest {
    Q_OBJECT
private slots:
    void init() {
        newRun();
        QVERIFY(program->start());
        ping = std::make_unique<WindowPing>(program->window);
        QVERIFY(ping->ok());
        ping->send();
        QTRY_VERIFY2(ping->answered(), "no answer even when idle");
    }
    void cleanup() {
        ping.reset();
        endRun();
    }

    void theWindowAnswersWhileASilentOwnerIsRead() {
        Owner silent({"--hang", "UTF8_STRING=mai"});
        QVERIFY(silent.ready);
        QVERIFY2(silent.asked(), "the program never asked the silent owner");
        ping->send();
        QTRY_VERIFY(ping->answered());
        heardAfterwards("Dopo il silenzio");
    }

    void theWindowAnswersWhileTenSilentOwnersComeInARow() {
        // Read one after another with the window waiting, ten reads of 1 s
        // would hold it far beyond the wait below.
        std::vector<std::unique_ptr<Owner>> silent;
        for (int i = 0; i < 10; ++i) {
            silent.push_back(std::make_unique<Owner>(QStringList{"--hang", "UTF8_STRING=mai"}));
            QVERIFY(silent.back()->ready);
        }
        QVERIFY2(silent.front()->asked(), "the program never asked the first silent owner");
        ping->send();
        QTRY_VERIFY(ping->answered());
        heardAfterwards("Dopo dieci silenzi");
    }

    void theWindowAnswersDuringAFloodOfCopies() {
        Owner flood({"--flood", "5000", "2", "UTF8_STRING=Copia"});
        QVERIFY(flood.ready);
        // Each time the program reads the clipboard during the flood, its
        // window is asked too, and it answers every time.
        int answers = 0;
        bool done = false;
        while (!done) {
            bool read = false;
            QTRY_VERIFY([&] {
                while (flood.process.canReadLine()) {
                    const QByteArray line = flood.process.readLine().trimmed();
                    read = read || line == "asked";
                    done = done || line == "done";
                }
                return read || done;
            }());
            ping->send();
            QTRY_VERIFY2(ping->answered(),
                         qPrintable(QStringLiteral("no answer after %1").arg(answers)));
            ++answers;
        }
        qInfo("the window answered %d pings during the flood", answers);
        QCOMPARE(program->process.state(), QProcess::Running);
    }

    // A copied page whose pictures name a FIFO, by its full name and relative
    // to the program's folder, and a device: opening any of them would hold
    // the window for ever. The page is read, and so is the copy after it.
    void aCopiedPageNamingAFifoHoldsNothing() {
        QTemporaryDir folder;
        const QString fifo = folder.filePath("immagine.png");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        program.reset();
        program = std::make_unique<Program>(config->path());
        program->process.setWorkingDirectory(folder.path());
        QVERIFY(program->start());
        ping = std::make_unique<WindowPing>(program->window);
        QVERIFY(ping->ok());

        const QByteArray page = "<p>Una pagina con immagini <img src='immagine.png'> <img src='" +
                                QFile::encodeName(fifo) +
                                "'> <img src='/dev/zero'> <img src='http://esempio.invalid/a.png'> "
                                "e parole.</p>";
        const qint64 from = ear->now();
        Owner owner({QStringLiteral("text/html=") + QString::fromUtf8(page),
                     QStringLiteral("UTF8_STRING=Una pagina con immagini e parole.")});
        QVERIFY(owner.ready);
        QVERIFY2(ear->waitSound(from, kHeard) >= 0, "the page was not heard");
        ping->send();
        QTRY_VERIFY2(ping->answered(), "the window stopped answering");
        QVERIFY(ear->waitQuiet(500, 30000));
        heardAfterwards("Dopo la pagina");
    }

private:
    // A copy after the ordeal is read and heard.
    void heardAfterwards(const QByteArray& text) {
        const qint64 from = ear->now();
        QVERIFY(Copy(text));
        QVERIFY2(ear->waitSound(from, kHeard) >= 0, "the copy after it was not heard");
    }

    std::unique_ptr<WindowPing> ping;
};

QTEST_MAIN(TestHostile)
#include "tst_hostile_e2e.moc"
