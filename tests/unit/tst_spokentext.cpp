// SPDX-License-Identifier: GPL-3.0-or-later
// From a copied text to what the voice is given, and which shown word each
// spoken word colours: links, mail addresses, rows of symbols, emoji, the
// user's pronunciations, and paragraphs in other languages.
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

#include "LanguageGuess.h"
#include "PronunciationFile.h"
#include "SpokenText.h"

namespace {

struct Spoken {
    QStringList pieces;     // each piece's text
    QStringList languages;  // each piece's language ("" for the chosen voice)
    QStringList words;      // "said>shown" for every spoken word, in order
};

// A word as the voice takes it: letters and digits, with the dots, at signs,
// hyphens and apostrophes inside them, or a symbol on its own.
const QRegularExpression kWord(
    QStringLiteral(R"([\p{L}\p{N}\p{M}]+(?:[.@'’\-][\p{L}\p{N}\p{M}]+)*|\p{So})"));

Spoken Say(const QString& shown, const QString& pronunciations = {}, bool guess = false,
           const QString& voiceLanguage = QStringLiteral("it"),
           const QStringList& voices = {QStringLiteral("en"), QStringLiteral("fr"),
                                        QStringLiteral("de"), QStringLiteral("es"),
                                        QStringLiteral("it")}) {
    SpokenOptions options;
    if (!pronunciations.isEmpty())
        options.pronunciations = Pronunciations::Parse(pronunciations, nullptr);
    options.guessLanguage = guess;
    options.voiceLanguage = voiceLanguage;
    options.hasVoice = [voices](const QString& l) { return voices.contains(l); };
    SpokenText text(shown, options);
    Spoken out;
    SpokenPiece piece;
    std::int32_t covered = 0;
    while (text.next(&piece)) {
        out.pieces << piece.text;
        out.languages << piece.language;
        // The pieces cover the shown text once, in order, without a gap.
        if (piece.segments.empty() || piece.segments.front().shown != covered)
            qFatal("piece does not start where the last ended");
        for (const auto& s : piece.segments) {
            if (s.shown != covered || s.shownEnd < s.shown)
                qFatal("segments leave a gap");
            covered = s.shownEnd;
        }
        for (auto it = kWord.globalMatch(piece.text); it.hasNext();) {
            const auto m = it.next();
            std::int32_t start = 0;
            std::int32_t length = 0;
            piece.toShown(static_cast<std::int32_t>(m.capturedStart()),
                          static_cast<std::int32_t>(m.capturedEnd()), &start, &length);
            out.words << m.captured() + QLatin1Char('>') + shown.mid(start, length);
        }
    }
    if (covered != shown.size())
        qFatal("pieces do not cover the text");
    return out;
}

}  // namespace

class TestSpokenText : public QObject {
    Q_OBJECT
private slots:
    void table_data();
    void table();
    void pronunciationProblems();
    void languagePerParagraph_data();
    void languagePerParagraph();
    void linksDoNotSwayTheGuess();
    void longTextComesInBoundedPieces();
    void shortLinks_data();
    void shortLinks();
    void pronunciationFileIsReadAgainWhenItChanges();
    void pronunciationFileThatIsNoPlainFile();
};

