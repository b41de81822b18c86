// SPDX-License-Identifier: GPL-3.0-or-later
// The engine against a sink whose clock the test moves by hand: event order,
// positions in the text's own units, timing to the sample, pause, skip,
// volume and rate, with the real espeak-ng doing the synthesis.
#include <QtTest>
#include <mutex>

#include "EspeakEngine.h"
#include "ManualSink.h"
#include "Synthesizer.h"

namespace {

// Reads texts with the real synthesizer into a ManualSink and compares the events let out with the
// sound played. A test builds a Rig, calls speak() and then moves the sink's clock; each advance()
// also lets the engine act on the new position. The listener stores every event together with that
// clock, and the tests read the record back through events(), count() and words(). Synthesis goes
// on beside the test's thread, so the record is kept under a mutex and conditions are polled, not
// assumed. The voice order test works on a fixed table and needs no Rig.
struct Heard {
    EngineEvent event;
    std::uint64_t clock;  // sink clock when the event was let out
};

struct Rig {
    // The engine owns the sink through its unique_ptr; this plain pointer is only for driving it
    // and is valid as long as the engine lives. It must stay declared before the engine, since
    // members are initialised in that order and the engine's initialiser reads it.
    ManualSink* sink = new ManualSink;
    std::unique_ptr<EspeakEngine> engine{new EspeakEngine(std::unique_ptr<AudioSink>(sink))};
    std::mutex mutex;
    std::vector<Heard> heard;

    Rig() {
        engine->setListener([this](const EngineEvent& e) {
            std::lock_guard<std::mutex> g(mutex);
            // advance() adds the step to played() before it pumps the engine, so an event let out
            // by a step carries the clock at the end of that step: going from 200 by 100, it
            // records 300.
            heard.push_back(Heard{e, sink->played()});
        });
    }
    // The engine must go first. Left to the usual reverse order of members, the record and the
    // mutex would be destroyed while the engine could still call the listener that uses them.
    ~Rig() { engine.reset(); }

    std::vector<Heard> events() {
        std::lock_guard<std::mutex> g(mutex);
        return heard;
    }
    int count(EngineEvent::Kind kind, std::uint32_t stream = 0) {
        int n = 0;
        for (const auto& h : events())
            n += h.event.kind == kind && (!stream || h.event.stream == stream);
        return n;
    }
    // Plays in small steps until `done` holds; false after 20 s without.
    // `done` is looked at after every step, so the clock stops in the step
    // that made it hold. Each turn of the wait plays as many steps as fit in
    // a few milliseconds, waiting briefly for the synthesis thread whenever
    // the sink runs dry: one step a turn would play slower than real time.
    template <class Done>
    bool playUntil(Done done, std::size_t step = 100) {
        return QTest::qWaitFor(
            [&] {
                QElapsedTimer turn;
                turn.start();
                while (!done()) {
                    if (turn.elapsed() >= 5)
                        return false;
                    if (sink->advance(step) == 0)
                        QThread::usleep(200);
                }
                return true;
            },
            20000);
    }
    bool playUntilEnd(std::uint32_t stream, std::size_t step = 100) {
        return playUntil([&] { return count(EngineEvent::EndStream, stream) > 0; }, step);
    }
    QStringList words(const QString& text, std::uint32_t stream) {
        QStringList w;
        for (const auto& h : events()) {
            if (h.event.kind == EngineEvent::Word && h.event.stream == stream) {
                w << text.mid(h.event.character, h.event.length);
            }
        }
        return w;
    }
};

}  // namespace

