// SPDX-License-Identifier: GPL-3.0-or-later
// The voice component over a scripted engine: argument checks, event mask,
// connection, and the two failure boxes with their exact texts.
#include <QtTest>

#include "ScriptedBoxes.h"
#include "ScriptedEngine.h"
#include "SpVoice.h"

// Drives a TSpVoice over a ScriptedEngine handed in through a factory callable, so a test can
// count the engines made and read back what reached them. Events take the opposite path: the
// engine's send goes to the voice's listener and comes out as Qt signals once the event loop runs.
// The box tests leave the voice out and call HrCheck and ReportMissingInterface directly, with
// ScriptedBoxes giving the prepared answers and keeping the texts asked. Each test builds its own
// objects, so their order does not matter.
class TestVoice : public QObject {
    Q_OBJECT
private slots:
    void connectsOnFirstUse();
    void connectFailureRaisesReadableError();
    void rangesAreCheckedAndChangeNothing();
    void rateMapping();
    void skipTakesOnlySentences();
    void eventsArriveThroughTheLoopAndFollowTheMask();
    void disconnectLeavesTheEngineAndItsEvents();
    void voicesAndTokens();
    void readingOptionsReachEveryEngine();
    void hrcheckBoxTexts_data();
    void hrcheckBoxTexts();
    void yesRaisesWithReportAndCode();
    void assertBox();
};

namespace {
// The order of the two voices matters: voicesAndTokens expects Italian at index 0 and English at
// 1. The shared pointer lets a test go on looking at the engine after the voice has dropped it.
std::shared_ptr<ScriptedEngine> makeEngine() {
    auto e = std::make_shared<ScriptedEngine>();
    e->voiceList = {{"Italian", "it", "roa/it"}, {"English (Great Britain)", "en-gb", "gmw/en"}};
    return e;
}
}  // namespace

void TestVoice::connectsOnFirstUse() {
    // The factory hands out the same engine each time, so a second connection would show only in
    // this count.
    int made = 0;
    auto engine = makeEngine();
    TSpVoice a([&] {
        ++made;
        return engine;
    });
    // The two properties the main window sets are kept, and change nothing.
    a.AutoConnect = false;
    a.ConnectKind = TSpVoice::ckRunningOrNew;
    QVERIFY(!a.Connected());
    // Building the voice, setting its properties and asking Connected() must not start an engine;
    // the first Speak does.
    QCOMPARE(made, 0);
    std::int32_t n = 0;
    QCOMPARE(a.Speak(QStringLiteral("ciao"), SVSFlagsAsync, &n), S_OK);
    QVERIFY(a.Connected());
    QVERIFY(engine->listener);
    // Connecting while connected must do nothing: the count below is still 1 after this call and a
    // second Speak.
    a.Connect();
    QCOMPARE(a.Speak(QStringLiteral("ancora"), SVSFlagsAsync, &n), S_OK);
    QCOMPARE(made, 1);
    QCOMPARE(engine->spoken, (QStringList{"ciao", "ancora"}));
}

void TestVoice::connectFailureRaisesReadableError() {
    // The return type is spelled out because a body that only throws would be deduced as returning
    // void.
    TSpVoice v([]() -> std::shared_ptr<SpeechBackend> {
        throw EEngineError("The speech engine could not start: espeak-ng found no voice data",
                           VOXA_E_ENGINE_UNAVAILABLE);
    });
    SpeechObjectTokens tokens;
    try {
        // No Connect comes first: asking for the voices connects by itself, and the factory's
        // exception must pass through to the caller instead of becoming a result code.
        v.GetVoices(QString(), QString(), &tokens);
        QFAIL("no error raised");
    } catch (const EEngineError& e) {
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("no voice data")));
    }
    QVERIFY(!v.Connected());
}

