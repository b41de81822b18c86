// SPDX-License-Identifier: GPL-3.0-or-later
// Festival's voices through the engine, against a sink whose clock the test
// moves: the list of voices, each word event naming the word of the text it
// was said from, pause, stop, rate, and texts Festival cannot say. Needs
// Festival and its voices; without them the tests that speak are skipped.
#include <QTemporaryDir>
#include <QtTest>
#include <mutex>

#include "CategoryLog.h"
#include "EspeakEngine.h"
#include "Factory.h"
#include "FestivalSynthesizer.h"
#include "ManualSink.h"
#include "Synthesizer.h"
#include "SynthesizerSet.h"

namespace {

// The engine owns the sink through the unique_ptr it is built with; `sink` is a plain pointer kept
// so a test can move the clock. It is good for as long as `engine` lives. `sink` must stay
// declared before `engine`, whose initializer uses it.
struct Rig {
    ManualSink* sink = new ManualSink;
    std::unique_ptr<EspeakEngine> engine{
        new EspeakEngine(std::unique_ptr<AudioSink>(sink), &AllVoices)};
    std::mutex mutex;
    std::vector<EngineEvent> heard;

    Rig() {
        // The listener holds `this`, so a Rig must stay where it was built. It locks because
        // events may come from a thread other than the test's.
        engine->setListener([this](const EngineEvent& e) {
            std::lock_guard<std::mutex> g(mutex);
            heard.push_back(e);
        });
    }
    // `mutex` and `heard` are declared after `engine`, so left to themselves they would be
    // destroyed first. Ending the engine here, while both still exist, keeps a late event from
    // reaching a dead mutex.
    ~Rig() { engine.reset(); }

    // Gives a copy, so callers walk the events without the lock while the listener goes on adding
    // to the real list.
    std::vector<EngineEvent> events() {
        std::lock_guard<std::mutex> g(mutex);
        return heard;
    }
    int count(EngineEvent::Kind kind, std::uint32_t stream) {
        int n = 0;
        for (const auto& e : events())
            n += e.kind == kind && e.stream == stream;
        return n;
    }
    // Each poll moves the sink's clock by `step` and then asks `done`, for up to 60 seconds. A
    // smaller step stops closer to the event waited for: the tests that pause or skip in the
    // middle of a text use 200 in place of 2000.
    template <class Done>
    bool playUntil(Done done, std::size_t step = 2000) {
        return QTest::qWaitFor(
            [&] {
                // Nothing taken means no sound is ready or the engine is paused; the short sleep
                // gives the synthesizing thread time to make some.
                if (sink->advance(step) == 0)
                    QThread::usleep(200);
                return done();
            },
            60000);
    }
    bool playUntilEnd(std::uint32_t stream) {
        return playUntil([&] { return count(EngineEvent::EndStream, stream) > 0; });
    }
    // Cuts the words out of `text` by the places the events carry, so `text` must be the very
    // string given to speak(). A place wrong by one shows up as a wrong word, such as "itt" for
    // "città".
    QStringList words(const QString& text, std::uint32_t stream) {
        QStringList w;
        for (const auto& e : events()) {
            if (e.kind == EngineEvent::Word && e.stream == stream)
                w << text.mid(e.character, e.length);
        }
        return w;
    }
    // The index of the Festival voice `identifier`, -1 when not installed.
    int voice(const QString& identifier) {
        // The index counts through the engine's whole list, espeak-ng's voices included, since
        // that is the number setVoice() takes. The engine's name is compared too, so a voice of
        // another engine with the same identifier is not taken.
        const auto& list = engine->voices();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].engine == QLatin1String("Festival") && list[i].identifier == identifier)
                return static_cast<int>(i);
        }
        return -1;
    }
    // Length of the stream in samples: the event's position is in bytes and a sample is two of
    // them, so 64000 gives 32000. Without an end event the answer is 0, which callers treat as a
    // failure.
    std::uint64_t endPosition(std::uint32_t stream) {
        for (const auto& e : events()) {
            if (e.kind == EngineEvent::EndStream && e.stream == stream)
                return static_cast<std::uint64_t>(e.position) / 2;
        }
        return 0;
    }
};