class TestEngine : public QObject {
    Q_OBJECT
private slots:
    // The program starts the library early, while its windows are made; every
    // test below then speaks through a library started that way.
    void initTestCase() { Synthesizer::ListVoicesEarly(); }
    void wordsAndOrder_data();
    void wordsAndOrder();
    void eventsWaitForTheClock();
    void emptyTextIsAStreamWithoutWords();
    void soundStartsWithoutTheLeadingSilence();
    void pauseHoldsSoundAndEventsAndLosesNothing();
    void skipRestEndsStreamAndStartsNext();
    void partialSkipIsRefusedAndDropsNothing();
    void volumeChangeIsHeardWithinTheBuffer();
    void rateChangesDuration();
    void noSoundServerFailsSpeak();
    void serverLossEndsEveryQueuedStream();
    void synthesisStaysCloseToPlayback();
    void secondEngineStartsWhileTheFirstWaits();
    void voiceOrder_data();
    void voiceOrder();
    void realVoicesAreOnePerLanguage();
};

void TestEngine::wordsAndOrder_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");  // empty: only check ranges
    QTest::newRow("ascii") << QStringLiteral("Hello world. Second one.")
                           << QStringList{"Hello", "world", "Second", "one"};
    QTest::newRow("italian accents")
        << QStringLiteral("Perché è così bello.") << QStringList{"Perché", "è", "così", "bello"};
    QTest::newRow("crlf") << QStringLiteral("uno\r\ndue\r\n\r\ntre")
                          << QStringList{"uno", "due", "tre"};
    QTest::newRow("lf") << QStringLiteral("uno\ndue\n\ntre") << QStringList{"uno", "due", "tre"};
    QTest::newRow("emoji") << QStringLiteral("ciao \U0001F600 mondo") << QStringList{};
    QTest::newRow("emoji, several")
        << QStringLiteral("ciao \U0001F600 mondo \U0001F600\U0001F600 ancora") << QStringList{};
    QTest::newRow("numbers and times")
        << QStringLiteral("Costa 3.5 euro alle 10:30, 1.000 volte.") << QStringList{};
    QTest::newRow("markup is text") << QStringLiteral("<b>bold</b> &amp; [[h@l]]") << QStringList{};
    // The library stops at a NUL: every word after it is read too, at its place.
    QTest::newRow("nul inside") << QStringLiteral("First words.") + QChar(0) +
                                       QStringLiteral("Then the rest.")
                                << QStringList{"First", "words", "Then", "the", "rest"};
    // What is said in place of what is shown colours the shown range.
    QTest::newRow("link said by its host")
        << QStringLiteral("Vai su https://www.example.com/a/b?c=1 adesso")
        << QStringList{"Vai", "su", "https://www.example.com/a/b?c=1", "adesso"};
    QTest::newRow("row of symbols and a run of emoji")
        << QStringLiteral("uno\n==========\ndue \U0001F600\U0001F600\U0001F600 tre")
        << QStringList{};
    // A paragraph in another language is another voice: its words, after
    // those of the first, keep their places and their order.
    QTest::newRow("two languages")
        << QStringLiteral(
               "This first paragraph is written in English today.\n"
               "Questo secondo paragrafo è scritto in italiano per la prova.")
        << QStringList{"This",    "first", "paragraph", "is",      "written",   "in",
                       "English", "today", "Questo",    "secondo", "paragrafo", "è",
                       "scritto", "in",    "italiano",  "per",     "la",        "prova"};
    QTest::newRow("nul inside a word")
        << QStringLiteral("alpha") + QChar(0) + QStringLiteral("beta gamma")
        << QStringList{"alpha", "beta", "gamma"};
}