void TestVoice::rangesAreCheckedAndChangeNothing() {
    auto engine = makeEngine();
    TSpVoice v([&] { return engine; });
    std::int32_t value = -1;
    QCOMPARE(v.get_Volume(&value), S_OK);
    QCOMPARE(value, 100);
    QCOMPARE(v.get_Rate(&value), S_OK);
    QCOMPARE(value, 0);
    // The range is 0 to 100 with both ends allowed, so -1 and 101 are the nearest values outside
    // it.
    for (int bad : {-1, 101, 1000})
        QCOMPARE(v.put_Volume(bad), E_INVALIDARG);
    for (int bad : {-11, 11})
        QCOMPARE(v.put_Rate(bad), E_INVALIDARG);
    // Refused values must stop at the voice; the engine has been told nothing so far.
    QVERIFY(engine->calls.isEmpty());
    QCOMPARE(v.put_Volume(0), S_OK);
    QCOMPARE(v.put_Rate(-10), S_OK);
    QCOMPARE(v.get_Volume(&value), S_OK);
    QCOMPARE(value, 0);
    QCOMPARE(v.get_Rate(&value), S_OK);
    QCOMPARE(value, -10);
    // Volume goes through as it is, while rate -10 arrives as 80 words a minute. The list is
    // compared whole, so any further call made on connecting or by the getters would fail here.
    QCOMPARE(engine->calls, (QStringList{"volume 0", "wpm 80"}));
    QCOMPARE(v.Speak(QStringLiteral("x"), 2, nullptr), E_INVALIDARG);
}

void TestVoice::rateMapping() {
    // The three fixed points do not lie on one line: ten steps down take away 95 words a minute,
    // ten steps up add 275.
    QCOMPARE(WordsPerMinuteForRate(0), 175);
    QCOMPARE(WordsPerMinuteForRate(-10), 80);
    QCOMPARE(WordsPerMinuteForRate(10), 450);
    // Each rate is compared with the next, so the loop stops at 9. The strict comparison means
    // that no two neighbouring rates may round to the same speed.
    for (int r = -10; r < 10; ++r)
        QVERIFY(WordsPerMinuteForRate(r) < WordsPerMinuteForRate(r + 1));
}

void TestVoice::skipTakesOnlySentences() {
    auto engine = makeEngine();
    TSpVoice v([&] { return engine; });
    std::int32_t skipped = -1;
    QCOMPARE(v.Skip(QStringLiteral("Word"), 1, &skipped), E_INVALIDARG);
    QCOMPARE(v.Skip(QStringLiteral("Sentence"), -1, &skipped), E_INVALIDARG);
    // The largest 32-bit count must reach the engine whole, neither clamped nor overflowed. The
    // single entry in the list below also shows that the two refused calls never got there.
    QCOMPARE(v.Skip(QStringLiteral("Sentence"), 2147483647, &skipped), S_OK);
    QCOMPARE(skipped, 2147483647);
    QCOMPARE(engine->calls, (QStringList{"skip 2147483647"}));
}

void TestVoice::eventsArriveThroughTheLoopAndFollowTheMask() {
    auto engine = makeEngine();
    TSpVoice v([&] { return engine; });
    // Nothing here speaks, so the voice has to be connected by hand before the engine has a
    // listener to send to.
    v.Connect();
    QStringList got;
    // Connected without a receiver object, these lambdas run in whichever thread emits the signal.
    // An emission on the engine's thread would therefore fill the list before the loop runs.
    connect(&v, &TSpVoice::OnStartStream,
            [&](std::int32_t s, const QVariant&) { got << QStringLiteral("start %1").arg(s); });
    connect(&v, &TSpVoice::OnEndStream,
            [&](std::int32_t s, const QVariant&) { got << QStringLiteral("end %1").arg(s); });
    connect(&v, &TSpVoice::OnWord,
            [&](std::int32_t, const QVariant&, std::int32_t c, std::int32_t l) {
                got << QStringLiteral("word %1 %2").arg(c).arg(l);
            });
    connect(&v, &TSpVoice::OnSentence,
            [&](std::int32_t, const QVariant&, std::int32_t, std::int32_t) { got << "sentence"; });
    // From another thread, as the real engine's clock does.
    std::thread t([&] {
        engine->send(EngineEvent::StartStream, 1);
        engine->send(EngineEvent::Sentence, 1);
        engine->send(EngineEvent::Word, 1, 3, 4);
        engine->send(EngineEvent::EndStream, 1);
    });
    // Joining first makes sure that all four events have been sent, so an empty list means they
    // are waiting, not that they are still to come.
    t.join();
    QVERIFY(got.isEmpty());  // nothing is called from the engine's thread
    QTRY_COMPARE(got, (QStringList{"start 1", "sentence", "word 3 4", "end 1"}));

    got.clear();
    // With only word boundaries asked for, the start and end of stream 2 must be dropped.
    QCOMPARE(v.put_EventInterests(SVEWordBoundary), S_OK);
    engine->send(EngineEvent::StartStream, 2);
    engine->send(EngineEvent::Word, 2, 0, 1);
    engine->send(EngineEvent::EndStream, 2);
    // Events arrive in order: once this last word is in, the others were
    // either delivered or dropped.
    engine->send(EngineEvent::Word, 3, 5, 2);
    QTRY_COMPARE(got, (QStringList{"word 0 1", "word 5 2"}));
}