// A macro and not a function, because QSKIP returns from the function it stands in and must leave
// the test itself. It declares `voiceIndex` in the caller's scope, so it fits once in a scope, and
// `name` must be a string literal since it is pasted into the message.
#define NEED_VOICE(rig, name)                                             \
    const int voiceIndex = (rig).voice(QStringLiteral(name));             \
    if (voiceIndex < 0)                                                   \
        QSKIP("Festival voice " name " is not installed (scripts/deps)"); \
    (rig).engine->setVoice(voiceIndex)

// Lays out what FindVoices() looks for, for example
// voices/italian/lp_diphone/festvox/lp_diphone.scm under `root`. A QVERIFY failing in here leaves
// just this helper: the test is marked failed but runs on.
void MakeVoice(const QString& root, const QString& language, const QString& name) {
    const QString dir = root + QStringLiteral("/voices/") + language + QLatin1Char('/') + name +
                        QStringLiteral("/festvox");
    QVERIFY(QDir().mkpath(dir));
    // The file is left empty: finding a voice goes by folders and names, not by what the file
    // says.
    QFile f(dir + QLatin1Char('/') + name + QStringLiteral(".scm"));
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// A synthesizer that says each text as one second of a tone, later than
// asked when told to: stands in for a voice's library.
class SlowSynth final : public SpeechSynthesizer {
public:
    // `output`, `log` and `mutex` are borrowed and used from the thread, so they must outlive this
    // object.
    SlowSynth(Output* output, QString name, std::vector<std::uint32_t>* log, std::mutex* mutex)
        : output_(output),
          voices_{VoiceInfo{name, QStringLiteral("xx"), name, name}},
          log_(log),
          mutex_(mutex) {}
    // Destroying a std::thread that was not joined ends the program. Waiting here also keeps the
    // members alive until the thread has stopped using them.
    ~SlowSynth() override {
        if (thread_.joinable())
            thread_.join();
    }
    const std::vector<VoiceInfo>& voices() const override { return voices_; }
    // Waits for the job before, so one engine never says two at once, and because assigning over a
    // joinable thread would end the program. It must not be called from this object's own thread,
    // which cannot join itself.
    void submit(std::uint32_t job, const QString&, int) override {
        if (thread_.joinable())
            thread_.join();
        thread_ = std::thread([this, job] {
            {
                // The log gets the job's number at its start and the number plus 100 at its end,
                // so job 2 leaves 2 and 102. The lock is needed because several synthesizers share
                // one log.
                std::lock_guard<std::mutex> g(*mutex_);
                log_->push_back(job);
            }
            // Job 1 is the slow one. A job wrongly begun beside it on another engine would have
            // time to log its start and end before 101.
            QThread::msleep(job == 1 ? 150 : 0);
            const std::vector<std::int16_t> pcm(100, 1000);
            output_->audio(job, pcm.data(), pcm.size(), {});
            {
                // The end is logged before finished() is called, as that call may set off the next
                // job. The other way round, the next job's start could come into the log ahead of
                // this end.
                std::lock_guard<std::mutex> g(*mutex_);
                log_->push_back(job + 100);
            }
            output_->finished(job);
        });
    }
    void prepare() override {}
    void setWordsPerMinute(int) override {}
    // Keeps all that it was told, not just the last, so a test can also see how many times it was
    // told.
    void setReadingOptions(const ReadingOptions& options) override { reading.push_back(options); }

    std::vector<ReadingOptions> reading;  // as told, in order

private:
    Output* output_;
    std::vector<VoiceInfo> voices_;
    std::vector<std::uint32_t>* log_;
    std::mutex* mutex_;
    std::thread thread_;
};

// Drops the sound and remembers the order in which jobs finished. finished() is called from the
// synthesizers' threads, hence the lock; `done` may be read without it once those threads are
// gone.
class Collect final : public SpeechSynthesizer::Output {
public:
    bool audio(std::uint32_t, const std::int16_t*, std::size_t,
               const std::vector<SpeechSynthesizer::Mark>&) override {
        return true;
    }
    void finished(std::uint32_t job) override {
        std::lock_guard<std::mutex> g(mutex);
        done.push_back(job);
    }
    std::size_t finishedCount() {
        std::lock_guard<std::mutex> g(mutex);
        return done.size();
    }
    std::mutex mutex;
    std::vector<std::uint32_t> done;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// first to get the rows for the test of the same name. Q_OBJECT in a .cpp file needs the moc file
// included at the end.
class TestFestival : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot once, before the first test, so it comes ahead of any Rig.
    void initTestCase() { Synthesizer::ListVoicesEarly(); }
    void voicesInAFixedOrder();
    void installedVoicesFollowEspeak();
    void eightBitKeepsEveryPlace_data();
    void eightBitKeepsEveryPlace();
    void piecesEndAtSentences();
    void wordPositions_data();
    void wordPositions();
    void soundStartsWithoutTheLeadingPause();
    void rateStretchesTheSound_data();
    void rateStretchesTheSound();
    void pauseHoldsTheWords();
    void skipEndsTheText();
    void unsayableTextIsReadOn();
    void setSaysTextsInOrderAcrossEngines();
    void setTellsEveryEngineTheReadingOptions();
    void twoEnginesKeepTheirOwnVoices();
    void saidAsTheUserMeans_data();
    void saidAsTheUserMeans();
};

void TestFestival::voicesInAFixedOrder() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Made in an order of their own; listed by language, then name.
    MakeVoice(root.path(), QStringLiteral("us"), QStringLiteral("cmu_us_slt_arctic_hts"));
    // "pc" is made before "lp" on purpose: a list in the order of making would have them the wrong
    // way round.
    MakeVoice(root.path(), QStringLiteral("italian"), QStringLiteral("pc_diphone"));
    MakeVoice(root.path(), QStringLiteral("english"), QStringLiteral("kal_diphone"));
    MakeVoice(root.path(), QStringLiteral("italian"), QStringLiteral("lp_diphone"));
    // Not voices: no festvox file, a name that is no Scheme symbol.
    QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/voices/italian/empty_diphone")));
    // The blank and the closing parenthesis would end a symbol in Scheme, so this name must be
    // left out even though its festvox file is there.
    MakeVoice(root.path(), QStringLiteral("italian"), QStringLiteral("bad name)"));
    QStringList shown;
    for (const auto& v : FestivalSynthesizer::FindVoices(root.path()))
        shown << v.description() + QLatin1Char('=') + v.identifier;
    // The folder gives the language, "us" becoming en-us, and the name shown is the short one:
    // "slt" out of cmu_us_slt_arctic_hts. The order is en, en-us, it, and within Italian lp before
    // pc. The identifier stays the full name.
    QCOMPARE(shown, (QStringList{"kal (en, Festival)=kal_diphone",
                                 "slt (en-us, Festival)=cmu_us_slt_arctic_hts",
                                 "lp (it, Festival)=lp_diphone", "pc (it, Festival)=pc_diphone"}));
    // A data folder that does not exist gives an empty list and no error, as on a machine without
    // Festival.
    QVERIFY(FestivalSynthesizer::FindVoices(root.path() + QStringLiteral("/none")).empty());
}

