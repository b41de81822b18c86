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
#include "SpeechBackend.h"
#include "SpeechSynthesizer.h"
#include "TextPositions.h"

// Owns libespeak-ng, which is process-global: every call into it is made on
// this one thread. Texts are synthesised one after the other, in the order
// they were submitted; the output goes to an Output that may hold the thread
// back (to stay only a little ahead of playback) or stop a text early.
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
    static int callback(short* wav, int count, espeak_EVENT* events);

    Output* output_;
    std::vector<VoiceInfo> voices_;
    std::atomic<int> wpm_{175};
    int appliedWpm_ = 175;
    int appliedVoice_ = -1;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool preparing_ = false;
    std::thread thread_;

    // Valid on the synthesis thread during one espeak_Synth call.
    std::uint32_t currentJob_ = 0;
    std::vector<Mark> marks_;
    std::unique_ptr<TextPositions> positions_;  // the text's, code points to units
    bool leadingSilence_ = true;                // no sample but 0 yet in this text
    std::uint64_t trimmed_ = 0;                 // samples of it left out
};