void TestVoice::disconnectLeavesTheEngineAndItsEvents() {
    std::vector<std::shared_ptr<ScriptedEngine>> made;
    TSpVoice v([&] {
        made.push_back(makeEngine());
        return made.back();
    });
    QStringList got;
    connect(&v, &TSpVoice::OnStartStream,
            [&](std::int32_t s, const QVariant&) { got << QStringLiteral("start %1").arg(s); });
    v.Connect();
    // A copy of the pointer, not a reference into the vector, which may move its elements when the
    // next engine is added.
    const auto first = made.back();
    // Sent before the voice lets the engine go, delivered after: dropped.
    first->send(EngineEvent::StartStream, 1);
    v.Disconnect();
    QVERIFY(!v.Connected());
    QVERIFY(!first->listener);
    // Connected again, the voice takes a new engine and only its events.
    std::int32_t n = 0;
    // Speak connects again by itself, just as on first use, and so calls the factory a second
    // time.
    QCOMPARE(v.Speak(QStringLiteral("di nuovo"), SVSFlagsAsync, &n), S_OK);
    QCOMPARE(made.size(), std::size_t(2));
    // Stream 7 cannot be mistaken for the first engine's stream 1, whose late delivery would put
    // "start 1" ahead in the list.
    made.back()->send(EngineEvent::StartStream, 7);
    QTRY_COMPARE(got, QStringList{"start 7"});
    // A voice that goes leaves its engine without a listener into it, and
    // what that engine sent just before is never delivered.
    const auto other = makeEngine();
    {
        TSpVoice w([&] { return other; });
        connect(&w, &TSpVoice::OnStartStream,
                [&](std::int32_t s, const QVariant&) { got << QStringLiteral("start %1").arg(s); });
        w.Connect();
        other->send(EngineEvent::StartStream, 8);
    }
    QVERIFY(!other->listener);
    // The list already holds what is expected, so a waiting comparison would pass at once. Running
    // the loop here gives a stray event 8 its chance to show.
    QCoreApplication::processEvents();
    QCOMPARE(got, QStringList{"start 7"});
}

void TestVoice::readingOptionsReachEveryEngine() {
    std::vector<std::shared_ptr<ScriptedEngine>> made;
    TSpVoice v([&] {
        made.push_back(makeEngine());
        return made.back();
    });
    // Set before there is an engine: the first one made is told.
    v.SetReadingOptions(ReadingOptions{false, QStringLiteral("/tmp/a/pronuncia.txt")});
    v.Connect();
    QCOMPARE(made.back()->reading.size(), std::size_t(1));
    QVERIFY(!made.back()->reading.back().autoLanguage);
    QCOMPARE(made.back()->reading.back().pronunciationFile, QStringLiteral("/tmp/a/pronuncia.txt"));
    // Changed while connected: the engine is told at once.
    v.SetReadingOptions(ReadingOptions{true, QStringLiteral("/tmp/b/pronuncia.txt")});
    QCOMPARE(made.back()->reading.size(), std::size_t(2));
    QVERIFY(made.back()->reading.back().autoLanguage);
    // An engine made again after a disconnect gets the latest.
    v.Disconnect();
    v.Connect();
    QCOMPARE(made.size(), std::size_t(2));
    // One entry only: the new engine is given the current options, not the earlier ones as well.
    QCOMPARE(made.back()->reading.size(), std::size_t(1));
    QCOMPARE(made.back()->reading.back().pronunciationFile, QStringLiteral("/tmp/b/pronuncia.txt"));
}

void TestVoice::voicesAndTokens() {
    auto engine = makeEngine();
    TSpVoice v([&] { return engine; });
    SpeechObjectTokens tokens;
    QCOMPARE(v.GetVoices(QString(), QString(), &tokens), S_OK);
    std::int32_t count = 0;
    QCOMPARE(tokens->get_Count(&count), S_OK);
    QCOMPARE(count, 2);
    SpeechObjectToken token;
    // Indexes start at zero, so with two voices 2 is the first one past the end.
    QCOMPARE(tokens->Item(2, &token), E_INVALIDARG);
    QCOMPARE(tokens->Item(-1, &token), E_INVALIDARG);
    QCOMPARE(tokens->Item(0, &token), S_OK);
    QString d;
    QCOMPARE(token->GetDescription(1033, &d), S_OK);
    QCOMPARE(d, QStringLiteral("Italian (it)"));
    QCOMPARE(tokens->Item(1, &token), S_OK);
    // The token must lead back to its place in the engine's list: item 1 selects voice 1.
    QCOMPARE(v.putref_Voice(token), S_OK);
    QCOMPARE(engine->voice, 1);
    QCOMPARE(v.putref_Voice(nullptr), E_POINTER);
}