void TestEngine::wordsAndOrder() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    Rig rig;
    std::uint32_t stream = 0;
    QCOMPARE(rig.engine->speak(text, &stream), S_OK);
    QVERIFY(rig.playUntilEnd(stream));

    const auto events = rig.events();
    QVERIFY(!events.empty());
    QCOMPARE(events.front().event.kind, EngineEvent::StartStream);
    QCOMPARE(events.back().event.kind, EngineEvent::EndStream);
    std::int32_t last = -1;
    std::int64_t lastPosition = -1;
    for (const auto& h : events) {
        if (h.event.kind != EngineEvent::Word)
            continue;
        // Sound positions go on from one voice's piece to the next.
        QVERIFY2(h.event.position >= lastPosition, "word heard before the one before it");
        lastPosition = h.event.position;
        QVERIFY2(h.event.length > 0, "empty word let through");
        QVERIFY2(h.event.character >= last, "word went backwards");
        QVERIFY(h.event.character + h.event.length <= text.size());
        // Never half a surrogate pair.
        QVERIFY(!text.at(h.event.character).isLowSurrogate());
        last = h.event.character;
    }
    const QStringList words = rig.words(text, stream);
    QVERIFY(!words.isEmpty());
    if (!expected.isEmpty() && words != expected)
        qWarning() << "words" << words;
    if (!expected.isEmpty())
        QCOMPARE(words, expected);
    // Words after characters of two units each fall where they are.
    for (const char* after : {"mondo", "ancora", "tre", "due"})
        if (text.contains(QLatin1String(after)))
            QVERIFY2(words.contains(QLatin1String(after)), after);
}

void TestEngine::eventsWaitForTheClock() {
    Rig rig;
    std::uint32_t stream = 0;
    QCOMPARE(rig.engine->speak(QStringLiteral("One two three four five."), &stream), S_OK);
    // Synthesis runs ahead; nothing is let out before anything is heard.
    QTRY_COMPARE(rig.sink->buffered(), ManualSink::kBuffer);
    // Gives an event that is let out too early the time to show up; without the wait, an empty
    // record could just mean that the test looked too soon.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    // Not even StartStream may be there: the beginning of a stream is also tied to sound being
    // played.
    QCOMPARE(rig.events().size(), size_t(0));

    const std::size_t step = 50;
    QVERIFY(rig.playUntilEnd(stream, step));
    for (const auto& h : rig.events()) {
        if (h.event.kind != EngineEvent::Word)
            continue;
        // The position counts bytes of 16-bit sound and the sink's clock counts samples, hence the
        // division by two.
        const std::uint64_t at = static_cast<std::uint64_t>(h.event.position / 2);
        // Let out in the step in which its sample was reached, not before.
        QVERIFY2(h.clock > at, "word reported before heard");
        // With steps of 50, a word at sample 120 is let out at clock 150, within 171. A word at
        // sample 100 is not yet heard at clock 100, so it comes at 150, exactly one step later;
        // the extra 1 allows for that.
        QVERIFY2(h.clock < at + step + 1, "word reported late");
    }
    // Without this the loop above would also pass if no word had been reported at all.
    QVERIFY(rig.count(EngineEvent::Word) >= 5);
}

void TestEngine::emptyTextIsAStreamWithoutWords() {
    Rig rig;
    std::uint32_t stream = 0;
    // An empty text is accepted like any other and still gives one start and one end, so code that
    // waits for EndStream needs no special case for it.
    QCOMPARE(rig.engine->speak(QString(), &stream), S_OK);
    QVERIFY(rig.playUntilEnd(stream));
    QCOMPARE(rig.count(EngineEvent::StartStream, stream), 1);
    QCOMPARE(rig.count(EngineEvent::Word, stream), 0);
    QCOMPARE(rig.count(EngineEvent::EndStream, stream), 1);
}

void TestEngine::soundStartsWithoutTheLeadingSilence() {
    // espeak-ng starts "P" with about 50 ms of digital silence; we start with
    // the sound itself, and the first word is at the first sample.
    Rig rig;
    const QString text = QStringLiteral("Prova numero uno.");
    std::uint32_t stream = 0;
    QCOMPARE(rig.engine->speak(text, &stream), S_OK);
    QVERIFY(rig.playUntilEnd(stream));
    QVERIFY(!rig.sink->heard.empty());
    QVERIFY(rig.sink->heard.front() != 0);
    for (const auto& h : rig.events()) {
        if (h.event.kind == EngineEvent::Word) {
            QCOMPARE(text.mid(h.event.character, h.event.length), QStringLiteral("Prova"));
            // The position is in bytes, so the limit is 50 samples: the word must sit practically
            // at the start of the sound that was kept.
            QVERIFY2(h.event.position / 2 < 50, qPrintable(QString::number(h.event.position)));
            break;
        }
    }
}