void TestSpokenText::table_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("pronunciations");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("link by its host")
        << QStringLiteral("Vai su https://www.example.com/a/b?c=1 adesso") << QString()
        << QStringLiteral("Vai su example.com adesso")
        << QStringList{"Vai>Vai", "su>su", "example.com>https://www.example.com/a/b?c=1",
                       "adesso>adesso"};
    QTest::newRow("link in brackets, then a full stop")
        << QStringLiteral("(vedi www.Comune.Roma.it/servizi/?id=3).") << QString()
        << QStringLiteral("(vedi comune.roma.it).")
        << QStringList{"vedi>vedi", "comune.roma.it>www.Comune.Roma.it/servizi/?id=3"};
    QTest::newRow("link with user and port")
        << QStringLiteral("ftp://anna:segreta@files.example.org:2121/pub") << QString()
        << QStringLiteral("files.example.org")
        << QStringList{"files.example.org>ftp://anna:segreta@files.example.org:2121/pub"};
    QTest::newRow("mail addresses")
        << QStringLiteral("Scrivi a mario.rossi@example.com o mailto:info@example.org?subject=ciao")
        << QString() << QStringLiteral("Scrivi a mario.rossi@example.com o info@example.org")
        << QStringList{"Scrivi>Scrivi", "a>a", "mario.rossi@example.com>mario.rossi@example.com",
                       "o>o", "info@example.org>mailto:info@example.org?subject=ciao"};
    QTest::newRow("a link to this machine")
        << QStringLiteral("Apri http://localhost:8080/pannello ora") << QString()
        << QStringLiteral("Apri localhost ora")
        << QStringList{"Apri>Apri", "localhost>http://localhost:8080/pannello", "ora>ora"};
    QTest::newRow("two links in a row")
        << QStringLiteral("https://a.example.net/x https://b.example.net/y") << QString()
        << QStringLiteral("a.example.net b.example.net")
        << QStringList{"a.example.net>https://a.example.net/x",
                       "b.example.net>https://b.example.net/y"};
    QTest::newRow("not links: a name with a dot, a lone at sign")
        << QStringLiteral("Il file note.txt e @mario") << QString()
        << QStringLiteral("Il file note.txt e @mario")
        << QStringList{"Il>Il", "file>file", "note.txt>note.txt", "e>e", "mario>mario"};
    QTest::newRow("rows of symbols")
        << QStringLiteral(
               "Titolo\n==========\nTesto\n- - - - -\nfine *** qui\n---\n"
               "ancora .......... e ______")
        << QString() << QStringLiteral("Titolo\n \nTesto\n \nfine   qui\n \nancora   e  ")
        << QStringList{"Titolo>Titolo", "Testo>Testo",   "fine>fine",
                       "qui>qui",       "ancora>ancora", "e>e"};
    QTest::newRow("box drawing") << QStringLiteral("┌──────┬────┐\n│ nome │ età │\n└──────┴────┘")
                                 << QString() << QStringLiteral(" \n  nome   età  \n ")
                                 << QStringList{"nome>nome", "età>età"};
    QTest::newRow("punctuation, numbers and dates stay")
        << QStringLiteral("Aspetta... costa €10 -- il 5/3/2024 alle 10:30!!!!? Davvero?!")
        << QString()
        << QStringLiteral("Aspetta... costa €10 -- il 5/3/2024 alle 10:30!!!!? Davvero?!")
        << QStringList{"Aspetta>Aspetta",
                       "costa>costa",
                       "10>10",
                       "il>il",
                       "5>5",
                       "3>3",
                       "2024>2024",
                       "alle>alle",
                       "10>10",
                       "30>30",
                       "Davvero>Davvero"};
    QTest::newRow("a run of emoji is said once")
        << QStringLiteral("Ciao \U0001F600\U0001F600 \U0001F600 a tutti") << QString()
        << QStringLiteral("Ciao \U0001F600 a tutti")
        << QStringList{"Ciao>Ciao", QStringLiteral("\U0001F600>\U0001F600\U0001F600 \U0001F600"),
                       "a>a", "tutti>tutti"};
    QTest::newRow("joined emoji are one picture; one emoji stays")
        << QStringLiteral(
               "Famiglia \U0001F468\u200D\U0001F469\u200D\U0001F467 e \U0001F44D\U0001F3FD")
        << QString()
        << QStringLiteral(
               "Famiglia \U0001F468\u200D\U0001F469\u200D\U0001F467 e \U0001F44D\U0001F3FD")
        << QStringList{"Famiglia>Famiglia",
                       QStringLiteral("\U0001F468>\U0001F468"),
                       QStringLiteral("\U0001F469>\U0001F469"),
                       QStringLiteral("\U0001F467>\U0001F467"),
                       "e>e",
                       QStringLiteral("\U0001F44D>\U0001F44D")};

    const QString file = QStringLiteral(
        "# nomi e marchi\n"
        "Voxanello = Vocsanèllo\n"
        "iPhone = aifòn   # la P maiuscola: conta la forma\n"
        "dell'Acqua = dellàcqua\n"
        "SQL = siquel\n"
        "perché = perchè\n"
        "New York = niù iork\n"
        "Wi-Fi = uaifai\r\n");
    QTest::newRow("pronunciations")
        << QStringLiteral(
               "Ho l'iPhone, l’IPHONE no. VOXANELLO e Voxanellone. "
               "Perché Dell'Acqua e dell’acqua a New York usano SQL e sql col Wi-Fi?")
        << file
        << QStringLiteral(
               "Ho l'aifòn, l’IPHONE no. Vocsanèllo e Voxanellone. "
               "perchè dellàcqua e dellàcqua a niù iork usano siquel e sql col uaifai?")
        << QStringList{"Ho>Ho",
                       "l'aifòn>l'iPhone",
                       "l’IPHONE>l’IPHONE",
                       "no>no",
                       "Vocsanèllo>VOXANELLO",
                       "e>e",
                       "Voxanellone>Voxanellone",
                       "perchè>Perché",
                       "dellàcqua>Dell'Acqua",
                       "e>e",
                       "dellàcqua>dell’acqua",
                       "a>a",
                       "niù>New York",
                       "iork>New York",
                       "usano>usano",
                       "siquel>SQL",
                       "e>e",
                       "sql>sql",
                       "col>col",
                       "uaifai>Wi-Fi"};
    QTest::newRow("pronunciation next to a link and an emoji")
        << QStringLiteral("Voxanello\U0001F600\U0001F600 su www.voxanello.org") << file
        << QStringLiteral("Vocsanèllo\U0001F600 su voxanello.org")
        << QStringList{"Vocsanèllo>Voxanello", QStringLiteral("\U0001F600>\U0001F600\U0001F600"),
                       "su>su", "voxanello.org>www.voxanello.org"};
}

