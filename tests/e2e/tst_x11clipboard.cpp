// The X11 CLIPBOARD reader on the test desktop's X server: one change per
// copy, large texts in INCR chunks, the richer form, secrets, and the bound
// on an owner that never answers.
#include <QtTest>

#include "Desktop.h"
#include "X11ClipboardSource.h"

class TestX11Clipboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!DesktopAvailable())
            QSKIP("needs the test desktop that scripts/test starts");
    }

    void oneChangePerCopyAndTheTextReadBack() {
        X11ClipboardSource source;
        QVERIFY(source.watching());
        int changes = 0;
        connect(&source, &ClipboardSource::changed, [&] { ++changes; });
        QVERIFY(Copy("città e perché"));
        QVERIFY(QTest::qWaitFor([&] { return changes >= 1; }));
        const ClipboardOffer offer = source.read();
        QVERIFY(offer.hasText);
        QVERIFY(!offer.secret);
        QCOMPARE(offer.text, QStringLiteral("città e perché"));
        QVERIFY(offer.html.isEmpty());
        // Changes arrive in order: once the next copy's is in, the first copy
        // has shown all the changes it ever will.
        QVERIFY(Copy("la seconda"));
        QVERIFY(QTest::qWaitFor([&] { return changes >= 2; }));
        QCOMPARE(changes, 2);
    }

    void aLargeTextComesWhole() {
        X11ClipboardSource source;
        QByteArray text;
        for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
            text += "riga " + QByteArray::number(i) + "\n";
        QVERIFY(Copy(text));
        ClipboardOffer offer;
        QVERIFY(
            QTest::qWaitFor([&] { return (offer = source.read()).text.size() == text.size(); }));
        QVERIFY(offer.text == QString::fromLatin1(text));
    }

    void theRicherFormIsTaken() {
        X11ClipboardSource source;
        Owner owner({"text/html=<b>Ciao</b> mondo", "UTF8_STRING=Ciao mondo"});
        QVERIFY(owner.ready);
        const ClipboardOffer offer = source.read();
        QVERIFY(offer.hasText);
        QCOMPARE(offer.html, QStringLiteral("<b>Ciao</b> mondo"));
    }

    void offersWithoutTextAndSecrets_data() {
        QTest::addColumn<QStringList>("offer");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<bool>("secret");
        QTest::newRow("html only") << QStringList{"text/html=<b>x</b>"} << false << false;
        QTest::newRow("a picture") << QStringList{"image/png=PNG"} << false << false;
        QTest::newRow("secret") << QStringList{"UTF8_STRING=parola",
                                               "x-kde-passwordManagerHint=secret"}
                                << true << true;
        QTest::newRow("marked, not secret")
            << QStringList{"UTF8_STRING=parola", "x-kde-passwordManagerHint=public"} << true
            << false;
    }
    void offersWithoutTextAndSecrets() {
        QFETCH(QStringList, offer);
        QFETCH(bool, hasText);
        QFETCH(bool, secret);
        X11ClipboardSource source;
        Owner owner(offer);
        QVERIFY(owner.ready);
        const ClipboardOffer read = source.read();
        QCOMPARE(read.hasText, hasText);
        QCOMPARE(read.secret, secret);
        if (secret)
            QVERIFY2(read.text.isEmpty() && read.html.isEmpty(), "a secret is never fetched");
    }

    void anOwnerThatNeverAnswersCostsTheBoundOnly() {
        X11ClipboardSource source;
        Owner owner({"--hang", "UTF8_STRING=mai"});
        QVERIFY(owner.ready);
        // The owner does not answer, so the read gives up on it; a wrong
        // reader would instead hang here until the test's own time-out.
        const ClipboardOffer offer = source.read();
        QVERIFY2(owner.asked(0), "the reader never asked the owner");
        QVERIFY(!offer.hasText);
        QVERIFY(offer.text.isEmpty());
    }

    void clearLeavesNoOwner() {
        X11ClipboardSource source;
        QVERIFY(Copy("da cancellare"));
        // xclip's child takes the clipboard a moment after its parent returns.
        QVERIFY(QTest::qWaitFor([&] { return source.read().hasText; }));
        source.clear();
        QVERIFY(QTest::qWaitFor([&] { return !source.read().hasText; }));
        QProcess out;
        out.start("xclip", {"-o", "-selection", "clipboard"});
        QVERIFY(out.waitForFinished(5000));
        QVERIFY(out.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestX11Clipboard)
#include "tst_x11clipboard.moc"