void TestEngine::pauseHoldsSoundAndEventsAndLosesNothing() {
    const QString text =
        QStringLiteral("This sentence is read, paused in the middle, and resumed.");
    std::vector<std::int16_t> straight;
    QStringList straightWords;
    {
        // The block ends this first Rig, and its engine with it, before the paused reading starts;
        // its sound and words stay behind as the reference.
        Rig rig;
        std::uint32_t s = 0;
        rig.engine->speak(text, &s);
        QVERIFY(rig.playUntilEnd(s));
        straight = rig.sink->heard;
        straightWords = rig.words(text, s);
    }
    Rig rig;
    std::uint32_t s = 0;
    rig.engine->speak(text, &s);
    QVERIFY(rig.playUntil([&] { return rig.count(EngineEvent::Word) >= 2; }));
    rig.sink->advance(37);  // mid-word
    rig.engine->pause();
    const auto before = rig.events().size();
    const auto heardBefore = rig.sink->heard.size();
    // A paused advance() plays nothing but still pumps the engine, so this gives it fifty chances
    // to let an event out during the pause.
    for (int i = 0; i < 50; ++i)
        QCOMPARE(rig.sink->advance(1000), size_t(0));
    QCOMPARE(rig.events().size(), before);
    QCOMPARE(rig.sink->heard.size(), heardBefore);
    rig.engine->resume();
    QVERIFY(rig.playUntilEnd(s));
    // Same number of samples as without a pause (synthesis differs a few
    // samples between runs in one process, so compare lengths loosely and
    // the words exactly).
    QVERIFY(std::abs(static_cast<long>(rig.sink->heard.size()) -
                     static_cast<long>(straight.size())) < 100);
    QCOMPARE(rig.words(text, s), straightWords);
    QVERIFY(straightWords.size() >= 9);
}

void TestEngine::skipRestEndsStreamAndStartsNext() {
    Rig rig;
    std::uint32_t first = 0, second = 0;
    const QString a =
        QStringLiteral("A long first text. It has several sentences. Nobody hears the end of it.");
    const QString b = QStringLiteral("Second text.");
    rig.engine->speak(a, &first);
    rig.engine->speak(b, &second);
    QVERIFY(rig.playUntil([&] { return rig.count(EngineEvent::Word, first) >= 2; }));
    QCOMPARE(rig.engine->skipSentences(kSkipRest), S_OK);
    // There is no advance() between the skip and this check, so the end event must be sent from
    // within skipSentences().
    QCOMPARE(rig.count(EngineEvent::EndStream, first), 1);  // at once, not when the sound would end
    QVERIFY(rig.sink->flushes >= 1);
    // Taken right after the skip and compared once the second text has ended: a word of the first
    // that was still waiting for its sample must not come out later.
    const auto wordsOfFirst = rig.count(EngineEvent::Word, first);
    QVERIFY(rig.playUntilEnd(second));
    QCOMPARE(rig.count(EngineEvent::Word, first), wordsOfFirst);
    QCOMPARE(rig.words(b, second), (QStringList{"Second", "text"}));
    // Order: first ends before second starts.
    int endFirst = -1, startSecond = -1, i = 0;
    for (const auto& h : rig.events()) {
        if (h.event.kind == EngineEvent::EndStream && h.event.stream == first)
            endFirst = i;
        if (h.event.kind == EngineEvent::StartStream && h.event.stream == second)
            startSecond = i;
        ++i;
    }
    QVERIFY(endFirst >= 0 && startSecond > endFirst);
}