void TestSpokenText::table() {
    QFETCH(QString, shown);
    QFETCH(QString, pronunciations);
    QFETCH(QString, said);
    QFETCH(QStringList, words);
    const Spoken s = Say(shown, pronunciations);
    QCOMPARE(s.pieces.join(QString()), said);
    QCOMPARE(s.words, words);
}

void TestSpokenText::pronunciationProblems() {
    QStringList problems;
    const auto entries = Pronunciations::Parse(
        QStringLiteral("uno = one\nsenza uguale\n = niente scritto\n# solo un commento\n"
                       "  \n-meno = no\ndue=two\n\xFFFD = bad\n"),
        &problems);
    QCOMPARE(entries->size(), std::size_t(2));
    QCOMPARE(problems.size(), 4);
    QVERIFY2(problems.at(0).startsWith(QLatin1String("line 2:")), qPrintable(problems.at(0)));
    QVERIFY2(problems.at(1).startsWith(QLatin1String("line 3:")), qPrintable(problems.at(1)));
    QVERIFY2(problems.at(2).startsWith(QLatin1String("line 6:")), qPrintable(problems.at(2)));
    QVERIFY2(problems.at(3).startsWith(QLatin1String("line 8:")), qPrintable(problems.at(3)));
    // The problems name lines, never what the user wrote on them.
    for (const QString& p : problems)
        QVERIFY(!p.contains(QLatin1String("uguale")) && !p.contains(QLatin1String("meno")));

    // 100,000 entries: found at once, the later line for a word winning.
    QString many;
    for (int i = 0; i < 100000; ++i)
        many += QStringLiteral("parola%1 = detta%1\n").arg(i);
    many += QStringLiteral("parola5 = ultima\n");
    const Spoken s = Say(QStringLiteral("parola99999 e parola5"), many);
    QCOMPARE(s.pieces.join(QString()), QStringLiteral("detta99999 e ultima"));
}

