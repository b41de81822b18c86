// SPDX-License-Identifier: GPL-3.0-or-later
// Where a text's sentences start, as the reader moves through them, checked
// against the starts the voice itself reports as it reads.
#include <QtTest>
#include <condition_variable>
#include <mutex>

#include "Sentences.h"
#include "Synthesizer.h"

using Starts = std::vector<qsizetype>;
Q_DECLARE_METATYPE(Starts)

namespace {

// The sentence starts espeak-ng reports for `text`, read whole.
class SentenceMarks final : public Synthesizer::Output {
public:
    bool audio(std::uint32_t, const std::int16_t*, std::size_t,
               const std::vector<Synthesizer::Mark>& marks) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& m : marks) {
            if (m.kind != Synthesizer::Mark::Sentence)
                continue;
            starts_.push_back(m.start);
        }
        return true;
    }
    void finished(std::uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        doneChanged_.notify_all();
    }
    Starts read(Synthesizer& synth, const QString& text, int voice) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            starts_.clear();
            done_ = false;
        }
        synth.submit(1, text, voice);
        std::unique_lock<std::mutex> lock(mutex_);
        doneChanged_.wait(lock, [&] { return done_; });
        // The voice reports the first sentence where its first word is.
        Starts starts = starts_;
        if (!starts.empty())
            starts.front() = 0;
        return starts;
    }

private:
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    Starts starts_;
    bool done_ = false;
};

int VoiceOf(const Synthesizer& synth, const QString& language) {
    const auto& voices = synth.voices();
    for (std::size_t i = 0; i < voices.size(); ++i) {
        if (voices[i].language == language || voices[i].language.startsWith(language + '-'))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

class TestSentences : public QObject {
    Q_OBJECT
private slots:
    void starts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Starts>("starts");
        QTest::newRow("three") << "it"
                               << "Uno due. Tre quattro! Cinque sei?" << Starts{0, 9, 22};
        QTest::newRow("after ? in lower case")
            << "it"
            << "Perché? perché. Uh! bello." << Starts{0, 8, 16, 20};
        QTest::newRow(". then lower case goes on") << "it"
                                                   << "Fine. poi ancora. Dopo" << Starts{0, 18};
        QTest::newRow("ellipsis then lower case goes on")
            << "en"
            << "Go... three more. Then" << Starts{0, 18};
        QTest::newRow("a number after the end") << "it"
                                                << "Sono sei. 3 euro. Ecco" << Starts{0, 10, 18};
        QTest::newRow("decimals end nothing") << "en"
                                              << "It is 3.5 metres. Yes" << Starts{0, 18};
        QTest::newRow("closing quote and bracket")
            << "en"
            << "He said \"no.\" Then (it ended.) Fine" << Starts{0, 14, 31};
        QTest::newRow("a single line break ends nothing")
            << "it"
            << "Una riga\nspezzata qui. Poi" << Starts{0, 23};
        QTest::newRow("a blank line ends one") << "it"
                                               << "Titolo\n\nIl testo" << Starts{0, 8};
        QTest::newRow("blank line with blanks and CR")
            << "it"
            << "Titolo\r\n \r\nIl testo" << Starts{0, 11};
        QTest::newRow("blanks after the last end") << "it"
                                                   << "Uno. Due.  \n"
                                                   << Starts{0, 5};
        QTest::newRow("no end at all") << "it"
                                       << "senza fine" << Starts{0};
    }
    // The rule, and that it divides as the voice does.
    void starts() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(Starts, starts);
        QCOMPARE(SentenceStarts(text), starts);
        SentenceMarks marks;
        Synthesizer synth(&marks);
        const int voice = VoiceOf(synth, language);
        QVERIFY2(voice >= 0, qPrintable(language));
        QCOMPARE(marks.read(synth, text, voice), starts);
    }

    void sentenceAt() {
        const Starts starts{0, 9, 22};
        QCOMPARE(SentenceAt(starts, 0), 0u);
        QCOMPARE(SentenceAt(starts, 8), 0u);
        QCOMPARE(SentenceAt(starts, 9), 1u);
        QCOMPARE(SentenceAt(starts, 100), 2u);
        QCOMPARE(SentenceAt(starts, -1), 0u);
    }

    void wordFrom_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        // "(Tre) quattro, ok"
        QTest::newRow("at a bracket: the word in it") << 0 << 1 << 3;
        QTest::newRow("inside a word: its start") << 8 << 6 << 7;
        QTest::newRow("after a word: the next") << 13 << 15 << 2;
        QTest::newRow("past the end: none") << 40 << 17 << 0;
    }
    void wordFrom() {
        QFETCH(int, position);
        const TextRange word = WordFrom(QStringLiteral("(Tre) quattro, ok"), position);
        QTEST(int(word.start), "start");
        QTEST(int(word.length), "length");
    }
};

QTEST_GUILESS_MAIN(TestSentences)
#include "tst_sentences.moc"