void TestVoice::hrcheckBoxTexts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    const QString press =
        QStringLiteral("\nPress [Y]es to terminate, [N]o to continue and [C]ancel to Debug");
    // The %1 stays open in both rows; hrcheckBoxTexts fills in the line number.
    QTest::newRow("with system text")
        << int(E_INVALIDARG)
        << QStringLiteral(
               "HRCHECK: |'SpVoice1->Skip(\"Sentence\", 2147483647)': The parameter is incorrect. "
               "@ tst_voice.cpp/%1") +
               press;
    // Without a system text the expression stands in parentheses instead of quotes, and the code
    // is shown twice: in hex and as the signed 32-bit number, 0x80041234 - 2^32 = -2147216844.
    QTest::newRow("no system text") << int(MakeCode(0x80041234u))
                                    << QStringLiteral(
                                           "HRCHECK: |(SpVoice1->Skip(\"Sentence\", 2147483647)) "
                                           "Error: 80041234 (-2147216844) @ tst_voice.cpp/%1") +
                                           press;
}

void TestVoice::hrcheckBoxTexts() {
    QFETCH(int, code);
    QFETCH(QString, expected);
    ScriptedBoxes boxes;
    boxes.answers = {MessageBoxes::Answer::No};
    const int line = 42;
    // The path holds several slashes so that only a cut at the last one gives tst_voice.cpp.
    const HRESULT hr = HrCheck(boxes, code, "SpVoice1->Skip(\"Sentence\", 2147483647)",
                               "speech/Reader.cpp/../tst_voice.cpp", line);
    QCOMPARE(hr, code);
    QCOMPARE(boxes.asked, QStringList{expected.arg(line)});
    // A success shows nothing.
    HrCheck(boxes, S_OK, "x", __FILE__, __LINE__);
    // S_FALSE is not zero but still a success, so a check for anything other than S_OK would
    // wrongly open a box.
    HrCheck(boxes, S_FALSE, "x", __FILE__, __LINE__);
    QCOMPARE(boxes.asked.size(), 1);
}

void TestVoice::yesRaisesWithReportAndCode() {
    ScriptedBoxes boxes;
    boxes.answers = {MessageBoxes::Answer::Yes, MessageBoxes::Answer::Cancel};
    try {
        HrCheck(boxes, VOXA_E_NO_SOUND_SERVER, "SpVoice1->Speak(...)", "a/b.cpp", 7);
        QFAIL("Yes did not raise");
    } catch (const EEngineError& e) {
        QCOMPARE(e.code(), VOXA_E_NO_SOUND_SERVER);
        // The exception carries the box's report without the "HRCHECK: |" in front and the line
        // about the keys behind, so it begins with the expression and ends with file and line.
        QVERIFY(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("'SpVoice1->Speak(...)': The sound server refused")));
        QVERIFY(QString::fromUtf8(e.what()).endsWith(QStringLiteral("@ b.cpp/7")));
    }
    // Cancel carries on like No.
    QCOMPARE(HrCheck(boxes, E_FAIL, "c", "c.cpp", 1), E_FAIL);
}

void TestVoice::assertBox() {
    ScriptedBoxes boxes;
    // Used in order: No lets the first call return, Yes makes the second one raise.
    boxes.answers = {MessageBoxes::Answer::No, MessageBoxes::Answer::Yes};
    ReportMissingInterface(boxes, "intf != 0", "x/Unit1.cpp", 12);
    QCOMPARE(boxes.asked.front(),
             QStringLiteral("_ASSERTE: |intf != 0 @ Unit1.cpp/12\nPress [Y]es to terminate, [N]o "
                            "to continue and [C]ancel to Debug"));
    try {
        ReportMissingInterface(boxes, "intf != 0", "x/Unit1.cpp", 12);
        QFAIL("Yes did not raise");
    } catch (const EEngineError& e) {
        // Unlike HrCheck, the exception has its own wording, with "failed -" where the box has
        // "@". No result code is passed in, so it carries E_FAIL.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("intf != 0 failed - Unit1.cpp/12"));
        QCOMPARE(e.code(), E_FAIL);
    }
}

QTEST_GUILESS_MAIN(TestVoice)
#include "tst_voice.moc"