void TestFestival::installedVoicesFollowEspeak() {
    Rig rig;
    Collect sink;
    // A synthesizer of espeak-ng alone gives the list to compare with.
    const Synthesizer espeak(&sink);
    const auto& all = rig.engine->voices();
    // espeak-ng's as they were, in their places; then Festival's installed.
    QVERIFY(all.size() >= espeak.voices().size());
    for (std::size_t i = 0; i < espeak.voices().size(); ++i)
        QCOMPARE(all[i].description(), espeak.voices()[i].description());
    const auto festival = FestivalSynthesizer::FindVoices(FestivalSynthesizer::DefaultDataDir());
    // The sizes must match exactly, so nothing else is added and the indexes in the loop below
    // stay in range. With 100 espeak-ng voices the first of Festival's is at 100. With none
    // installed the test still holds.
    QCOMPARE(all.size(), espeak.voices().size() + festival.size());
    for (std::size_t i = 0; i < festival.size(); ++i)
        QCOMPARE(all[espeak.voices().size() + i].identifier, festival[i].identifier);
}

// The rule behind the rows is one byte out for one UTF-16 unit in. Festival's places in the bytes
// then serve as places in the text, with no table between them.
void TestFestival::eightBitKeepsEveryPlace_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("latin-1") << QStringLiteral("città è") << QByteArray("citt\xe0 \xe8");
    // The ellipsis is one unit, so it becomes one full stop and not three; three would move all
    // that follows by two places.
    QTest::newRow("typographic") << QStringLiteral(
                                        "l\u2019uomo \u201cs\u00ec\u201d \u2013 fine\u2026")
                                 << QByteArray("l'uomo \"s\xec\" - fine.");
    // A line break of two characters becomes two blanks for the same reason: seven units in, seven
    // bytes out.
    QTest::newRow("controls") << QStringLiteral("a\tb\r\nc\x01") << QByteArray("a b  c ");
    // Two units, two blanks: the places after it stay.
    QTest::newRow("beyond") << QStringLiteral("a \U0001F600 b \u20ac") << QByteArray("a    b  ");
}