void TestSpokenText::languagePerParagraph_data() {
    QTest::addColumn<QString>("voiceLanguage");
    QTest::addColumn<bool>("guess");
    QTest::addColumn<QStringList>("voices");
    QTest::addColumn<QStringList>("languages");

    const QStringList all{"en", "fr", "de", "es", "it"};
    QTest::newRow("italian voice")
        << "it" << true << all << QStringList{"", "en", "", "fr", "de", "es"};
    QTest::newRow("english voice, its own variant")
        << "en-gb" << true << all << QStringList{"it", "", "fr", "de", "es"};
    QTest::newRow("no french voice")
        << "it" << true << QStringList{"en", "de", "es"} << QStringList{"", "en", "", "de", "es"};
    QTest::newRow("switched off") << "it" << false << all << QStringList{""};
}

void TestSpokenText::languagePerParagraph() {
    QFETCH(QString, voiceLanguage);
    QFETCH(bool, guess);
    QFETCH(QStringList, voices);
    QFETCH(QStringList, languages);
    const QString shown = QStringLiteral(
        "Questo paragrafo è scritto in italiano e lo legge la voce scelta.\n"
        "This paragraph is written in English and is read by an English voice.\r\n"
        "Ciao.\n"
        "Ce paragraphe est écrit en français et une voix française le lit.\n"
        "Dieser Absatz ist auf Deutsch geschrieben und wird deutsch gelesen.\n"
        "Este párrafo está escrito en español y lo lee una voz española.");
    const Spoken s = Say(shown, {}, guess, voiceLanguage, voices);
    QCOMPARE(s.languages, languages);
    // Whatever the cut, every word colours itself.
    QCOMPARE(s.pieces.join(QString()), shown);
    for (const QString& w : s.words) {
        const QStringList sides = w.split(QLatin1Char('>'));
        QCOMPARE(sides.at(0), sides.at(1));
    }
}

void TestSpokenText::linksDoNotSwayTheGuess() {
    QStringList guessed;
    SpokenOptions options;
    options.guessLanguage = true;
    options.voiceLanguage = QStringLiteral("it");
    options.guesser = [&](QStringView text) {
        guessed << text.toString();
        return QStringLiteral("en");
    };
    SpokenText text(QStringLiteral("Read https://www.comune.milano.it/servizi/anagrafe and "
                                   "write to ufficio.anagrafe@comune.milano.it today.\nSecond."),
                    options);
    SpokenPiece piece;
    QVERIFY(text.next(&piece));
    QCOMPARE(piece.language, QStringLiteral("en"));
    QCOMPARE(guessed, (QStringList{"Read and write to today.\n", "Second."}));
}

void TestSpokenText::longTextComesInBoundedPieces() {
    // 4 MB of paragraphs, a link in each: the first piece is a few thousand
    // units whatever follows, and the pieces take it all, link by link.
    const QString paragraph = QStringLiteral(
        "Questo paragrafo parla di https://www.example.com/pagina?x=1 e di altro ancora.\n");
    QString shown;
    while (shown.size() < 4 * 1024 * 1024)
        shown += paragraph;
    SpokenOptions options;
    options.guessLanguage = true;
    options.voiceLanguage = QStringLiteral("it");
    SpokenText text(shown, options);
    SpokenPiece piece;
    QVERIFY(text.next(&piece));
    QVERIFY2(piece.segments.back().shownEnd <= SpokenText::kPieceUnits + paragraph.size(),
             "first piece too long");
    qsizetype links = piece.text.count(QLatin1String("example.com"));
    int pieces = 1;
    while (text.next(&piece)) {
        ++pieces;
        links += piece.text.count(QLatin1String("example.com"));
    }
    QCOMPARE(links, shown.size() / paragraph.size());
    QVERIFY(pieces > 100);

    // One paragraph of 1 MB without a line break is cut too, at blanks.
    QString one;
    while (one.size() < 1024 * 1024)
        one += QStringLiteral("parola ");
    SpokenText single(one, SpokenOptions{});
    QVERIFY(single.next(&piece));
    QVERIFY(piece.text.size() <= SpokenText::kPieceUnits + 16);
    QVERIFY(piece.text.endsWith(QLatin1Char(' ')));
}

