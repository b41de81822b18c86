// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "AudioSink.h"
#include "SpeechBackend.h"
#include "SpeechSynthesizer.h"

// The volume as a linear gain on the engine's sound, 100 leaving it as it is:
// appends `count` samples of `from`, scaled, to `to`.
void AppendScaled(const std::int16_t* from, std::size_t count, int volume,
                  std::vector<std::int16_t>& to);

// The speech engine: texts are synthesised by espeak-ng on its own thread,
// played through an AudioSink, and their events are released when the sink's
// clock reaches the sample they belong to, so a word is reported when it is
// heard, not when it is made.
//
// Only the stream at the head of the queue ever has sound in the sink: that
// way dropping the rest of it (Skip) is one flush of the sink and the next
// text's sound is never lost with it.
class EspeakEngine final : public SpeechBackend,
                           public SpeechSynthesizer::Output,
                           public AudioSink::Client {
public:
    // Synthesis stays at most this far ahead of what the sink has taken.
    static constexpr std::size_t kLeadSamples = 2 * AudioSink::kSampleRate;

    // Makes the synthesis side, given where its sound goes.
    using SynthesizerMaker =
        std::function<std::unique_ptr<SpeechSynthesizer>(SpeechSynthesizer::Output*)>;

    // Throws EEngineError when the synthesis cannot start. Without a maker,
    // espeak-ng's voices alone.
    explicit EspeakEngine(std::unique_ptr<AudioSink> sink, const SynthesizerMaker& make = {});
    ~EspeakEngine() override;

    const std::vector<VoiceInfo>& voices() const override { return synth_->voices(); }
    HRESULT speak(const QString& text, std::uint32_t* streamNumber) override;
    void pause() override;
    void resume() override;
    HRESULT skipSentences(std::int32_t count) override;
    void setVolume(int percent) override;
    void setWordsPerMinute(int wpm) override { synth_->setWordsPerMinute(wpm); }
    void setVoice(int index) override { voice_ = index; }
    void setListener(EventListener listener) override;
    void prepare() override;
    void setReadingOptions(const ReadingOptions& options) override {
        synth_->setReadingOptions(options);
    }

    // Synthesised samples not yet taken by the sink.
    std::size_t bufferedSamples();
    // What the last failed speak() heard from the sound server.
    QString lastErrorDetail() const { return lastError_; }

private:
    struct Chunk {
        std::vector<std::int16_t> pcm;
        std::size_t taken = 0;
        std::uint64_t first = 0;  // stream sample of pcm[0]
        // Events with the stream sample they belong to, in order.
        std::vector<std::pair<std::uint64_t, EngineEvent>> events;
        std::size_t nextEvent = 0;
    };
    struct Stream {
        std::uint32_t number = 0;
        QString text;
        // The last word told: numbers and a few endings give overlapping or
        // backward words, and a link said in several words colours once.
        std::int32_t lastStart = -1;
        std::int32_t lastLength = 0;
        // Synthesised sound. Chunks already written stay until they are heard,
        // so a change of volume can write again what the sink holds unheard.
        std::deque<Chunk> chunks;
        std::size_t writing = 0;  // index of the chunk being written
        std::uint64_t synthesised = 0;
        // The next stream sample to write; timeline = stream sample + offset.
        std::uint64_t writePos = 0;
        std::int64_t offset = 0;
        bool running = false;  // something written
        bool synthDone = false;
        bool started = false;
        bool endScheduled = false;
        bool cancelled = false;
    };
    struct Timed {
        std::uint64_t at;
        EngineEvent event;
    };
    using Events = std::vector<EngineEvent>;

    bool audio(std::uint32_t job, const std::int16_t* samples, std::size_t count,
               const std::vector<SpeechSynthesizer::Mark>& marks) override;
    void finished(std::uint32_t job) override;
    void pump() override;
    void sinkFailed() override;

    Stream* find(std::uint32_t number);
    void pumpLocked(Events& out);
    void writeHead(Stream& s);
    void schedule(std::uint64_t at, const EngineEvent& event);
    std::uint64_t heardPos(const Stream& s, std::uint64_t played) const;
    void forgetHeard(Stream& s, std::uint64_t played);
    void rescaleUnheard(Stream& s);
    void dropRest(Stream& s, Events& out);
    void deliver(const Events& events);

    std::unique_ptr<AudioSink> sink_;
    std::unique_ptr<SpeechSynthesizer> synth_;
    std::atomic<int> volume_{100};
    int voice_ = 0;
    QString lastError_;

    std::mutex mutex_;
    std::condition_variable space_;
    std::deque<std::unique_ptr<Stream>> streams_;
    std::deque<Timed> scheduled_;
    std::size_t unwritten_ = 0;
    std::vector<std::int16_t> outgoing_;  // what one pump writes, gathered
    std::uint32_t nextNumber_ = 1;
    bool stopping_ = false;
    // Prepared: the library's output is to be made once the server answers.
    bool outputWanted_ = false;

    std::mutex listenerMutex_;
    EventListener listener_;
};
