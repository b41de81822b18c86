// SPDX-License-Identifier: GPL-3.0-or-later
// The Wayland clipboard watcher on a real compositor (sway or KWin, started by
// with_sway.sh or with_kwin.sh): the clipboard present at start set aside,
// one offer per copy, the text forms in their order, secrets never read,
// Klipper's re-assertions ignored, owners that never answer, large texts,
// clearing.
#include <QtTest>
#include <memory>

#include "Desktop.h"
#include "WaylandClipboardSource.h"

namespace {

QString WlOffer() {
    return qEnvironmentVariable("VOXA_WL_OFFER", QStringLiteral(VOXA_WL_OFFER));
}

// The offers a watcher hands over, in the order they came.
struct Offers {
    explicit Offers(ClipboardSource& source) {
        QObject::connect(&source, &ClipboardSource::changed,
                         [this](const ClipboardOffer& offer) { list.push_back(offer); });
    }
    bool waitCount(qsizetype n, int ms = 10000) {
        return QTest::qWaitFor([&] { return list.size() >= n; }, ms);
    }
    QList<ClipboardOffer> list;
};

// wl-copy with the text on its standard input, for texts too long for a
// command line.
bool WaylandCopyFromInput(const QByteArray& text) {
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"), {});
    if (!copy.waitForStarted(5000))
        return false;
    copy.write(text);
    copy.closeWriteChannel();
    return copy.waitForFinished(30000) && copy.exitCode() == 0;
}

// The reads an owner was asked for so far.
int Asked(Owner& owner) {
    owner.process.waitForReadyRead(200);
    while (owner.process.canReadLine())
        owner.requests += owner.process.readLine().trimmed() == "asked";
    return owner.requests;
}

bool Watching(const WaylandClipboardSource& source) {
    return QTest::qWaitFor([&] { return source.watching(); }, 10000);
}

}  // namespace

class TestWaylandClipboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("needs the Wayland session that with_sway.sh or with_kwin.sh starts");
    }

    void theClipboardAtStartIsSetAsideAndEachCopyReadInOrder() {
        QVERIFY(WaylandCopy(QStringLiteral("prima di cominciare")));
        WaylandClipboardSource source;
        Offers offers(source);
        QVERIFY(Watching(source));
        QVERIFY(WaylandCopy(QStringLiteral("città e perché")));
        QVERIFY(WaylandCopy(QStringLiteral("la seconda")));
        QVERIFY(offers.waitCount(2));
        // Offers arrive in order: the first is the first copy made after the
        // start, so the clipboard present at start was never announced.
        QVERIFY(offers.list[0].hasText);
        QCOMPARE(offers.list[0].text, QStringLiteral("città e perché"));
        QCOMPARE(offers.list[1].text, QStringLiteral("la seconda"));
    }

    void theTextFormsInTheirOrder_data() {
        QTest::addColumn<QStringList>("offer");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<bool>("secret");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("reads");  // forms the owner was asked for
        QTest::newRow("the page before its text")
            << QStringList{"text/plain;charset=utf-8=Ciao mondo", "text/html=<b>Ciao</b> mondo"}
            << true << false << "<b>Ciao</b> mondo"
            << "" << 1;
        QTest::newRow("UTF-8 before the plain text")
            << QStringList{"text/plain=altro", "UTF8_STRING=però", "STRING=no"} << true << false
            << ""
            << "però" << 1;
        QTest::newRow("the charset form first")
            << QStringList{"UTF8_STRING=no", "text/plain;charset=utf-8=sì"} << true << false << ""
            << "sì" << 1;
        QTest::newRow("a page without its text")
            << QStringList{"text/html=<b>x</b>"} << false << false << ""
            << "" << 0;
        QTest::newRow("a picture") << QStringList{"image/png=PNG"} << false << false << ""
                                   << "" << 0;
        QTest::newRow("a secret, only its mark read")
            << QStringList{"text/plain;charset=utf-8=parola", "text/html=<i>parola</i>",
                           "x-kde-passwordManagerHint=secret"}
            << true << true << ""
            << "" << 1;
        QTest::newRow("marked, not secret")
            << QStringList{"text/plain;charset=utf-8=parola", "x-kde-passwordManagerHint=public"}
            << true << false << ""
            << "parola" << 2;
    }
    void theTextFormsInTheirOrder() {
        QFETCH(QStringList, offer);
        QFETCH(bool, hasText);
        QFETCH(bool, secret);
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(int, reads);
        WaylandClipboardSource source;
        Offers offers(source);
        QVERIFY(Watching(source));
        Owner owner(WlOffer(), offer);
        QVERIFY(owner.ready);
        QVERIFY(offers.waitCount(1));
        const ClipboardOffer read = offers.list.first();
        QCOMPARE(read.hasText, hasText);
        QCOMPARE(read.secret, secret);
        QCOMPARE(read.html, html);
        QCOMPARE(read.text, text);
        // Each read the watcher made was asked before it handed the offer
        // over: what the owner said by then is all it will say.
        QCOMPARE(Asked(owner), reads);
    }

    void aReadAskedForIsWhatTheClipboardHoldsNow() {
        WaylandClipboardSource source;
        Offers offers(source);
        QVERIFY(Watching(source));
        Owner klipper(WlOffer(),
                      {"text/plain;charset=utf-8=rimesso", "application/x-kde-onlyReplaceEmpty=1"});
        QVERIFY(klipper.ready);
        QVERIFY(offers.waitCount(1));
        source.request(Selection::Clipboard);
        QVERIFY(offers.waitCount(2));
        QVERIFY(offers.list[1].asked);
        QVERIFY2(!offers.list[1].putBack, "what the user asks for is read, whoever put it there");
        QCOMPARE(offers.list[1].text, QStringLiteral("rimesso"));
    }

    void anOldTextPutBackIsNotACopy() {
        WaylandClipboardSource source;
        Offers offers(source);
        QVERIFY(Watching(source));
        Owner klipper(WlOffer(),
                      {"text/plain;charset=utf-8=vecchio", "application/x-kde-onlyReplaceEmpty=1"});
        QVERIFY(klipper.ready);
        QVERIFY(WaylandCopy(QStringLiteral("nuovo")));
        QVERIFY(offers.waitCount(2));
        // Read as what the clipboard holds, marked as no copy.
        QVERIFY(offers.list[0].putBack);
        QCOMPARE(offers.list[0].text, QStringLiteral("vecchio"));
        QVERIFY(!offers.list[1].putBack);
        QCOMPARE(offers.list[1].text, QStringLiteral("nuovo"));
    }

    void anOwnerThatNeverAnswersIsGivenUpWithinTheBound() {
        WaylandClipboardSource source(std::chrono::milliseconds(500));
        Offers offers(source);
        QVERIFY(Watching(source));
        Owner silent(WlOffer(), {"--hang", "text/plain;charset=utf-8=mai"});
        QVERIFY(silent.ready);
        QVERIFY2(silent.asked(), "the watcher never asked the owner");
        // This thread turns while the read waits on the owner.
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        QTRY_VERIFY(turned);
        // Given up once the bound has passed, the owner still silent.
        QVERIFY(offers.waitCount(1));
        QVERIFY2(!offers.list[0].hasText, "the silent owner's read gives up on it");
        QVERIFY(WaylandCopy(QStringLiteral("dopo il silenzio")));
        QVERIFY(offers.waitCount(2));
        QCOMPARE(offers.list[1].text, QStringLiteral("dopo il silenzio"));
    }

    void stoppingEndsAReadUnderWay() {
        // A bound far beyond the test's own time-out: only stopping ends it.
        auto source = std::make_unique<WaylandClipboardSource>(std::chrono::minutes(10));
        QVERIFY(Watching(*source));
        Owner silent(WlOffer(), {"--hang", "text/plain;charset=utf-8=mai"});
        QVERIFY(silent.ready);
        QVERIFY(silent.asked());
        QElapsedTimer t;
        t.start();
        source.reset();
        qInfo("stopped in %lld ms", t.elapsed());
    }

    void aLargeTextComesWhole() {
        WaylandClipboardSource source;
        Offers offers(source);
        QVERIFY(Watching(source));
        QByteArray text;
        for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
            text += "riga " + QByteArray::number(i) + "\n";
        QVERIFY(WaylandCopyFromInput(text));
        QVERIFY(offers.waitCount(1, 30000));
        QVERIFY(offers.list.first().text == QString::fromLatin1(text));
    }

    void clearEmptiesTheClipboardWithoutAnnouncingIt() {
        Owner before(WlOffer(), {"text/plain;charset=utf-8=da cancellare"});
        QVERIFY(before.ready);
        WaylandClipboardSource source;
        Offers offers(source);
        // Asked before the watcher is even connected, as the main window does.
        source.clear();
        QVERIFY(Watching(source));
        // The compositor takes the clipboard from its owner, which then ends
        // (a new client is not told what the clipboard holds on KWin, so
        // asking wl-paste would not do); its text was never read.
        QTRY_VERIFY(before.process.state() == QProcess::NotRunning);
        QCOMPARE(Asked(before), 0);
        // Once connected, a clear is carried out as well, and is not a copy.
        QVERIFY(WaylandCopy(QStringLiteral("ancora")));
        QVERIFY(offers.waitCount(1));
        source.clear();
        QVERIFY(WaylandCopy(QStringLiteral("l'ultima")));
        QVERIFY(offers.waitCount(2));
        QCOMPARE(offers.list[0].text, QStringLiteral("ancora"));
        QCOMPARE(offers.list[1].text, QStringLiteral("l'ultima"));
    }
};

QTEST_MAIN(TestWaylandClipboard)
#include "tst_waylandclipboard.moc"