void TestFestival::eightBitKeepsEveryPlace() {
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    const std::string got = FestivalSynthesizer::EightBit(text);
    // The whole length is compared, blanks at the end included, so a lost place fails even where
    // nothing can be seen.
    QCOMPARE(QByteArray::fromStdString(got), expected);
}

void TestFestival::piecesEndAtSentences() {
    const QString text = QStringLiteral(
        "Prima frase. Seconda frase? Terza, con una virgola, e poi la fine del discorso che "
        "continua ancora a lungo oltre sessanta caratteri.\nRiga. Dr.Rossi 3.5 fine");
    QStringList pieces;
    // Walks the text as a reader would, each piece beginning where the last one ended. The third
    // argument is true until a piece has been kept, which marks the first piece to be said.
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype end = FestivalSynthesizer::PieceEnd(text, from, pieces.isEmpty());
        // A piece must take at least one character, or this loop would never end.
        QVERIFY(end > from);
        // A line break after a sentence's end is a piece of its own, unsaid.
        if (!text.mid(from, end - from).trimmed().isEmpty())
            pieces << text.mid(from, end - from).trimmed();
        from = end;
    }
    // The third sentence has commas and is long, yet stays whole, as it is not the first. The full
    // stops in "Dr.Rossi" and "3.5" have no blank after them and so end nothing.
    QCOMPARE(pieces, (QStringList{"Prima frase.", "Seconda frase?",
                                  "Terza, con una virgola, e poi la fine del discorso che "
                                  "continua ancora a lungo oltre sessanta caratteri.",
                                  "Riga.", "Dr.Rossi 3.5 fine"}));
    // A long first sentence is said a clause first.
    const QString longFirst = QStringLiteral(
        "Quando la lettura comincia con una frase lunga, la prima parte si sente subito e il "
        "resto arriva dopo.");
    // The cut falls after the comma, 47 characters in, so sound can begin before the whole
    // sentence has been made.
    QCOMPARE(longFirst.left(FestivalSynthesizer::PieceEnd(longFirst, 0, true)),
             QStringLiteral("Quando la lettura comincia con una frase lunga,"));
    // No end for a long way: cut at a blank, within bounds.
    const QString run = QString(QStringLiteral("parola ")).repeated(200);
    // The run is 1400 characters of "parola " with no punctuation. A blank ends each group of
    // seven, so a right cut is a multiple of seven between 105 and 399.
    const qsizetype cut = FestivalSynthesizer::PieceEnd(run, 0, false);
    QVERIFY(cut > 100 && cut <= 400);
    QCOMPARE(run.at(cut - 1), QLatin1Char(' '));
}

void TestFestival::wordPositions_data() {
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("it accents") << "lp_diphone" << QStringLiteral("La città è bella, perché sì.")
                                << QStringList{"La", "città", "è", "bella", "perché", "sì"};
    // An apostrophe, straight or curly, does not split a word. The curly one comes back as it is
    // in the text, though Festival is given a straight one.
    QTest::newRow("it apostrophes")
        << "lp_diphone" << QStringLiteral("L'uomo dell'arte e l\u2019amico.")
        << QStringList{"L'uomo", "dell'arte", "e", "l\u2019amico"};
    // A number is one shown word however many words are said for it, and the comma in "3,5"
    // belongs to it.
    QTest::newRow("it numbers and dates")
        << "lp_diphone" << QStringLiteral("Il 12 marzo 2024 costa 3,5 euro.")
        << QStringList{"Il", "12", "marzo", "2024", "costa", "3,5", "euro"};
    // The line break counts as two places: "Prima riga." fills 0 to 10, so "Seconda" starts at 13.
    QTest::newRow("it sentences and lines")
        << "pc_diphone" << QStringLiteral("Prima riga.\r\nSeconda riga! Terza?")
        << QStringList{"Prima", "riga", "Seconda", "riga", "Terza"};
    // The abbreviations are said in full, but the word shown is "Dr", without its full stop, and
    // the date is one word.
    QTest::newRow("en abbreviations")
        << "cmu_us_slt_arctic_hts" << QStringLiteral("Dr. Smith met Mr. Jones on 12/03/2024.")
        << QStringList{"Dr", "Smith", "met", "Mr", "Jones", "on", "12/03/2024"};
    QTest::newRow("en numbers and punctuation")
        << "kal_diphone" << QStringLiteral("It's 3.5 degrees (quite cold); isn't it?")
        << QStringList{"It's", "3.5", "degrees", "quite", "cold", "isn't", "it"};
    // The emoji takes two places, so "two" starts at 7; counted as one it would come back shifted.
    // Neither the emoji nor the dash is a word.
    QTest::newRow("en beyond latin-1")
        << "kal_diphone" << QStringLiteral("one \U0001F600 two \u2014 three")
        << QStringList{"one", "two", "three"};
}

