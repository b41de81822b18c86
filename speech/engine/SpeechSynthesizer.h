// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "SpeechBackend.h"

// What the engine needs of a voice's synthesis: texts made into sound, in
// the order submitted, with the place of each word in the text. Each one
// keeps its library on a thread of its own; the output may hold that thread
// back (to stay only a little ahead of playback) or stop a text early.
class SpeechSynthesizer {
public:
    struct Mark {
        enum Kind { Word, Sentence };
        Kind kind;
        std::uint64_t sample;  // from the start of the text's sound, at AudioSink::kSampleRate
        // The range of the submitted text it stands for, in UTF-16 units from 0.
        std::int32_t start;
        std::int32_t length;
    };

    class Output {
    public:
        virtual ~Output() = default;
        // Sound and marks for `job`; false stops the rest of that text.
        virtual bool audio(std::uint32_t job, const std::int16_t* samples, std::size_t count,
                           const std::vector<Mark>& marks) = 0;
        virtual void finished(std::uint32_t job) = 0;
    };

    virtual ~SpeechSynthesizer() = default;

    virtual const std::vector<VoiceInfo>& voices() const = 0;
    // `voiceIndex` into voices(). Returns at once.
    virtual void submit(std::uint32_t job, const QString& text, int voiceIndex) = 0;
    // Gets ready for the first text without waiting for it. Returns at once.
    virtual void prepare() = 0;
    virtual void setWordsPerMinute(int wpm) = 0;
    // How texts are read from the next one on; any thread.
    virtual void setReadingOptions(const ReadingOptions& options) = 0;
};
