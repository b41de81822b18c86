// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <espeak-ng/speak_lib.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioSink.h"
#include "PronunciationFile.h"
#include "SpeechBackend.h"
#include "SpeechSynthesizer.h"
#include "SpokenText.h"
#include "TextPositions.h"

// Owns libespeak-ng, which is process-global: every call into it is made on
// this one thread. Texts are synthesised one after the other, in the order
// they were submitted; the output goes to an Output that may hold the thread
// back (to stay only a little ahead of playback) or stop a text early.
// Each text is given to the library as SpokenText cuts it, piece by piece
// as synthesis goes on: what is said in place of what is shown, each piece
// with its paragraph's voice; every mark is told in the shown text's units.
class Synthesizer final : public SpeechSynthesizer {
public:
    // Starts the thread and the library; throws EEngineError when espeak-ng
    // cannot start (no voice data, for one).
    explicit Synthesizer(Output* output);
    ~Synthesizer() override;
    Synthesizer(const Synthesizer&) = delete;
    Synthesizer& operator=(const Synthesizer&) = delete;

    // Voices that load, one per language, the user's language first.
    const std::vector<VoiceInfo>& voices() const override { return voices_; }

    void submit(std::uint32_t job, const QString& text, int voiceIndex) override;
    // Makes the library's output ready on the synthesis thread, ahead of the
    // first text, which otherwise pays for it. Returns at once.
    void prepare() override;
    void setWordsPerMinute(int wpm) override { wpm_.store(wpm); }
    // From the next text on; any thread.
    void setReadingOptions(const ReadingOptions& options) override;

    // Starts the library and reads its voice list on a thread of its own, so
    // that the first engine made finds them ready. Returns at once.
    static void ListVoicesEarly();

    // The order rule for the voice list, on its own so it can be tested.
    static void orderVoices(std::vector<VoiceInfo>& voices, const QString& localeName);

private:
    struct Job {
        std::uint32_t id;
        QString text;
        int voice;
    };

    void run(std::promise<QString>* started);
    // Starts the library and sets its callback, once per process; the error
    // when it cannot start, else empty.
    static QString ensureStarted();
    static QString startLibrary();
    // Once per process, under gLibrary.
    static void makeOutput();
    void synthesise(const Job& job);
    // The voice for a guessed language ("en"), -1 when there is none.
    int voiceForLanguage(const QString& language) const;
    void applyVoice(int index);
    static int callback(short* wav, int count, espeak_EVENT* events);

    Output* output_;
    std::vector<VoiceInfo> voices_;
    std::atomic<int> wpm_{175};
    int appliedWpm_ = 175;
    int appliedVoice_ = -1;
    std::atomic<bool> autoLanguage_{true};
    PronunciationFile pronunciations_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool preparing_ = false;
    std::thread thread_;

    // Valid on the synthesis thread during one espeak_Synth call.
    std::uint32_t currentJob_ = 0;
    std::vector<Mark> marks_;
    const SpokenPiece* piece_ = nullptr;
    std::unique_ptr<TextPositions> piecePositions_;
    std::uint64_t pieceBase_ = 0;     // raw samples of the text's earlier pieces
    std::uint64_t pieceSamples_ = 0;  // raw samples of this piece so far
    bool stopped_ = false;            // the output asked for no more of this text
    bool leadingSilence_ = true;      // no sample but 0 yet in this text
    std::uint64_t trimmed_ = 0;       // samples of it left out
};
