// SPDX-License-Identifier: GPL-3.0-or-later
// The session's two clipboards as one: each copy passed on once, whichever
// of the Wayland clipboard and XWayland's announces it first, and what
// XWayland hands again on a focus change never passed on as a new copy.
#include <QtTest>

#include "FakeClipboard.h"
#include "SessionClipboard.h"

namespace {

ClipboardOffer Text(const QString& text) {
    return ClipboardOffer{true, false, {}, text};
}

ClipboardOffer PutBack(const QString& text) {
    ClipboardOffer offer = Text(text);
    offer.putBack = true;
    return offer;
}

struct Session {
    Session()
        : clipboard(
              &wayland, &x11, [this] { return waylandWatching; }, [this] { return now; }) {
        QObject::connect(&clipboard, &ClipboardSource::changed,
                         [this](const ClipboardOffer& offer) { passed << offer.text; });
    }
    FakeClipboard wayland, x11;
    bool waylandWatching = true;
    SessionClipboard::Clock::time_point now{};
    SessionClipboard clipboard;
    QStringList passed;
};

}  // namespace

class TestSessionClipboard : public QObject {
    Q_OBJECT
private slots:
    // Each event: which side announces what, and after how many ms.
    void eachCopyOnce_data() {
        QTest::addColumn<QStringList>("events");  // "w:TEXT", "x:TEXT", "+MS"
        QTest::addColumn<QStringList>("passed");
        QTest::newRow("a Wayland copy and XWayland's mirror of it")
            << QStringList{"w:uno", "+20", "x:uno"} << QStringList{"uno"};
        QTest::newRow("the mirror first")
            << QStringList{"x:uno", "+20", "w:uno"} << QStringList{"uno"};
        QTest::newRow("an X11 copy the compositor never takes")
            << QStringList{"w:uno", "x:due"} << QStringList{"uno", "due"};
        QTest::newRow("an X11 copy, then the same text copied in a Wayland program much later")
            << QStringList{"x:uno", "+5000", "w:uno"} << QStringList{"uno", "uno"};
        QTest::newRow("the same text copied twice in a Wayland program")
            << QStringList{"w:uno", "w:uno"} << QStringList{"uno", "uno"};
        QTest::newRow("XWayland hands the current text again on a focus change")
            << QStringList{"w:uno", "x:uno", "w:due", "x:due", "+60000", "x:due"}
            << QStringList{"uno", "due"};
        QTest::newRow("copies in turn on both sides")
            << QStringList{"w:uno", "x:uno", "x:due", "w:due", "w:tre", "x:tre"}
            << QStringList{"uno", "due", "tre"};
        QTest::newRow("a mirror arriving after a newer X11 copy")
            << QStringList{"x:uno", "x:due", "w:uno", "w:due"} << QStringList{"uno", "due"};
        QTest::newRow("an old text put back on the Wayland side, then handed to XWayland")
            << QStringList{"w-back:vecchio", "x:vecchio", "w:nuovo"} << QStringList{"nuovo"};
        QTest::newRow("only one side announces (an X11 session)")
            << QStringList{"x:uno", "x:due", "x:uno"} << QStringList{"uno", "due", "uno"};
    }
    void eachCopyOnce() {
        QFETCH(QStringList, events);
        QFETCH(QStringList, passed);
        Session s;
        for (const QString& e : events) {
            if (e.startsWith('+'))
                s.now += std::chrono::milliseconds(e.mid(1).toInt());
            else if (e.startsWith(QLatin1String("w:")))
                s.wayland.copy(Text(e.mid(2)));
            else if (e.startsWith(QLatin1String("w-back:")))
                s.wayland.copy(PutBack(e.mid(7)));
            else
                s.x11.copy(Text(e.mid(2)));
        }
        QCOMPARE(s.passed, passed);
    }

    void theOfferIsPassedAsItCame() {
        Session s;
        ClipboardOffer got;
        QObject::connect(&s.clipboard, &ClipboardSource::changed,
                         [&](const ClipboardOffer& offer) { got = offer; });
        s.wayland.copyHtml(QStringLiteral("<b>Ciao</b>"), QString());
        QVERIFY(got.hasText);
        QCOMPARE(got.html, QStringLiteral("<b>Ciao</b>"));
        // XWayland's copy of the page, read as the same page: not again.
        s.passed.clear();
        s.x11.copyHtml(QStringLiteral("<b>Ciao</b>"), QString());
        QVERIFY(s.passed.isEmpty());
    }

    // The user's "read the clipboard": once, from the side that reads the
    // clipboard; the selection only XWayland has.
    void aReadAskedForComesOnceFromOneSide() {
        Session s;
        s.wayland.copyText(QStringLiteral("uno"));
        s.x11.copyText(QStringLiteral("uno"));
        s.passed.clear();
        s.clipboard.request(Selection::Clipboard);
        s.clipboard.request(Selection::Primary);
        QCOMPARE(s.wayland.requests, QList<Selection>{Selection::Clipboard});
        QCOMPARE(s.x11.requests, QList<Selection>{Selection::Primary});
        // Equal to what both sides hold, and passed on all the same.
        QCOMPARE(s.passed, (QStringList{"uno", ""}));
        s.waylandWatching = false;
        s.clipboard.request(Selection::Clipboard);
        QCOMPARE(s.x11.requests, (QList<Selection>{Selection::Primary, Selection::Clipboard}));
        QCOMPARE(s.passed.size(), 3);
    }

    void clearEmptiesBoth() {
        Session s;
        s.clipboard.clear();
        QCOMPARE(s.wayland.clears, 1);
        QCOMPARE(s.x11.clears, 1);
    }
};

QTEST_MAIN(TestSessionClipboard)
#include "tst_sessionclipboard.moc"