void TestEngine::partialSkipIsRefusedAndDropsNothing() {
    // Only the whole rest of a text is ever dropped; a count of sentences is
    // refused, and the text is read on as if nothing was asked.
    Rig rig;
    std::uint32_t s = 0;
    const QString text = QStringLiteral("One. Two. Three. Four.");
    rig.engine->speak(text, &s);
    QVERIFY(rig.playUntil([&] { return rig.count(EngineEvent::Word, s) >= 1; }, 50));
    // The last value lies just under kSkipRest, which shows that only the exact constant asks for
    // the rest to be dropped; a very large count is refused like a small one.
    for (std::int32_t count : {0, 1, 2, kSkipRest - 1})
        QCOMPARE(rig.engine->skipSentences(count), E_NOTIMPL);
    QCOMPARE(rig.engine->skipSentences(-1), E_INVALIDARG);
    // A flush would throw away sound already written to the sink, so a count of zero shows that
    // the refused calls left the buffer alone.
    QCOMPARE(rig.sink->flushes, 0);
    QVERIFY(rig.playUntilEnd(s));
    QCOMPARE(rig.words(text, s), (QStringList{"One", "Two", "Three", "Four"}));
    QCOMPARE(rig.count(EngineEvent::EndStream, s), 1);
}

void TestEngine::volumeChangeIsHeardWithinTheBuffer() {
    Rig rig;
    std::uint32_t s = 0;
    rig.engine->speak(
        QStringLiteral("Loud at first, then nothing at all for the rest of this text."), &s);
    QVERIFY(rig.playUntil([&] { return rig.sink->heard.size() > 8000; }, 200));
    const std::size_t changedAt = rig.sink->heard.size();
    rig.engine->setVolume(0);
    QVERIFY(rig.playUntilEnd(s));
    const auto& h = rig.sink->heard;
    // Makes sure that at least 1000 samples are left for the silence check below, which would
    // otherwise pass without looking at anything.
    QVERIFY(h.size() > changedAt + ManualSink::kBuffer + 1000);
    bool loudBefore = false;
    for (std::size_t i = 0; i < changedAt; ++i)
        loudBefore |= std::abs(h[i]) > 1000;
    QVERIFY(loudBefore);
    // Up to kBuffer samples may already have been written at the old volume when the change came,
    // and they are still played. Past them each sample must be exactly zero, not just quiet.
    for (std::size_t i = changedAt + ManualSink::kBuffer; i < h.size(); ++i) {
        if (h[i] != 0)
            QFAIL(
                qPrintable(QStringLiteral("sound %1 samples after the change").arg(i - changedAt)));
    }
}

void TestEngine::rateChangesDuration() {
    const QString text = QStringLiteral("The same words, read at two rates.");
    // The results are gathered here because QVERIFY returns without a value on failure and so
    // cannot be used in a lambda that returns the length.
    bool allEnded = true;
    auto duration = [&](int wpm) {
        Rig rig;
        rig.engine->setWordsPerMinute(wpm);
        std::uint32_t s = 0;
        allEnded &= rig.engine->speak(text, &s) == S_OK;
        // A reading cut short would look faster than it is.
        allEnded &= rig.playUntilEnd(s, 2000);
        // Duration is the number of samples heard, not elapsed time, so the speed of the machine
        // and the larger step do not affect it.
        return rig.sink->heard.size();
    };
    const auto normal = duration(175);
    const auto fast = duration(450);
    const auto slow = duration(80);
    QVERIFY2(allEnded, "a reading did not play to its end");
    // 450 against 175 words a minute is about 2.6 times as fast, and the test asks for less than
    // half the samples. For 80 it asks for more than one and a half times as many, where the bare
    // ratio is about 2.2.
    QVERIFY2(fast * 2 < normal, qPrintable(QStringLiteral("%1 vs %2").arg(fast).arg(normal)));
    QVERIFY2(slow > normal * 3 / 2, qPrintable(QStringLiteral("%1 vs %2").arg(slow).arg(normal)));
}