void TestFestival::wordPositions() {
    QFETCH(QString, voice);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    Rig rig;
    // The voice's name is known only at run time here, so NEED_VOICE, which pastes a literal,
    // cannot be used.
    const int voiceIndex = rig.voice(voice);
    if (voiceIndex < 0)
        QSKIP("the Festival voice is not installed (scripts/deps)");
    rig.engine->setVoice(voiceIndex);
    std::uint32_t stream = 0;
    QCOMPARE(rig.engine->speak(text, &stream), S_OK);
    QVERIFY(rig.playUntilEnd(stream));
    QCOMPARE(rig.words(text, stream), expected);
}

void TestFestival::soundStartsWithoutTheLeadingPause() {
    Rig rig;
    NEED_VOICE(rig, "lp_diphone");
    std::uint32_t stream = 0;
    QCOMPARE(rig.engine->speak(QStringLiteral("Ciao a tutti."), &stream), S_OK);
    QVERIFY(rig.playUntilEnd(stream));
    // Festival's wave starts with 200-300 ms of pause; the first word is
    // heard within a few milliseconds of the start.
    for (const auto& e : rig.events()) {
        // Looks at the first word event alone: it must come within a fiftieth of a second, 20 ms,
        // of the start. Halving turns bytes into samples.
        if (e.kind == EngineEvent::Word) {
            QVERIFY2(e.position / 2 < AudioSink::kSampleRate / 50,
                     qPrintable(QString::number(e.position / 2)));
            break;
        }
    }
    // Without this count the loop above would pass with no word event at all.
    QVERIFY(rig.count(EngineEvent::Word, stream) == 3);
}

void TestFestival::rateStretchesTheSound_data() {
    QTest::addColumn<QString>("voice");
    QTest::newRow("diphone") << "lp_diphone";
    QTest::newRow("hts") << "cmu_us_slt_arctic_hts";
}

// One engine says the same text three times, so a rate that stuck from the run before would show
// in the third length. The text is Italian even for the English voice; only its length matters.
void TestFestival::rateStretchesTheSound() {
    QFETCH(QString, voice);
    Rig rig;
    const int voiceIndex = rig.voice(voice);
    if (voiceIndex < 0)
        QSKIP("the Festival voice is not installed (scripts/deps)");
    rig.engine->setVoice(voiceIndex);
    const QString text = QStringLiteral("Una frase di prova per la velocità.");
    std::uint64_t lengths[3] = {};
    // Back to the normal rate at the end: a change goes both ways.
    const int wpm[3] = {175, 350, 175};
    for (int i = 0; i < 3; ++i) {
        rig.engine->setWordsPerMinute(wpm[i]);
        std::uint32_t stream = 0;
        QCOMPARE(rig.engine->speak(text, &stream), S_OK);
        QVERIFY(rig.playUntilEnd(stream));
        // Compared as the length of one text, so the position has to count from the start of its
        // own stream and not from the engine's.
        lengths[i] = rig.endPosition(stream);
    }
    // Twice the rate: about half the sound.
    QVERIFY2(lengths[1] < lengths[0] * 7 / 10 && lengths[1] > lengths[0] * 3 / 10,
             qPrintable(QStringLiteral("%1 %2").arg(lengths[0]).arg(lengths[1])));
    // Within a tenth of the first: for 32000 samples, between 28800 and 35200. The faster run
    // above has the wider range of 9600 to 22400, with 16000 the exact half.
    QVERIFY2(lengths[2] > lengths[0] * 9 / 10 && lengths[2] < lengths[0] * 11 / 10,
             qPrintable(QStringLiteral("%1 %2").arg(lengths[0]).arg(lengths[2])));
}

