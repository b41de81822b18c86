// SPDX-License-Identifier: GPL-3.0-or-later
// The text window: its schemes, the whole-text operations and the hand-over
// of its geometry, font size and scheme to and from the main window.
#include <sys/inotify.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include "Forms.h"

namespace {

// Every character's text colour, run by run.
QList<QColor> TextColours(QTextDocument* doc) {
    QList<QColor> colours;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            colours << it.fragment().charFormat().foreground().color();
    return colours;
}

}  // namespace

class TestTextWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { qputenv("XDG_CONFIG_HOME", "/nonexistent-voxa-config"); }

    void schemes_data() {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<uint>("back");
        QTest::addColumn<uint>("text");
        QTest::addColumn<uint>("word");
        QTest::newRow("0 white") << 0 << uint(clWhite) << uint(clBlack) << uint(clRed);
        QTest::newRow("1 black") << 1 << uint(clBlack) << uint(clWhite) << uint(clAqua);
        QTest::newRow("2 green") << 2 << uint(clMoneyGreen) << uint(clGreen) << uint(clBlue);
        // Not a scheme: the colours stay those of scheme 2, set before.
        QTest::newRow("7 none") << 7 << uint(clMoneyGreen) << uint(clGreen) << uint(clBlue);
    }
    void schemes() {
        QFETCH(int, scheme);
        QFETCH(uint, back);
        QFETCH(uint, text);
        QFETCH(uint, word);
        Forms app;
        app.start();
        Form5->ApplyStyle(2);
        app.clipboard.copyText("una frase da leggere");
        Form5->ApplyStyle(static_cast<std::uint8_t>(scheme));
        QCOMPARE(Form5->Style(), scheme);
        QCOMPARE(Form5->BackColor(), back);
        QCOMPARE(Form5->TextColor(), text);
        QCOMPARE(Form5->WordColor(), word);
        QCOMPARE(Memo()->palette().color(QPalette::Base), ToQColor(back));
        for (const QColor& c : TextColours(Memo()->document()))
            QCOMPARE(c, ToQColor(text));
    }

    void applyingTheSchemeAgainRemovesTheWordsColour() {
        Forms app;
        app.start();
        app.clipboard.copyText("una frase da leggere");
        QTextCursor word(Memo()->document());
        word.setPosition(4);
        word.setPosition(9, QTextCursor::KeepAnchor);
        QTextCharFormat red;
        red.setForeground(ToQColor(Form5->WordColor()));
        word.mergeCharFormat(red);
        QCOMPARE(TextColours(Memo()->document()).size(), 3);
        Memo()->moveCursor(QTextCursor::End);

        Form5->ApplyStyle(static_cast<std::uint8_t>(Form5->Style()));
        QCOMPARE(TextColours(Memo()->document()), QList<QColor>{ToQColor(clBlack)});
        QCOMPARE(Memo()->textCursor().position(), 0);

        Memo()->moveCursor(QTextCursor::End);
        Form5->ApplyFontSize(30);
        QCOMPARE(Memo()->textCursor().position(), 0);
        QCOMPARE(Form5->FontSize(), 12);  // applying a size does not change the field
    }

    void geometryAndSchemeComeFromAndGoBackToTheSettings() {
        Forms app;
        app.start();
        // Construction took the defaults the main window loaded.
        QCOMPARE(Form5->pos(), QPoint(400, 300));
        QCOMPARE(Form5->size(), QSize(400, 400));
        QCOMPARE(Form5->FontSize(), 12);
        QCOMPARE(Form5->Style(), 0);
        QCOMPARE(Form5->BackColor(), clWhite);

        RemakeTextWindow(app.boxes, [](TTextWindowSettings& s) { s.fontSize = 18; });
        Form5->move(10, 20);
        Form5->resize(300, 200);
        Form5->ApplyStyle(2);
        const TTextWindowSettings back = Form5->Settings();
        QCOMPARE(back.left, 10);
        QCOMPARE(back.top, 20);
        QCOMPARE(back.width, 300);
        QCOMPARE(back.height, 200);
        QCOMPARE(back.fontSize, 18);
        QCOMPARE(back.style, 2);

        // A new window takes them as they were left.
        RemakeTextWindow(app.boxes, [](TTextWindowSettings&) {});
        QCOMPARE(Form5->pos(), QPoint(10, 20));
        QCOMPARE(Form5->size(), QSize(300, 200));
        QCOMPARE(Form5->Style(), 2);
    }

    // With no stored place, the window's first showing puts it clear of the
    // main window: below it, or above or beside it where the screen has no
    // room below; only the first showing, and never a stored place.
    void theFirstPlaceLeavesTheMainWindowFree_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("mainTop");  // from the screen's top; < 0 from its bottom
        QTest::addColumn<int>("mainHeight");
        QTest::addColumn<QString>("where");
        QTest::newRow("the first start's defaults: below") << false << 300 << 80 << "below";
        QTest::newRow("no room below: above") << false << -90 << 80 << "above";
        QTest::newRow("no room above or below: beside") << false << 0 << -10 << "beside";
        QTest::newRow("a stored place stays") << true << 300 << 80 << "stored";
    }
    void theFirstPlaceLeavesTheMainWindowFree() {
        QFETCH(bool, stored);
        QFETCH(int, mainTop);
        QFETCH(int, mainHeight);
        QFETCH(QString, where);
        Forms app;
        app.start();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const int height = mainHeight < 0 ? screen.height() + mainHeight : mainHeight;
        const int top = mainTop < 0 ? screen.bottom() + 1 + mainTop : screen.top() + mainTop;
        const QRect main(screen.left() + 10, top, 390, height);
        RemakeTextWindow(app.boxes, [&](TTextWindowSettings& s) {
            s.left = main.left();
            s.top = main.top();
            s.width = 300;
            s.height = 200;
            s.placeStored = stored;
        });
        Form5->KeepClearOnFirstShow([&] { return main; });
        Form5->show();
        const QRect shown(Form5->pos(), Form5->frameGeometry().size());
        if (where == QLatin1String("stored")) {
            QCOMPARE(Form5->pos(), main.topLeft());
            return;
        }
        QVERIFY2(!shown.intersects(main), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                         .arg(shown.x())
                                                         .arg(shown.y())
                                                         .arg(shown.width())
                                                         .arg(shown.height())));
        QVERIFY(screen.contains(shown.topLeft()));
        if (where == QLatin1String("below"))
            QVERIFY(shown.top() > main.bottom());
        else if (where == QLatin1String("above"))
            QVERIFY(shown.bottom() < main.top());
        else
            QVERIFY(shown.left() > main.right());
        // Shown again, it stays where the user left it.
        Form5->hide();
        Form5->move(main.topLeft());
        Form5->show();
        QCOMPARE(Form5->pos(), main.topLeft());
    }

    void aStoredSchemeOutOfRangeGivesBlackOnBlackAndIsKept() {
        Forms app;
        app.start();
        RemakeTextWindow(app.boxes, [](TTextWindowSettings& s) { s.style = 255; });
        QCOMPARE(Form5->Style(), -1);
        QCOMPARE(Form5->BackColor(), 0u);
        QCOMPARE(Form5->TextColor(), 0u);
        QCOMPARE(Form5->Settings().style, -1);
    }

    void pastedHtmlFetchesNothing() {
        Forms app;
        app.start();
        QTemporaryDir dir;
        const QString file = dir.filePath("picture.png");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(file));
        const QUrl url = QUrl::fromLocalFile(file);
        app.clipboard.copyHtml(QStringLiteral("<p>testo <img src='%1'></p>").arg(url.toString()),
                               {});
        Form5->show();
        QVERIFY(!Memo()->grab().isNull());
        QVERIFY(Memo()->document()->resource(QTextDocument::ImageResource, url).isNull());
        // The picture's place is one object character; the words are spoken.
        QCOMPARE(app.engine->spoken.size(), 1);
        QVERIFY(app.engine->spoken[0].startsWith("testo "));
    }

    // A page names pictures any way it likes: none of them is opened,
    // whether a file by its full name, a name relative to the program's
    // folder, or an address that a file of its name could stand in for.
    // Watched as the kernel sees them opened, on screen and off.
    void aCopiedPageOpensNoPicture() {
        QTemporaryDir dir;
        const QString home = dir.filePath("cartella");
        const QString web = home + "/http:/esempio.invalid";
        QVERIFY(QDir().mkpath(web));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        for (const QString& file :
             {dir.filePath("sopra.png"), home + "/qui.png", dir.filePath("intero.png"),
              web + "/foto.png", web + "/foto@2x.png"})
            QVERIFY(picture.save(file));
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        for (const QString& d : {dir.path(), home, web})
            QVERIFY(inotify_add_watch(watch, QFile::encodeName(d).constData(), IN_OPEN) >= 0);
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(home));

        Forms app;
        app.start();
        app.clipboard.copyHtml(
            QStringLiteral("<p>testo <img src='qui.png'> <img src='../sopra.png'> "
                           "<img src='%1'> <img src='http://esempio.invalid/foto.png'> "
                           "<img src='http://esempio.invalid/foto.png' width=40 height=30></p>")
                .arg(dir.filePath("intero.png")),
            {});
        Form5->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form5));
        const QImage shot = Memo()->grab().toImage();
        QVERIFY(!shot.isNull());
        QCoreApplication::processEvents();
        QVERIFY(QDir::setCurrent(before));

        QStringList opened;
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
            for (char* at = events; at < events + n;) {
                const auto* e = reinterpret_cast<inotify_event*>(at);
                opened << QString::fromLocal8Bit(e->len ? e->name : "(a folder)");
                at += sizeof(inotify_event) + e->len;
            }
        ::close(watch);
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(", ")));
        // Each picture keeps its place, drawn as a frame, never the picture:
        // nothing of its red is on screen.
        QTextDocument* doc = Memo()->document();
        QCOMPARE(doc->toPlainText().count(QChar::ObjectReplacementCharacter), 5);
        QVERIFY(doc->documentLayout()->blockBoundingRect(doc->begin()).height() >= 30);
        bool red = false;
        for (int y = 0; y < shot.height() && !red; ++y)
            for (int x = 0; x < shot.width() && !red; ++x)
                red = shot.pixelColor(x, y) == QColor(Qt::red);
        QVERIFY(!red);
        QCOMPARE(app.engine->spoken.size(), 1);
    }

    void theTextIsShownInAFaceTheSystemHas() {
        // Naming a face the system lacks would leave the choice to each
        // paint; the face given to the text must be one that is installed.
        const QString face = TForm5::FontFace();
        QVERIFY(QFontDatabase::hasFamily(face));
        QCOMPARE(QFontInfo(QFont(face)).family(), face);
        Forms app;
        app.start();
        app.clipboard.copyText(QStringLiteral("una parola"));
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("una parola"));
        QTextCursor at(Memo()->document());
        at.setPosition(3);
        QCOMPARE(at.charFormat().fontFamilies().toStringList(), QStringList{face});
    }

    // A long paragraph is laid out in pieces broken at blanks, for the layout
    // only: every character keeps its place, so the engine's positions fall
    // on the same words, and what is spoken, compared and copied back out of
    // the window is the text as it was copied.
    void aLongParagraphIsBrokenForTheLayoutOnly_data() {
        QTest::addColumn<QString>("text");
        QString words;
        for (int i = 0; words.size() < 20000; ++i)
            words += QStringLiteral("parola%1 ").arg(i);
        QTest::newRow("20,000 characters") << words;
        // Words longer than a piece, not so long that the window holds a
        // part of them (aLineWithNoBlankIsHeldALittleAtATime).
        QTest::newRow("a word longer than a piece")
            << QString(1000, QLatin1Char('x')) + QStringLiteral(" y ") + words;
        QTest::newRow("short lines stay") << QStringLiteral("uno due\ntre quattro\n");
        QTest::newRow("one long word") << QString(1000, QLatin1Char('z'));
    }
    void aLongParagraphIsBrokenForTheLayoutOnly() {
        QFETCH(QString, text);
        Forms app;
        app.start();
        app.clipboard.copyText(text);
        QTRY_VERIFY(!Memo()->Pasting());
        const QString shown = Memo()->toPlainText();
        QCOMPARE(shown.size(), text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            if (shown[i] != text[i])
                QVERIFY2(text[i] == ' ' && shown[i] == '\n', qPrintable(QString::number(i)));
        for (QTextBlock b = Memo()->document()->begin(); b.isValid(); b = b.next())
            if (b.text().contains(' '))
                QVERIFY(b.length() <= 301);
        QCOMPARE(app.engine->spoken, QStringList{text});
        QCOMPARE(Memo()->PlainText(), text);
        // The same copy again is the same text: not read twice.
        app.clipboard.copyText(text);
        QCOMPARE(app.engine->spoken.size(), 1);
        // Copied back out, whole or a part across a break, it is the text.
        Memo()->selectAll();
        Memo()->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QTextCursor part(Memo()->document());
        part.setPosition(5);
        part.setPosition(static_cast<int>(text.size()) - 5, QTextCursor::KeepAnchor);
        Memo()->setTextCursor(part);
        Memo()->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text.sliced(5, text.size() - 10));
    }

    // A page nested deeper or longer than the reader of HTML can take in good
    // time is shown and read as its plain form, or its words.
    void aPageTooDeepOrTooLongFallsBackToItsWords_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");  // the plain form offered with it
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("part");  // the window holds a part of it
        const QString open = QStringLiteral("<b>").repeated(10000);
        const QString close = QStringLiteral("</b>").repeated(10000);
        QTest::newRow("plain form offered")
            << open + "due parole" + close << QStringLiteral("due parole") << "due parole" << false;
        QTest::newRow("HTML only") << "<p>" + open + "due parole" + close + "</p><p>dopo</p>"
                                   << QString() << "due parole\ndopo\n"
                                   << false;
        QTest::newRow("entities") << open + "&lt;a&gt; &amp; &#233;&#x21;&nbsp;x &unknown;" + close
                                  << QString() << QString::fromUtf8("<a> & é! x &unknown;")
                                  << false;
        QTest::newRow("a page too long, its plain form offered")
            << QStringLiteral("<p><b>parola</b></p>").repeated(40000)
            << QStringLiteral("parola.\n").repeated(5000)
            << QStringLiteral("parola.\n").repeated(5000) << false;
        // Shallow and short enough to read, but more lines than the window
        // can lay out at its largest size.
        QTest::newRow("a page of more lines than a part holds")
            << QStringLiteral("<p>riga</p>").repeated(20000) << QString()
            << QStringLiteral("riga\n").repeated(19999) + "riga" << true;
        QTest::newRow("100,000 nested blocks, HTML only")
            << QStringLiteral("<div>").repeated(100000) + "due parole" +
                   QStringLiteral("</div>").repeated(100000)
            << QString() << "due parole\n\n"
            << false;
        QTest::newRow("shallow HTML keeps its blocks")
            << QStringLiteral("<h1>Altre</h1><p><b>parole</b></p>") << QString() << "Altre\nparole"
            << false;
    }
    void aPageTooDeepOrTooLongFallsBackToItsWords() {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, part);
        Forms app;
        app.start();
        app.clipboard.copyHtml(html, text);
        QCOMPARE(Memo()->PlainText(), shown);
        QTRY_VERIFY(!Memo()->Pasting());
        QCOMPARE(Memo()->HoldsPart(), part);
        const QString held = Memo()->toPlainText();
        QCOMPARE(held, part ? shown.first(held.size()) : shown);
    }

    // The text the editor will hold is known at once, before a long text is
    // in whole: it is what is compared and spoken, so it must be exactly
    // what the editor shows once the paste is over, whatever the text holds.
    void theTextSpokenIsTheTextShown_data() {
        QTest::addColumn<QString>("text");
        QString words;
        for (int i = 0; words.size() < 100000; ++i)
            words += QStringLiteral("parola%1%2")
                         .arg(i)
                         .arg(i % 7 ? QStringLiteral(" ") : QStringLiteral(".\r\n"));
        const QString odd = QStringLiteral("a\r\nb\rc\nd") + QChar(QChar::Nbsp) + "e" +
                            QChar(QChar::LineSeparator) + "f" + QChar(QChar::ParagraphSeparator) +
                            "g" + QChar(0xFDD0) + "h" + QChar(0xFDD1) + "i" + QChar(0) + "j" +
                            QString::fromUtf8("\xF0\x9F\x98\x80") + "\r";
        QTest::newRow("short, every line end and separator") << odd;
        QTest::newRow("only line ends") << QStringLiteral("\r\n\r\r\n\n\r");
        QTest::newRow("long, lines ended by CR LF") << words;
        QTest::newRow("long, the odd ones throughout") << odd.repeated(20000);
        // Pieces end at a blank or a line end when they can: here they cannot,
        // and a cut between the halves of a character would split it.
        QTest::newRow("long, one word of characters in two halves")
            << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(60000);
        QTest::newRow("long, CR LF at every place") << QStringLiteral("x\r\n").repeated(70000);
    }
    void theTextSpokenIsTheTextShown() {
        QFETCH(QString, text);
        // The rule against the document itself, pasting in one go.
        QTextDocument whole;
        QTextCursor(&whole).insertText(text);
        QCOMPARE(TRichEdit::ShownText(text), whole.toPlainText());

        Forms app;
        app.start();
        app.clipboard.copyText(text);
        QCOMPARE(app.engine->spoken.size(), 1);
        const QString spoken = app.engine->spoken.value(0);
        QCOMPARE(Memo()->PlainText(), spoken);
        QTRY_VERIFY(!Memo()->Pasting());
        // A text longer than a part shows its first part, character for
        // character the beginning of what is spoken.
        const QString shown = Memo()->toPlainText();
        QCOMPARE(Memo()->PartFrom(), 0);
        if (Memo()->HoldsPart()) {
            // Short only where a line has no blank to break it at.
            const bool oneLine = !spoken.contains(' ') && !spoken.contains('\n');
            QVERIFY(shown.size() >= (oneLine ? 1024 : 16 * 1024) && shown.size() < spoken.size());
        }
        QCOMPARE(shown, spoken.first(shown.size()));
        QCOMPARE(Memo()->PlainText(), spoken);
        // Nothing of the paste is left for the user's undo to take away.
        Memo()->undo();
        QCOMPARE(Memo()->toPlainText(), shown);
    }

    // A text taller than the layout can take (past 2^23 pixels no line fits,
    // and laying it out never ends) is held a part at a time, even
    // a line a character at the largest size: the part moves on with the
    // word being read, and back for a repeat.
    void aTextTooTallIsHeldAPartAtATime() {
        Forms app;
        app.start();
        Form5->show();
        const QString lines = QStringLiteral("a\n").repeated(600000);
        app.clipboard.copyText(lines);
        QCOMPARE(app.engine->spoken, QStringList{lines});
        QCOMPARE(Memo()->PlainText(), lines);
        QVERIFY(Memo()->HoldsPart());
        QTRY_VERIFY(!Memo()->Pasting());
        Form5->ApplyFontSize(62);
        QTextDocument* doc = Memo()->document();
        QVERIFY(doc->documentLayout()->documentSize().height() < (1 << 23));
        const QString part = Memo()->toPlainText();
        QCOMPARE(part, lines.first(part.size()));

        // The engine's events reach the main window through the event queue.
        auto word = [&](int at) {
            app.engine->send(EngineEvent::Word, 1, at, 1);
            QCoreApplication::sendPostedEvents();
        };
        auto coloured = [&] {
            const QList<QTextEdit::ExtraSelection> marks = Memo()->extraSelections();
            return marks.isEmpty() ? -1 : Memo()->PartFrom() + marks.last().cursor.selectionStart();
        };
        app.engine->send(EngineEvent::StartStream, 1);
        QCoreApplication::sendPostedEvents();
        word(2);
        QCOMPARE(coloured(), 2);
        // Past the part: the next part starts at the word's line, in the
        // size the text was given.
        const int far = static_cast<int>(lines.size()) - 10;
        word(far);
        QCOMPARE(Memo()->PartFrom(), far);
        QCOMPARE(coloured(), far);
        QCOMPARE(QTextCursor(Memo()->document()).charFormat().fontPointSize(), 62.0);
        QCOMPARE(Memo()->toPlainText(), lines.sliced(far));
        QCOMPARE(Memo()->PlainText(), lines);
        // The word before, restored, lies in the part: nothing moves.
        word(far + 2);
        QCOMPARE(Memo()->PartFrom(), far);
        QCOMPARE(coloured(), far + 2);
        // A repeat reads from the beginning again.
        word(0);
        QCOMPARE(Memo()->PartFrom(), 0);
        QCOMPARE(coloured(), 0);
        QTRY_VERIFY(!Memo()->Pasting());
        QCOMPARE(Memo()->toPlainText(), part);
    }

    // A line with no blank to break it at is laid out whole at each change
    // or repaint: the window holds a little of it at a time, which moves on
    // with the word heard. What is spoken is the whole text.
    void aLineWithNoBlankIsHeldALittleAtATime_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("one word of 300,000 letters") << QString(300000, QLatin1Char('a'));
        QTest::newRow("a letter with 200,000 marks")
            << QStringLiteral("a") + QString(200000, QChar(0x0301)) + QStringLiteral(" fine");
    }
    void aLineWithNoBlankIsHeldALittleAtATime() {
        QFETCH(QString, text);
        Forms app;
        app.start();
        Form5->show();
        app.clipboard.copyText(text);
        QCOMPARE(app.engine->spoken, QStringList{text});
        QCOMPARE(Memo()->PlainText(), text);
        QTRY_VERIFY(!Memo()->Pasting());
        QVERIFY(Memo()->HoldsPart());
        const QString part = Memo()->toPlainText();
        QVERIFY2(part.size() <= 2048, qPrintable(QString::number(part.size())));
        QCOMPARE(part, text.first(part.size()));
        app.engine->send(EngineEvent::StartStream, 1);
        app.engine->send(EngineEvent::Word, 1, 150000, 10);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(Memo()->PartFrom(), 150000);
        QVERIFY(Memo()->toPlainText().size() <= 2048);
    }

    // Later pieces take the size and colours of the text before them, also
    // when the user changes them while the text is still going in; and a new
    // copy ends the paste of the one before.
    void aLongTextIsFormattedWholeAndANewCopyEndsItsPaste() {
        Forms app;
        app.start();
        QString words;
        for (int i = 0; words.size() < 50000; ++i)
            words += QStringLiteral("parola%1 ").arg(i);
        app.clipboard.copyText(words);
        QVERIFY(Memo()->Pasting());
        Child(Form5, "ToolButton6")->trigger();  // the second scheme
        const double before = QTextCursor(Memo()->document()).charFormat().fontPointSize();
        Form5->GrowFont();
        QTRY_VERIFY(!Memo()->Pasting());
        QTextDocument* doc = Memo()->document();
        QCOMPARE(doc->characterCount() - 1, words.size());
        const QList<QColor> colours = TextColours(doc);
        QVERIFY(colours.size() > 1);
        QCOMPARE(colours.count(ToQColor(clWhite)), colours.size());
        const double size = QTextCursor(doc).charFormat().fontPointSize();
        QCOMPARE(size, before + 2);
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                QCOMPARE(it.fragment().charFormat().fontPointSize(), size);

        // The next text is shown when its reading starts.
        auto send = [&](EngineEvent::Kind kind, std::uint32_t stream) {
            app.engine->send(kind, stream);
            QCoreApplication::sendPostedEvents();
        };
        send(EngineEvent::EndStream, 1);
        app.clipboard.copyText(words + "altro");
        QVERIFY(Memo()->Pasting());
        app.clipboard.copyText(QStringLiteral("breve"));
        send(EngineEvent::EndStream, 2);
        send(EngineEvent::StartStream, 3);
        QVERIFY(!Memo()->Pasting());
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("breve"));
        // Nothing of the earlier paste comes in afterwards.
        QVERIFY(!QTest::qWaitFor([] { return Memo()->toPlainText() != "breve"; }, 300));
    }

    // A hidden window has nothing to show: a text pasted meanwhile is laid out
    // only once the window shows, and then from its beginning.
    void aHiddenWindowLaysNothingOut() {
        Forms app;
        app.start();
        Form5->hide();
        QString words;
        for (int i = 0; words.size() < 200000; ++i)
            words += QStringLiteral("parola%1%2").arg(i).arg(i % 9 ? " " : ".\n");
        app.clipboard.copyText(words);
        QTRY_VERIFY(!Memo()->Pasting());
        QTextDocument* doc = Memo()->document();
        auto laidOut = [doc] {
            int blocks = 0;
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
                blocks += b.layout()->lineCount() > 0;
            return blocks;
        };
        // Some turns of the event loop for any layout that would still come.
        QVERIFY(!QTest::qWaitFor([&] { return laidOut() > 0; }, 200));
        Form5->show();
        QTRY_VERIFY(laidOut() == doc->blockCount());
        // Hidden again, what was laid out is let go.
        Form5->hide();
        QCOMPARE(laidOut(), 0);
    }

    void theTextWindowCarriesTheProgramsIcon() {
        // A window of its own in the task bar: the user must see whose it is.
        Forms app;
        app.start();
        const QIcon icon = Form5->windowIcon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixmap(32).toImage(), Form1->windowIcon().pixmap(32).toImage());
    }
};

QTEST_MAIN(TestTextWindow)
#include "tst_textwindow.moc"