void TestEngine::noSoundServerFailsSpeak() {
    Rig rig;
    rig.sink->refuse = true;
    std::uint32_t s = 0;
    QCOMPARE(rig.engine->speak(QStringLiteral("nobody hears this"), &s), VOXA_E_NO_SOUND_SERVER);
    QVERIFY(!ResultText(VOXA_E_NO_SOUND_SERVER).isEmpty());
    QCOMPARE(rig.engine->lastErrorDetail(), QStringLiteral("Connection refused"));
    // Back again: the next call connects and speaks.
    rig.sink->refuse = false;
    QCOMPARE(rig.engine->speak(QStringLiteral("now it does"), &s), S_OK);
    QVERIFY(rig.playUntilEnd(s));
    // One refused attempt and one that worked. The engine therefore connects when it is asked to
    // speak, not when it is made, and does not connect again while the text plays.
    QCOMPARE(rig.sink->connects, 2);
}

void TestEngine::serverLossEndsEveryQueuedStream() {
    Rig rig;
    std::uint32_t a = 0, b = 0, c = 0;
    rig.engine->speak(QStringLiteral("First text that is cut short by the server going away."), &a);
    rig.engine->speak(QStringLiteral("Second."), &b);
    rig.engine->speak(QStringLiteral("Third."), &c);
    QVERIFY(rig.playUntil([&] { return rig.count(EngineEvent::Word, a) >= 1; }));
    rig.sink->fail();
    // The ends are expected as soon as fail() returns, also for the two texts that had not
    // started. Whoever waits for a queued stream is released, but must cope with an EndStream that
    // had no StartStream before it.
    for (std::uint32_t s : {a, b, c})
        QCOMPARE(rig.count(EngineEvent::EndStream, s), 1);
    QCOMPARE(rig.count(EngineEvent::StartStream, b), 0);
    // Nothing more comes of them.
    const auto n = rig.events().size();
    for (int i = 0; i < 20; ++i)
        rig.sink->advance(1000);
    QThread::msleep(50);
    QCOMPARE(rig.events().size(), n);
}

void TestEngine::synthesisStaysCloseToPlayback() {
    Rig rig;
    QString longText;
    for (int i = 0; i < 400; ++i)
        longText += QStringLiteral("This is sentence number %1 of a long text. ").arg(i);
    std::uint32_t s = 0;
    rig.engine->speak(longText, &s);
    // Nothing is played: synthesis must stop at its lead and wait.
    QThread::msleep(500);
    // The sink takes at most its 50 ms buffer; what is synthesized beyond that waits inside the
    // engine and is measured by the next check.
    QVERIFY(rig.sink->buffered() <= ManualSink::kBuffer);
    QVERIFY2(
        rig.engine->bufferedSamples() <= EspeakEngine::kLeadSamples + AudioSink::kSampleRate / 5,
        qPrintable(QString::number(rig.engine->bufferedSamples())));
    QCOMPARE(rig.engine->skipSentences(kSkipRest), S_OK);
    QCOMPARE(rig.count(EngineEvent::EndStream, s), 1);
}