void TestFestival::pauseHoldsTheWords() {
    Rig rig;
    NEED_VOICE(rig, "lp_diphone");
    const QString text = QStringLiteral("Uno due tre quattro cinque sei.");
    std::uint32_t stream = 0;
    QCOMPARE(rig.engine->speak(text, &stream), S_OK);
    // Small steps stop the clock soon after the second word, with words still to come when the
    // pause falls.
    QVERIFY(rig.playUntil([&] { return rig.count(EngineEvent::Word, stream) >= 2; }, 200));
    rig.engine->pause();
    const int before = rig.count(EngineEvent::Word, stream);
    // Paused, the clock stands: no sound is taken, no word let out.
    QCOMPARE(rig.sink->advance(AudioSink::kSampleRate), std::size_t(0));
    // The count must not move even after the sink was asked for a whole second of sound.
    QCOMPARE(rig.count(EngineEvent::Word, stream), before);
    rig.engine->resume();
    QVERIFY(rig.playUntilEnd(stream));
    // Each word once and in order: the pause neither loses the word it fell in nor says it again.
    QCOMPARE(rig.words(text, stream),
             (QStringList{"Uno", "due", "tre", "quattro", "cinque", "sei"}));
}

void TestFestival::skipEndsTheText() {
    Rig rig;
    NEED_VOICE(rig, "lp_diphone");
    // Thirty sentences of five words, 150 in all, so that plenty is left when the skip comes.
    const QString text = QString(QStringLiteral("Una frase lunga da leggere. ")).repeated(30);
    std::uint32_t first = 0, second = 0;
    QCOMPARE(rig.engine->speak(text, &first), S_OK);
    QCOMPARE(rig.engine->speak(QStringLiteral("Dopo."), &second), S_OK);
    QVERIFY(rig.playUntil([&] { return rig.count(EngineEvent::Word, first) >= 2; }, 200));
    QCOMPARE(rig.engine->skipSentences(kSkipRest), S_OK);
    // The end event is already there when skipSentences() returns, without the clock being moved,
    // and it is there once.
    QCOMPARE(rig.count(EngineEvent::EndStream, first), 1);
    // The next text is said whole, in its turn.
    QVERIFY(rig.playUntilEnd(second));
    QCOMPARE(rig.words(QStringLiteral("Dopo."), second), QStringList{"Dopo"});
    // Far fewer than the 150 words of the text, so the rest was really dropped and not just read
    // on.
    QVERIFY(rig.count(EngineEvent::Word, first) < 60);
}

void TestFestival::unsayableTextIsReadOn() {
    Rig rig;
    NEED_VOICE(rig, "lp_diphone");
    // Scheme's own syntax, control characters, a word of symbols, a NUL and
    // a number of forty digits.
    const QString text = QStringLiteral("(quit) \")(\" ciao \x01\x02 #$%& ") + QChar(0) +
                         QStringLiteral(" 1234567890123456789012345678901234567890 fine.");
    // "(quit)" is a command that ends Festival when it is run, so the text must reach it as words
    // to say and never as Scheme.
    std::uint32_t stream = 0, after = 0;
    QCOMPARE(rig.engine->speak(text, &stream), S_OK);
    QCOMPARE(rig.engine->speak(QStringLiteral("Poi."), &after), S_OK);
    QVERIFY(rig.playUntilEnd(after));
    // Which events the symbols and the long number give is left open; what counts is that the
    // plain words on either side are said.
    const QStringList words = rig.words(text, stream);
    QVERIFY2(words.contains(QStringLiteral("ciao")) && words.contains(QStringLiteral("fine")),
             qPrintable(words.join(QLatin1Char('|'))));
    // The engine must still be able to speak after such a text, so the next one is checked in
    // full.
    QCOMPARE(rig.words(QStringLiteral("Poi."), after), QStringList{"Poi"});
}

