// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "SpeechResult.h"

// What the voice component needs of a speech engine. The real one speaks with
// espeak-ng through the sound server; tests plug in a scripted one.

struct VoiceInfo {
    QString name;      // engine's own name, e.g. "Italian"
    QString language;  // e.g. "it", "en-gb"
    QString identifier;
    QString engine = {};  // empty for espeak-ng's, whose descriptions stay as they were
    QString description() const {
        if (engine.isEmpty())
            return name + QStringLiteral(" (") + language + QLatin1Char(')');
        return name + QStringLiteral(" (") + language + QStringLiteral(", ") + engine +
               QLatin1Char(')');
    }
};

struct EngineEvent {
    enum Kind { StartStream = 1, EndStream = 2, Word = 5, Sentence = 7 };
    Kind kind;
    std::uint32_t stream;    // stream number, from 1
    std::int64_t position;   // audio position in the stream, in bytes of 16-bit mono
    std::int32_t character;  // UTF-16 units from 0 in the spoken text (Word, Sentence)
    std::int32_t length;     // UTF-16 units (Word, Sentence)
    std::uint64_t due = 0;   // sink timeline sample it was due at (diagnostics, benchmarks)
};

// Called on whatever thread the engine keeps time on; the voice component
// moves events to the UI thread.
using EventListener = std::function<void(const EngineEvent&)>;

// How a text is turned into speech beyond the voice, rate and volume.
struct ReadingOptions {
    // Each paragraph whose language is guessed with confidence is read by a
    // voice of that language.
    bool autoLanguage = true;
    // The user's pronunciations ("written = spoken" lines); empty: none.
    QString pronunciationFile;
};

// The sentence count of the one skip the program makes: all that is left.
constexpr std::int32_t kSkipRest = 0x7FFFFFFF;

class SpeechBackend {
public:
    virtual ~SpeechBackend() = default;

    virtual const std::vector<VoiceInfo>& voices() const = 0;
    // Queues a text; never waits for synthesis or sound.
    virtual HRESULT speak(const QString& text, std::uint32_t* streamNumber) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // With kSkipRest, drops the rest of the stream being heard, which ends at
    // once. The engine skips no part of a text and reads on: any other count
    // is E_NOTIMPL, a negative one E_INVALIDARG.
    virtual HRESULT skipSentences(std::int32_t count) = 0;
    virtual void setVolume(int percent) = 0;      // 0..100
    virtual void setWordsPerMinute(int wpm) = 0;  // used from the next sentence
    virtual void setVoice(int index) = 0;         // index into voices(); next stream on
    virtual void setListener(EventListener listener) = 0;
    // Gets ready for the first text (reaches for the sound server) without
    // waiting for anything; an engine with nothing to get ready does nothing.
    virtual void prepare() {}
    // From the next text on; an engine that reads texts as they stand ignores it.
    virtual void setReadingOptions(const ReadingOptions& /*options*/) {}
};

using SpeechBackendFactory = std::function<std::shared_ptr<SpeechBackend>()>;