void TestEngine::secondEngineStartsWhileTheFirstWaits() {
    // The first engine's synthesis waits for playback that never comes; a
    // second engine (made on the thread that asks for it) must not wait for it.
    Rig first;
    QString longText;
    for (int i = 0; i < 50; ++i)
        longText += QStringLiteral("Sentence %1 of a text nobody plays. ").arg(i);
    std::uint32_t s = 0;
    QCOMPARE(first.engine->speak(longText, &s), S_OK);
    // Waits until the first engine holds sound, so that its synthesis is really under way when the
    // second engine is made.
    QTRY_VERIFY(first.engine->bufferedSamples() > 0);
    std::atomic<bool> made{false};
    std::unique_ptr<EspeakEngine> second;
    std::thread maker([&] {
        second = std::make_unique<EspeakEngine>(std::make_unique<ManualSink>());
        made = true;
    });
    // The result is kept and checked only after the join. A QVERIFY here would return on failure
    // with the thread still joinable, and destroying such a thread ends the whole program.
    const bool inTime = QTest::qWaitFor([&] { return made.load(); }, 20000);
    // Let the first text go so the maker can finish either way.
    first.engine->skipSentences(kSkipRest);
    // After the join, the second engine can be read here without a lock, as the thread that made
    // it has finished.
    maker.join();
    QVERIFY2(inTime, "the second engine waited for the first one's text");
    QCOMPARE(second->voices().size(), first.engine->voices().size());
}

void TestEngine::voiceOrder_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("expected");  // descriptions, in order
    const QStringList rest{"Brazil (pt-br)", "English (America) (en-us)",
                           "English (Great Britain) (en-gb)", "Portuguese (pt)"};
    QTest::newRow("italian") << "it_IT.UTF-8" << (QStringList{"Italian (it)"} + rest);
    // The regional voice wins for pt_BR, and plain Portuguese gets no second place for sharing the
    // language: it goes to its alphabetical position, here the last.
    QTest::newRow("region wins") << "pt_BR.UTF-8"
                                 << QStringList{"Brazil (pt-br)", "English (America) (en-us)",
                                                "English (Great Britain) (en-gb)", "Italian (it)",
                                                "Portuguese (pt)"};
    QTest::newRow("language without region")
        << "pt"
        << QStringList{"Portuguese (pt)", "Brazil (pt-br)", "English (America) (en-us)",
                       "English (Great Britain) (en-gb)", "Italian (it)"};
    // The British voice leads although "English (America)" comes before it in the alphabet, so the
    // fallback is a choice of its own and not a result of the sorting.
    QTest::newRow("C falls back to English")
        << "C"
        << QStringList{"English (Great Britain) (en-gb)", "Brazil (pt-br)",
                       "English (America) (en-us)", "Italian (it)", "Portuguese (pt)"};
    QTest::newRow("no voice for it")
        << "fi_FI.UTF-8"
        << QStringList{"English (Great Britain) (en-gb)", "Brazil (pt-br)",
                       "English (America) (en-us)", "Italian (it)", "Portuguese (pt)"};
}

void TestEngine::voiceOrder() {
    QFETCH(QString, locale);
    QFETCH(QStringList, expected);
    // The input order matches none of the expected ones, so a call that leaves the list as it is
    // fails in each row.
    std::vector<VoiceInfo> v{{"Portuguese", "pt", ""},
                             {"English (Great Britain)", "en-gb", ""},
                             {"Italian", "it", ""},
                             {"Brazil", "pt-br", ""},
                             {"English (America)", "en-us", ""}};
    Synthesizer::orderVoices(v, locale);
    QStringList got;
    for (const auto& x : v)
        got << x.description();
    QCOMPARE(got, expected);
}

void TestEngine::realVoicesAreOnePerLanguage() {
    Rig rig;
    const auto& voices = rig.engine->voices();
    QVERIFY(voices.size() > 50);
    QSet<QString> languages;
    for (const auto& v : voices) {
        // A repeated language code would give two entries for one language; the message names the
        // code that came twice.
        QVERIFY2(!languages.contains(v.language), qPrintable(v.language));
        languages.insert(v.language);
    }
    // LC_ALL=C in the tests: English first.
    QVERIFY(voices.front().language.startsWith(QStringLiteral("en")));
    bool italian = false;
    for (const auto& v : voices)
        italian |= v.description() == QStringLiteral("Italian (it)");
    QVERIFY(italian);
}

// No display is needed, but the application object is: the waits in these tests process its
// events.
QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