void TestSpokenText::shortLinks_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("said");
    QTest::newRow("https") << "https://www.example.com/a/b?c=1"
                           << "example.com";
    QTest::newRow("http, upper case") << "HTTP://WWW.EXAMPLE.COM"
                                      << "example.com";
    QTest::newRow("www") << "www.example.it/x"
                         << "example.it";
    QTest::newRow("no dot in the host") << "http://localhost:8080/prova"
                                        << "localhost";
    QTest::newRow("ipv6") << "http://[::1]:8080/"
                          << "[::1]";
    QTest::newRow("mail") << "anna.b+news@posta.example.it"
                          << "anna.b+news@posta.example.it";
    QTest::newRow("mailto") << "mailto:anna@example.it?subject=x"
                            << "anna@example.it";
    QTest::newRow("other scheme") << "javascript://alert(1)"
                                  << "";
    QTest::newRow("no host") << "https:///path"
                             << "";
    QTest::newRow("www alone") << "www."
                               << "";
    QTest::newRow("two at signs") << "a@b@example.com"
                                  << "";
    QTest::newRow("file name") << "relazione.pdf"
                               << "";
}

void TestSpokenText::shortLinks() {
    QFETCH(QString, token);
    QFETCH(QString, said);
    QCOMPARE(ShortLink(token), said);
}

void TestSpokenText::pronunciationFileIsReadAgainWhenItChanges() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pronuncia.txt"));
    PronunciationFile file;
    file.setPath(path);
    QVERIFY(!file.current());  // no file: no entries, no complaint
    auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    };
    write("Voxanello = Vocsanèllo\n");
    auto first = file.current();
    QVERIFY(first);
    QCOMPARE(first->size(), std::size_t(1));
    QCOMPARE(file.current(), first);  // unchanged: not read again
    // Same size, new text: the change is seen all the same.
    write("Voxanella = Vocsanèlla\n");
    const auto second = file.current();
    QVERIFY(second && second != first);
    qsizetype length = 0;
    QString said;
    QVERIFY(second->match(u"Voxanella", 0, &length, &said));
    QCOMPARE(said, QStringLiteral("Vocsanèlla"));

    // Invalid UTF-8: the good lines are read; the bad bytes are U+FFFD,
    // which begins no word, so their line is skipped.
    write("uno = one\n\xC3\x28 = rotto\ndue = two\n");
    QCOMPARE(file.current()->size(), std::size_t(2));

    // 100,000 lines, past a megabyte, read whole.
    QByteArray many;
    for (int i = 0; i < 100000; ++i)
        many += "parola" + QByteArray::number(i) + " = detta\n";
    QVERIFY(many.size() > 1024 * 1024);
    write(many);
    QCOMPARE(file.current()->size(), std::size_t(100000));

    // Past the bound it is not read at all.
    write(QByteArray(PronunciationFile::kMaxBytes + 1, 'a'));
    QVERIFY(!file.current());
}

void TestSpokenText::pronunciationFileThatIsNoPlainFile() {
    QTemporaryDir dir;
    PronunciationFile file;
    // A FIFO nobody writes to would block an open or a read for good.
    const QString fifo = dir.filePath(QStringLiteral("fifo.txt"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    file.setPath(fifo);
    QVERIFY(!file.current());
    // A link to an endless device.
    const QString zero = dir.filePath(QStringLiteral("zero.txt"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero));
    file.setPath(zero);
    QVERIFY(!file.current());
    // A folder.
    file.setPath(dir.path());
    QVERIFY(!file.current());
}

QTEST_GUILESS_MAIN(TestSpokenText)
#include "tst_spokentext.moc"
