// The text window: its schemes, the whole-text operations and the hand-over
// of its geometry, font size and scheme to and from the main window.
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include "Forms.h"

using P = TForm1Probe;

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
        QCOMPARE(Form5->FStyle, scheme);
        QCOMPARE(Form5->FBackColor, back);
        QCOMPARE(Form5->FTextColor, text);
        QCOMPARE(Form5->FWordColor, word);
        QCOMPARE(Form5->Memo1->palette().color(QPalette::Base), ToQColor(back));
        for (const QColor& c : TextColours(Form5->Memo1->document()))
            QCOMPARE(c, ToQColor(text));
    }

    void applyingTheSchemeAgainRemovesTheWordsColour() {
        Forms app;
        app.start();
        app.clipboard.copyText("una frase da leggere");
        QTextCursor word(Form5->Memo1->document());
        word.setPosition(4);
        word.setPosition(9, QTextCursor::KeepAnchor);
        QTextCharFormat red;
        red.setForeground(ToQColor(Form5->FWordColor));
        word.mergeCharFormat(red);
        QCOMPARE(TextColours(Form5->Memo1->document()).size(), 3);
        Form5->Memo1->moveCursor(QTextCursor::End);

        Form5->ApplyStyle(static_cast<std::uint8_t>(Form5->FStyle));
        QCOMPARE(TextColours(Form5->Memo1->document()), QList<QColor>{ToQColor(clBlack)});
        QCOMPARE(Form5->Memo1->textCursor().position(), 0);

        Form5->Memo1->moveCursor(QTextCursor::End);
        Form5->ApplyFontSize(30);
        QCOMPARE(Form5->Memo1->textCursor().position(), 0);
        QCOMPARE(Form5->FFontSize, 12);  // applying a size does not change the field
    }

    void geometryAndSchemeComeFromAndGoBackToTheMainWindow() {
        Forms app;
        app.start();
        // Construction read the defaults the main window loaded.
        QCOMPARE(Form5->pos(), QPoint(400, 300));
        QCOMPARE(Form5->size(), QSize(400, 400));
        QCOMPARE(Form5->FFontSize, 12);
        QCOMPARE(Form5->FStyle, 0);
        QCOMPARE(Form5->FBackColor, clWhite);

        Form5->move(10, 20);
        Form5->resize(300, 200);
        Form5->FFontSize = 18;
        Form5->ApplyStyle(2);
        delete Form5;
        Form5 = nullptr;
        QCOMPARE(P::TextLeft(*Form1), 10);
        QCOMPARE(P::TextTop(*Form1), 20);
        QCOMPARE(P::TextWidth(*Form1), 300);
        QCOMPARE(P::TextHeight(*Form1), 200);
        QCOMPARE(P::TextFontSize(*Form1), 18);
        QCOMPARE(P::TextStyle(*Form1), 2);

        // A new window takes them as they were left.
        Form5 = new TForm5(Form1);
        QCOMPARE(Form5->pos(), QPoint(10, 20));
        QCOMPARE(Form5->size(), QSize(300, 200));
        QCOMPARE(Form5->FStyle, 2);
    }

    void aStoredSchemeOutOfRangeGivesBlackOnBlackAndIsKept() {
        Forms app;
        app.start();
        delete Form5;
        P::TextStyle(*Form1) = 255;
        Form5 = new TForm5(Form1);
        QCOMPARE(Form5->FStyle, -1);
        QCOMPARE(Form5->FBackColor, 0u);
        QCOMPARE(Form5->FTextColor, 0u);
        delete Form5;
        Form5 = nullptr;
        QCOMPARE(P::TextStyle(*Form1), -1);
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
        QVERIFY(!Form5->Memo1->grab().isNull());
        QVERIFY(Form5->Memo1->document()->resource(QTextDocument::ImageResource, url).isNull());
        // The picture's place is one object character; the words are spoken.
        QCOMPARE(app.engine->spoken.size(), 1);
        QVERIFY(app.engine->spoken[0].startsWith("testo "));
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
        QCOMPARE(Form5->Memo1->toPlainText(), QStringLiteral("una parola"));
        QTextCursor at(Form5->Memo1->document());
        at.setPosition(3);
        QCOMPARE(at.charFormat().fontFamilies().toStringList(), QStringList{face});
    }

    // A long paragraph is shown in pieces broken at blanks: every character
    // keeps its place, so the engine's positions fall on the same words.
    void aLongParagraphIsBrokenAtBlanks_data() {
        QTest::addColumn<QString>("text");
        QString words;
        for (int i = 0; words.size() < 20000; ++i)
            words += QStringLiteral("parola%1 ").arg(i);
        QTest::newRow("20,000 characters") << words;
        QTest::newRow("a word longer than a piece")
            << QString(5000, QLatin1Char('x')) + QStringLiteral(" y ") + words;
        QTest::newRow("short lines stay") << QStringLiteral("uno due\ntre quattro\n");
        QTest::newRow("one long word") << QString(9000, QLatin1Char('z'));
    }
    void aLongParagraphIsBrokenAtBlanks() {
        QFETCH(QString, text);
        Forms app;
        app.start();
        app.clipboard.copyText(text);
        const QString shown = Form5->Memo1->toPlainText();
        QCOMPARE(shown.size(), text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            if (shown[i] != text[i])
                QVERIFY2(text[i] == ' ' && shown[i] == '\n', qPrintable(QString::number(i)));
        for (QTextBlock b = Form5->Memo1->document()->begin(); b.isValid(); b = b.next())
            if (b.text().contains(' '))
                QVERIFY(b.length() <= 1001);
        QCOMPARE(app.engine->spoken, QStringList{shown});
        // The same copy again is the same text: not read twice.
        app.clipboard.copyText(text);
        QCOMPARE(app.engine->spoken.size(), 1);
    }

    // A page nested deeper than the reader of HTML can take in good time is
    // shown and read as its words.
    void deeplyNestedHtmlFallsBackToItsWords_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");  // the plain form offered with it
        QTest::addColumn<QString>("shown");
        const QString open = QStringLiteral("<b>").repeated(10000);
        const QString close = QStringLiteral("</b>").repeated(10000);
        QTest::newRow("plain form offered")
            << open + "due parole" + close << QStringLiteral("due parole") << "due parole";
        QTest::newRow("HTML only") << "<p>" + open + "due parole" + close + "</p><p>dopo</p>"
                                   << QString() << "due parole\ndopo\n";
        QTest::newRow("entities") << open + "&lt;a&gt; &amp; &#233;&#x21;&nbsp;x &unknown;" + close
                                  << QString() << QString::fromUtf8("<a> & é! x &unknown;");
        QTest::newRow("shallow HTML keeps its blocks")
            << QStringLiteral("<h1>Altre</h1><p><b>parole</b></p>") << QString() << "Altre\nparole";
    }
    void deeplyNestedHtmlFallsBackToItsWords() {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Forms app;
        app.start();
        app.clipboard.copyHtml(html, text);
        QCOMPARE(Form5->Memo1->toPlainText(), shown);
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