void TestFestival::setSaysTextsInOrderAcrossEngines() {
    std::mutex mutex;
    std::vector<std::uint32_t> log;
    Collect out;
    // The set comes after the mutex, the log and `out`, which its threads use. It is held by
    // pointer so that it can be ended before the log is read.
    auto set = std::make_unique<SynthesizerSet>(
        &out, std::vector<SynthesizerSet::Maker>{
                  [&](SpeechSynthesizer::Output* o) {
                      return std::make_unique<SlowSynth>(o, QStringLiteral("a"), &log, &mutex);
                  },
                  [](SpeechSynthesizer::Output*) -> std::unique_ptr<SpeechSynthesizer> {
                      // An engine that cannot start is passed over: two voices remain, and "b",
                      // from the third maker, takes index 1.
                      throw EEngineError("no such engine", VOXA_E_ENGINE_UNAVAILABLE);
                  },
                  [&](SpeechSynthesizer::Output* o) {
                      return std::make_unique<SlowSynth>(o, QStringLiteral("b"), &log, &mutex);
                  }});
    QCOMPARE(set->voices().size(), std::size_t(2));
    QCOMPARE(set->voices()[1].name, QStringLiteral("b"));
    // The first, slow, on one engine; the second on the other: the second
    // is begun only once the first is finished.
    set->submit(1, QStringLiteral("x"), 0);
    // Index 1 belongs to the other engine. Handed straight on, this job could finish within job
    // 1's 150 ms and the log would read 1, 2, 102, 101.
    set->submit(2, QStringLiteral("y"), 1);
    set->submit(3, QStringLiteral("z"), 0);
    QTRY_COMPARE(out.finishedCount(), std::size_t(3));
    // Ending the set joins the threads, so `log` and `out.done` can be read below without their
    // locks.
    set.reset();
    QCOMPARE(log, (std::vector<std::uint32_t>{1, 101, 2, 102, 3, 103}));
    QCOMPARE(out.done, (std::vector<std::uint32_t>{1, 2, 3}));
}

void TestFestival::setTellsEveryEngineTheReadingOptions() {
    std::mutex mutex;
    std::vector<std::uint32_t> log;
    Collect out;
    // Plain pointers to synthesizers the set owns, good while `set` is in scope.
    std::vector<SlowSynth*> made;
    // `name` is captured by value because the maker is called after this lambda has returned, when
    // the string passed in is gone. The rest are the test's own variables and outlive the set.
    auto maker = [&](const QString& name) {
        return [&, name](SpeechSynthesizer::Output* o) {
            auto synth = std::make_unique<SlowSynth>(o, name, &log, &mutex);
            made.push_back(synth.get());
            return synth;
        };
    };
    SynthesizerSet set(&out, {maker(QStringLiteral("a")), maker(QStringLiteral("b"))});
    QCOMPARE(made.size(), std::size_t(2));
    // The file need not exist: SlowSynth only notes the options down.
    set.setReadingOptions(ReadingOptions{false, QStringLiteral("/tmp/x/pronuncia.txt")});
    for (const SlowSynth* synth : made) {
        QCOMPARE(synth->reading.size(), std::size_t(1));
        QCOMPARE(synth->reading.back().autoLanguage, false);
        QCOMPARE(synth->reading.back().pronunciationFile, QStringLiteral("/tmp/x/pronuncia.txt"));
    }
}

// What is said in place of what is shown, with a Festival voice: the sound
// is that of the text said (as long as Festival's saying of it), and each
// word coloured is the shown word being said.
void TestFestival::saidAsTheUserMeans_data() {
    QTest::addColumn<QString>("voice");
    QTest::addColumn<bool>("autoLanguage");
    QTest::addColumn<QString>("pronunciations");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // What the voice says instead, and that voice: it must sound as long.
    QTest::addColumn<QString>("saidVoice");
    QTest::addColumn<QString>("said");
    // The voice says just the host without "www", yet the word event covers the whole address as
    // shown.
    QTest::newRow("link said by its host")
        << "lp_diphone" << false << QString()
        << QStringLiteral("Vai su https://www.example.com/a/b?c=1 adesso.")
        << QStringList{"Vai", "su", "https://www.example.com/a/b?c=1", "adesso"} << "lp_diphone"
        << QStringLiteral("Vai su example.com adesso.");
    // The one shown word "OMS" is said as four, and must still give one word event.
    QTest::newRow("a pronunciation")
        << "lp_diphone" << false << QStringLiteral("OMS = organizzazione mondiale della sanità\n")
        << QStringLiteral("Oggi OMS parla.") << QStringList{"Oggi", "OMS", "parla"} << "lp_diphone"
        << QStringLiteral("Oggi organizzazione mondiale della sanità parla.");
    // The Italian voice is chosen, but with autoLanguage on the paragraph is expected in the sound
    // of kal_diphone.
    QTest::newRow("a paragraph in English, with an Italian voice")
        << "lp_diphone" << true << QString()
        << QStringLiteral("This first paragraph is written in English for the test today.")
        << QStringList{"This",    "first", "paragraph", "is",   "written", "in",
                       "English", "for",   "the",       "test", "today"}
        << "kal_diphone"
        << QStringLiteral("This first paragraph is written in English for the test today.");
}

