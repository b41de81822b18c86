// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <vector>

#include "SpeechBackend.h"

// An engine that speaks nothing: it records what it is asked and sends the
// events the test tells it to, through the same listener as the real one.
class ScriptedEngine final : public SpeechBackend {
public:
    const std::vector<VoiceInfo>& voices() const override { return voiceList; }
    HRESULT speak(const QString& text, std::uint32_t* streamNumber) override {
        if (Failed(speakResult))
            return speakResult;
        spoken.push_back(text);
        if (streamNumber)
            *streamNumber = static_cast<std::uint32_t>(spoken.size());
        return S_OK;
    }
    void pause() override { calls << QStringLiteral("pause"); }
    void resume() override { calls << QStringLiteral("resume"); }
    HRESULT skipSentences(std::int32_t count) override {
        calls << QStringLiteral("skip %1").arg(count);
        return skipResult;
    }
    void setVolume(int percent) override { calls << QStringLiteral("volume %1").arg(percent); }
    void setWordsPerMinute(int wpm) override { calls << QStringLiteral("wpm %1").arg(wpm); }
    void setVoice(int index) override {
        voice = index;
        calls << QStringLiteral("voice %1").arg(index);
    }
    void setListener(EventListener l) override { listener = std::move(l); }
    void prepare() override { ++prepared; }
    void setReadingOptions(const ReadingOptions& options) override { reading.push_back(options); }

    void send(EngineEvent::Kind kind, std::uint32_t stream, std::int32_t character = 0,
              std::int32_t length = 0) {
        if (listener)
            listener(EngineEvent{kind, stream, 0, character, length});
    }

    std::vector<VoiceInfo> voiceList;
    QStringList spoken;
    QStringList calls;
    int voice = -1;
    std::vector<ReadingOptions> reading;  // every one it was told, in order
    int prepared = 0;  // apart from calls: it comes whenever the event loop first runs
    HRESULT speakResult = S_OK;
    HRESULT skipResult = S_OK;
    EventListener listener;
};
