// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 CLIPBOARD reader on the test desktop's X server: one offer per
// copy, read off this thread, large texts in INCR chunks, the richer form,
// secrets, owners that never answer, floods of changes, and clearing.
#include <QtTest>
#include <memory>
#include <vector>

#include "CategoryLog.h"
#include "Desktop.h"
#include "X11ClipboardSource.h"

namespace {

// The offers a reader hands over, in the order they came.
struct Offers {
    explicit Offers(ClipboardSource& source) {
        QObject::connect(&source, &ClipboardSource::changed,
                         [this](const ClipboardOffer& offer) { list.push_back(offer); });
    }
    bool waitCount(qsizetype n, int ms = 10000) {
        return QTest::qWaitFor([&] { return list.size() >= n; }, ms);
    }
    bool waitText(const QString& text, int ms = 10000) {
        return QTest::qWaitFor([&] { return !list.isEmpty() && list.last().text == text; }, ms);
    }
    QList<ClipboardOffer> list;
};

}  // namespace

class TestX11Clipboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!DesktopAvailable())
            QSKIP("needs the test desktop that scripts/test starts");
    }

    void oneOfferPerCopyWithTheTextRead() {
        X11ClipboardSource source;
        QVERIFY(source.watching());
        Offers offers(source);
        QVERIFY(Copy("città e perché"));
        QVERIFY(offers.waitCount(1));
        const ClipboardOffer offer = offers.list.first();
        QVERIFY(offer.hasText);
        QVERIFY(!offer.secret);
        QCOMPARE(offer.text, QStringLiteral("città e perché"));
        QVERIFY(offer.html.isEmpty());
        // Changes arrive in order: once the next copy's is in, the first copy
        // has shown all the changes it ever will.
        QVERIFY(Copy("la seconda"));
        QVERIFY(offers.waitCount(2));
        QCOMPARE(offers.list.size(), 2);
        QCOMPARE(offers.list[1].text, QStringLiteral("la seconda"));
    }

    // The selection (highlighted, not copied) is read only when asked for,
    // and the clipboard when asked even though it did not change; both come
    // marked as asked, a change does not.
    void readsWhenAsked() {
        X11ClipboardSource source;
        Offers offers(source);
        QVERIFY(Copy("copiato"));
        QVERIFY(offers.waitCount(1));
        QVERIFY(!offers.list.last().asked);
        QProcess xclip;
        xclip.start("xclip", {"-selection", "primary"});
        QVERIFY(xclip.waitForStarted(5000));
        xclip.write("solo selezionato");
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(5000));
        // xclip's child takes the selection once its parent has returned.
        QTRY_VERIFY([] {
            QProcess out;
            out.start("xclip", {"-selection", "primary", "-o"});
            return out.waitForFinished(5000) && out.readAllStandardOutput() == "solo selezionato";
        }());

        source.request(Selection::Primary);
        QVERIFY(offers.waitCount(2));
        QCOMPARE(offers.list[1].text, QStringLiteral("solo selezionato"));
        QVERIFY(offers.list[1].asked);
        source.request(Selection::Clipboard);
        QVERIFY(offers.waitCount(3));
        QCOMPARE(offers.list[2].text, QStringLiteral("copiato"));
        QVERIFY(offers.list[2].asked);
        // The selection's own changes were never announced.
        QVERIFY(Copy("il prossimo"));
        QVERIFY(offers.waitCount(4));
        QCOMPARE(offers.list.size(), 4);
        QCOMPARE(offers.list[3].text, QStringLiteral("il prossimo"));
    }

    void aLargeTextComesWhole() {
        X11ClipboardSource source;
        Offers offers(source);
        QByteArray text;
        for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
            text += "riga " + QByteArray::number(i) + "\n";
        QVERIFY(Copy(text));
        QVERIFY(offers.waitCount(1, 30000));
        QVERIFY(offers.list.first().text == QString::fromLatin1(text));
    }

    void theRicherFormIsTaken() {
        X11ClipboardSource source;
        Offers offers(source);
        Owner owner({"text/html=<b>Ciao</b> mondo", "UTF8_STRING=Ciao mondo"});
        QVERIFY(owner.ready);
        QVERIFY(offers.waitCount(1));
        QVERIFY(offers.list.first().hasText);
        QCOMPARE(offers.list.first().html, QStringLiteral("<b>Ciao</b> mondo"));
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
        Offers offers(source);
        Owner owner(offer);
        QVERIFY(owner.ready);
        QVERIFY(offers.waitCount(1));
        const ClipboardOffer read = offers.list.first();
        QCOMPARE(read.hasText, hasText);
        QCOMPARE(read.secret, secret);
        if (secret)
            QVERIFY2(read.text.isEmpty() && read.html.isEmpty(), "a secret is never fetched");
    }

    void anOwnerThatNeverAnswersIsReadOffThisThread() {
        // A bound far beyond the test's own time-out: only stopping the
        // reader ends this read.
        auto source = std::make_unique<X11ClipboardSource>(std::chrono::minutes(10));
        Offers offers(*source);
        Owner owner({"--hang", "UTF8_STRING=mai"});
        QVERIFY(owner.ready);
        QVERIFY2(owner.asked(), "the reader never asked the owner");
        // This thread goes on turning while the read is under way; a reader
        // that read here would still be waiting for the owner.
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(offers.list.isEmpty());
        // Stopping the reader ends the read under way.
        source.reset();
    }

    void aChangeDuringAReadIsReadAfterIt() {
        X11ClipboardSource source;
        Offers offers(source);
        Owner owner({"--hang", "UTF8_STRING=mai"});
        QVERIFY(owner.ready);
        QVERIFY(owner.asked());
        QVERIFY(Copy("dopo il silenzio"));
        QVERIFY(offers.waitCount(2));
        QVERIFY2(!offers.list[0].hasText, "the silent owner's read gives up on it");
        QCOMPARE(offers.list[1].text, QStringLiteral("dopo il silenzio"));
    }

    void changesThatPileUpDuringAReadAreAnsweredByOneRead() {
        // Long enough that every owner below comes while the first is read.
        X11ClipboardSource source(std::chrono::seconds(5));
        Offers offers(source);
        std::vector<std::unique_ptr<Owner>> silent;
        silent.push_back(std::make_unique<Owner>(QStringList{"--hang", "UTF8_STRING=mai"}));
        QVERIFY(silent.back()->ready);
        QVERIFY(silent.back()->asked());
        for (int i = 1; i < 10; ++i) {
            silent.push_back(std::make_unique<Owner>(QStringList{"--hang", "UTF8_STRING=mai"}));
            QVERIFY(silent.back()->ready);
        }
        QVERIFY(Copy("l'ultima"));
        QVERIFY(offers.waitText(QStringLiteral("l'ultima"), 20000));
        // One read for the first silent owner, one for what is there after it.
        QCOMPARE(offers.list.size(), 2);
        for (std::size_t i = 1; i < silent.size(); ++i)
            QVERIFY2(!silent[i]->asked(0), "an owner gone before the read was asked");
    }

    void aFloodIsReadInOrderUpToTheLastCopy() {
        X11ClipboardSource source;
        Offers offers(source);
        constexpr int kCopies = 500;
        Owner flood({"--flood", QString::number(kCopies), "2", "UTF8_STRING=copia"});
        QVERIFY(flood.ready);
        QVERIFY(offers.waitText(QStringLiteral("copia %1").arg(kCopies - 1), 30000));
        // Never an older copy after a newer one, and never more reads than copies.
        QVERIFY(offers.list.size() <= kCopies);
        int last = -1;
        for (const ClipboardOffer& offer : offers.list) {
            QVERIFY(offer.text.startsWith(QStringLiteral("copia ")));
            const int n = offer.text.mid(6).toInt();
            QVERIFY2(n >= last, qPrintable(offer.text));
            last = n;
        }
    }

    // Silent by default; with the rule on, a read given up says why, and no
    // message ever carries what was on the clipboard.
    void theLogSaysWhyAndNeverTheText() {
        CategoryLog log("voxanello.clipboard");
        X11ClipboardSource source(std::chrono::milliseconds(300));
        Offers offers(source);
        {
            Owner silent({"--hang", "UTF8_STRING=nascosto uno"});
            QVERIFY(silent.ready);
            QTRY_COMPARE(offers.list.size(), 1);
        }
        // Unless the one running the test switched the log on.
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
            QCOMPARE(log.lines(), QStringList{});

        log.switchOn();
        {
            Owner silent({"--hang", "UTF8_STRING=nascosto due"});
            QVERIFY(silent.ready);
            QTRY_VERIFY(log.says("did not give TARGETS within 300 ms"));
        }
        {
            Owner secret({"UTF8_STRING=nascosto tre", "x-kde-passwordManagerHint=secret"});
            QVERIFY(secret.ready);
            QTRY_VERIFY(log.says("marks its text secret"));
        }
        {
            Owner picture({"image/png=nascosto quattro"});
            QVERIFY(picture.ready);
            QTRY_VERIFY(log.says("offers no text form"));
        }
        QVERIFY(Copy("nascosto cinque"));
        QTRY_VERIFY(!offers.list.isEmpty() && offers.list.last().text == "nascosto cinque");
        for (const QString& m : log.lines())
            QVERIFY2(!m.contains(QLatin1String("nascosto")), qPrintable(m));
    }

    void clearLeavesNoOwner() {
        X11ClipboardSource source;
        Offers offers(source);
        QVERIFY(Copy("da cancellare"));
        QVERIFY(offers.waitText(QStringLiteral("da cancellare")));
        source.clear();
        QTRY_VERIFY(!offers.list.last().hasText);
        QProcess out;
        out.start("xclip", {"-o", "-selection", "clipboard"});
        QVERIFY(out.waitForFinished(5000));
        QVERIFY(out.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestX11Clipboard)
#include "tst_x11clipboard.moc"