void TestFestival::saidAsTheUserMeans() {
    QFETCH(QString, voice);
    QFETCH(bool, autoLanguage);
    QFETCH(QString, pronunciations);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QFETCH(QString, saidVoice);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ReadingOptions options{autoLanguage, QString()};
    if (!pronunciations.isEmpty()) {
        options.pronunciationFile = dir.filePath(QStringLiteral("pronuncia.txt"));
        // The file is closed at the end of this block, which writes it out before an engine comes
        // to read it.
        QFile file(options.pronunciationFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pronunciations.toUtf8());
    }
    // Each call builds a Rig of its own, so no voice or option is carried over from the call
    // before. The result is the length in samples, or 0 on a failure, which the test checks for.
    // The return type is written out because the returns differ in type.
    auto say = [](const QString& voiceName, const ReadingOptions& reading, const QString& what,
                  QStringList* words) -> std::uint64_t {
        Rig rig;
        const int index = rig.voice(voiceName);
        if (index < 0)
            return 0;
        rig.engine->setVoice(index);
        rig.engine->setReadingOptions(reading);
        std::uint32_t stream = 0;
        if (rig.engine->speak(what, &stream) != S_OK || !rig.playUntilEnd(stream))
            return 0;
        if (words)
            *words = rig.words(what, stream);
        return rig.endPosition(stream);
    };
    // Asks for the voices up front, because QSKIP has to stand in the test and cannot be used
    // inside `say`.
    Rig probe;
    if (probe.voice(voice) < 0 || probe.voice(saidVoice) < 0)
        QSKIP("the Festival voices are not installed (scripts/deps)");
    QStringList words;
    const std::uint64_t heard = say(voice, options, text, &words);
    // Said with plain options, so that `said` goes to the voice as it is written.
    const std::uint64_t own = say(saidVoice, ReadingOptions{false, QString()}, said, nullptr);
    QVERIFY(heard > 0 && own > 0);
    QCOMPARE(words, expected);
    // Three parts in a hundred are allowed either way: for 40000 samples, more than 38800 and less
    // than 41200.
    QVERIFY2(heard > own * 97 / 100 && heard < own * 103 / 100,
             qPrintable(QStringLiteral("%1 samples, %2 for what is said").arg(heard).arg(own)));
}

void TestFestival::twoEnginesKeepTheirOwnVoices() {
    // Festival has one voice for the process: each engine's text is said
    // with its own voice whatever the other one chose in between.
    Rig italian, english;
    const int lp = italian.voice(QStringLiteral("lp_diphone"));
    const int kal = english.voice(QStringLiteral("kal_diphone"));
    if (lp < 0 || kal < 0)
        QSKIP("the Festival voices lp and kal are not installed (scripts/deps)");
    italian.engine->setVoice(lp);
    english.engine->setVoice(kal);
    // Both engines get the same text, so a difference in length can only come from the voice.
    const QString text = QStringLiteral("Buongiorno a tutti quanti.");
    auto say = [&](Rig& rig) {
        std::uint32_t stream = 0;
        if (rig.engine->speak(text, &stream) != S_OK || !rig.playUntilEnd(stream))
            return std::uint64_t(0);
        return rig.endPosition(stream);
    };
    const std::uint64_t first = say(italian);
    const std::uint64_t other = say(english);
    const std::uint64_t again = say(italian);
    QVERIFY(first > 0 && other > 0);
    // The same voice saying the same text must give exactly as many samples, although the other
    // engine spoke in between.
    QCOMPARE(again, first);
    // If both engines used one voice the comparison above would pass and prove nothing.
    QVERIFY2(other != first, "the two voices sound the same");
}

QTEST_GUILESS_MAIN(TestFestival)
#include "tst_festival.moc"
