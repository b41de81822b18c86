// SPDX-License-Identifier: GPL-3.0-or-later
// Each kind of voice side by side, on the real sound server (run it on the
// test desktop: scripts/bench). Prints; asserts nothing. For espeak-ng's
// Italian and US English voices and every Festival voice installed:
//   - CPU time of the process per second of speech read
//   - a word event on the UI thread minus the moment the clock reached it
//     (median and 95th percentile)
//   - for the English voices, the words pocketsphinx gets wrong on ten
//     Harvard sentences, the sound taken as the engine makes it
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "EspeakEngine.h"
#include "Factory.h"
#include "PassThroughSink.h"
#include "Proc.h"
#include "Synthesizer.h"

namespace {

// Has one engine read a set text with each chosen voice in turn and prints a table row for each.
// The engine's events are queued to the main thread, where word events add to the lags and stream
// ends are counted. The main thread runs its event loop until that count moves, so a reading must
// be waited for before its figures are taken. Word errors come from a separate synthesizer, whose
// sound is kept in memory and then goes through sox and pocketsphinx.
const char* const kHarvard[] = {
    "The birch canoe slid on the smooth planks.",  "Glue the sheet to the dark blue background.",
    "It's easy to tell the depth of a well.",      "These days a chicken leg is a rare dish.",
    "Rice is often served in round bowls.",        "The juice of lemons makes fine punch.",
    "The box was thrown beside the parked truck.", "The hogs were fed chopped corn and garbage.",
    "Four hours of steady work faced us.",         "A large size in stockings is hard to sell.",
};

QElapsedTimer gClock;
// Milliseconds since main() started gClock, with the fraction kept by counting in nanoseconds.
double nowMs() {
    return static_cast<double>(gClock.nsecsElapsed()) / 1e6;
}

// Sorts its own copy, so the caller's order stays, and picks an element without interpolating. The
// index is cut down to a whole number: 20 values at p = 0.95 give 0.95 * 19 = 18.05, so index 18,
// the second largest. p must lie between 0 and 1; an empty list gives -1.
double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Keeps what a synthesizer makes, for the recogniser.
class Keep final : public SpeechSynthesizer::Output {
public:
    // Joins the chunks into one buffer whatever their job number, so the caller has to clear it
    // between sentences. The marks are of no use to the recogniser.
    bool audio(std::uint32_t, const std::int16_t* s, std::size_t n,
               const std::vector<SpeechSynthesizer::Mark>&) override {
        std::lock_guard<std::mutex> g(mutex);
        pcm.insert(pcm.end(), s, s + n);
        return true;
    }
    void finished(std::uint32_t) override { done = true; }
    std::mutex mutex;
    std::vector<std::int16_t> pcm;
    // Polled by WordErrorRate while it waits, and reset there before each submit; left true, it
    // would end the next sentence's wait at once.
    std::atomic<bool> done{false};
};

// Lower-cases first, so that the pattern need only keep a to z, the apostrophe and the space.
// Anything else, digits and line breaks included, becomes a space, and runs of spaces give no
// empty words: "It's easy." gives "it's" and "easy".
QStringList Words(const QString& text) {
    static const QRegularExpression kNot(QStringLiteral("[^a-z' ]"));
    return text.toLower().replace(kNot, QStringLiteral(" ")).split(' ', Qt::SkipEmptyParts);
}

// The edit distance counted in words, with one row of the table kept at a time. From "the box was"
// to "the fox" it is 2: one word swapped and one dropped.
int Distance(const QStringList& a, const QStringList& b) {
    // Before any word of `a` is used, reaching the first j words of `b` takes j insertions.
    std::vector<int> row(static_cast<std::size_t>(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value one column to the left, which the update of row[j - 1]
        // has already overwritten.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[static_cast<std::size_t>(j)];
            // The cheapest of dropping a word of `a`, adding a word of `b`, and matching or
            // swapping the two words; a match costs nothing.
            row[static_cast<std::size_t>(j)] =
                std::min({up + 1, row[static_cast<std::size_t>(j - 1)] + 1,
                          diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row.back();
}

// The share of words pocketsphinx gets wrong on the ten sentences, or -1.
double WordErrorRate(int voice, const QString& dir) {
    // Declared before the synthesizer that is given its address, so that it is destroyed after it.
    Keep keep;
    std::unique_ptr<SpeechSynthesizer> synth = AllVoices(&keep);
    std::uint32_t job = 1;
    int wrong = 0, total = 0;
    for (const char* sentence : kHarvard) {
        keep.done = false;
        keep.pcm.clear();
        synth->submit(job++, QString::fromLatin1(sentence), voice);
        (void)QTest::qWaitFor([&] { return keep.done.load(); }, 30000);
        // The same two files serve every sentence: opening the raw one for writing empties it, and
        // sox replaces the other.
        const QString raw = dir + QStringLiteral("/s.raw");
        const QString wav = dir + QStringLiteral("/s.wav");
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly))
            return -1;
        // Two bytes a sample. A raw file has no header, so the sox arguments below must state the
        // same format: signed, 16 bits, one channel, 22050 Hz.
        f.write(reinterpret_cast<const char*>(keep.pcm.data()),
                static_cast<qint64>(keep.pcm.size() * 2));
        // Closed before sox starts, so that samples still buffered in QFile have reached the file.
        f.close();
        if (QProcess::execute("sox", {"-q", "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16",
                                      "-c", "1", raw, "-r", "16000", wav}) != 0)
            return -1;
        QProcess ps;
        ps.start("pocketsphinx_continuous", {"-infile", wav, "-logfn", "/dev/null"});
        if (!ps.waitForFinished(60000))
            return -1;
        const QStringList heard = Words(QString::fromUtf8(ps.readAllStandardOutput()));
        const QStringList said = Words(QString::fromLatin1(sentence));
        wrong += Distance(said, heard);
        total += static_cast<int>(said.size());
    }
    // Errors and words are summed over all sentences before dividing, so a long sentence weighs
    // more than a short one. Words heard but never said count too, so the figure can pass 100: 10
    // errors on 8 words is 125.
    return total ? 100.0 * wrong / total : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gClock.start();
    Synthesizer::ListVoicesEarly();
    // The engine is given ownership of the sink; this pointer stays behind to read its played
    // counter, and is good only while the engine keeps the sink.
    PassThroughSink* sink = nullptr;
    auto engine = std::make_shared<EspeakEngine>(
        [&] {
            auto s = std::make_unique<PassThroughSink>();
            sink = s.get();
            return s;
        }(),
        &AllVoices);
    engine->prepare();

    std::mutex mutex;
    std::vector<EngineEvent> events;  // with the clock at arrival in `due`'s place
    std::vector<double> lags;
    // Lives on the main thread, so calls queued to it run there, and only while an event loop or
    // qWaitFor runs.
    QObject receiver;
    std::atomic<int> ended{0};
    std::atomic<double> started{-1};
    // The event is captured by value because the queued call runs after the listener has returned;
    // the rest is captured by reference and must outlive the listener.
    engine->setListener([&](const EngineEvent& e) {
        QMetaObject::invokeMethod(
            &receiver,
            [&, e] {
                if (e.kind == EngineEvent::StartStream)
                    started = nowMs();
                if (e.kind == EngineEvent::EndStream)
                    ++ended;
                if (e.kind != EngineEvent::Word)
                    return;
                // Both positions count samples, and 22.05 samples last a millisecond at 22050 Hz:
                // 24255 played against a `due` of 22050 is 2205 samples late, or 100 ms.
                sink->lock();
                const std::uint64_t played = sink->real.played();
                sink->unlock();
                std::lock_guard<std::mutex> g(mutex);
                lags.push_back((static_cast<double>(played) - static_cast<double>(e.due)) / 22.05);
            },
            Qt::QueuedConnection);
    });
    // Takes the count of ended streams before speaking, so that the end of this reading is what
    // moves it. False when no end came within the timeout.
    auto speakAndWait = [&](const QString& text, int timeoutMs) {
        const int before = ended;
        std::uint32_t n = 0;
        engine->speak(text, &n);
        return QTest::qWaitFor([&] { return ended > before; }, timeoutMs);
    };

    // The voices compared: espeak-ng's Italian and US English, then Festival's.
    std::vector<std::pair<int, QString>> chosen;
    // A voice's place in this list is the number that setVoice() and WordErrorRate() are given, so
    // it is kept beside the description.
    const auto& voices = engine->voices();
    for (std::size_t i = 0; i < voices.size(); ++i) {
        const VoiceInfo& v = voices[i];
        if ((v.engine.isEmpty() && (v.language == "it" || v.language == "en-us")) ||
            !v.engine.isEmpty())
            chosen.emplace_back(static_cast<int>(i), v.description());
    }
    // Warm the stream and each voice up, as a running program has.
    for (const auto& [index, name] : chosen) {
        engine->setVoice(index);
        speakAndWait(QStringLiteral("Pronto."), 20000);
    }

    QTemporaryDir dir;
    std::printf("%-28s %12s %14s %14s %12s %10s\n", "voice", "CPU/s speech", "colour lag 50%",
                "colour lag 95%", "words", "words wrong");
    for (const auto& [index, name] : chosen) {
        engine->setVoice(index);
        const bool italian = voices[static_cast<std::size_t>(index)].language == "it";
        const QString shortText =
            italian ? QStringLiteral("Una frase breve.") : QStringLiteral("A short sentence.");
        // CPU per second of speech, and the colour's lag, on a longer text.
        QString text;
        for (int i = 0; i < 6; ++i)
            text += italian ? QStringLiteral("Questa è una frase di prova, letta per intero. ")
                            : QStringLiteral("This is a test sentence, read all the way. ");
        {
            std::lock_guard<std::mutex> g(mutex);
            // Drops what the warm-up and the voice before left, so that the percentiles are of
            // this voice alone.
            lags.clear();
        }
        // The CPU time and the played samples are both running totals, so each is taken before and
        // after the reading and subtracted.
        const double cpu0 = SumThreads(QStringLiteral("self")).cpuSeconds;
        sink->lock();
        const std::uint64_t played0 = sink->real.played();
        sink->unlock();
        if (!speakAndWait(text, 60000))
            std::printf("(%s: the reading did not end within a minute)\n", qPrintable(name));
        sink->lock();
        const double seconds =
            static_cast<double>(sink->real.played() - played0) / AudioSink::kSampleRate;
        sink->unlock();
        // Taken before WordErrorRate(), whose own synthesis in this process would otherwise be
        // counted.
        const double cpu = SumThreads(QStringLiteral("self")).cpuSeconds - cpu0;
        std::vector<double> lag;
        {
            std::lock_guard<std::mutex> g(mutex);
            lag = lags;
        }
        const bool english = voices[static_cast<std::size_t>(index)].language.startsWith("en");
        const double wer = english ? WordErrorRate(index, dir.path()) : -1;
        // Stays "-" for a voice that is not English and for a recognition that failed, both of
        // which give -1.
        char werText[16] = "-";
        if (wer >= 0)
            std::snprintf(werText, sizeof werText, "%.0f %%", wer);
        // A reading that played nothing shows -1 in the CPU column instead of dividing by zero.
        std::printf("%-28s %12.3f %11.2f ms %11.2f ms %12zu %10s\n", qPrintable(name),
                    seconds > 0 ? cpu / seconds : -1, Percentile(lag, 0.5), Percentile(lag, 0.95),
                    lag.size(), werText);
        // Lets each row appear as soon as its voice is done, even when the output goes to a pipe
        // or a file.
        std::fflush(stdout);
    }
    std::printf(
        "(CPU: the whole process's CPU seconds per second of sound played; colour lag: a\n"
        " word event on this thread minus the clock reaching its sample; words: how many\n"
        " word events that was; words wrong: pocketsphinx en-us on ten Harvard sentences;\n"
        " copy to first sound for each voice: bench_spine voices)\n");
    // The listener refers to locals declared after `engine`, which are destroyed before it; it
    // must be gone by then.
    engine->setListener(nullptr);
    return 0;
}
