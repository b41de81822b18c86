// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "SpeechSynthesizer.h"

// Several synthesizers as one: their voices listed one engine after the
// other, in the order given, and each text sent to the synthesizer of its
// voice. Texts are made one at a time, in order, whichever engine says them:
// the engine plays only the first text, and a later one made meanwhile by
// another synthesizer could take up all the room ahead of it.
class SynthesizerSet final : public SpeechSynthesizer, private SpeechSynthesizer::Output {
public:
    // Makes one member, given where its sound goes; it may throw.
    using Maker = std::function<std::unique_ptr<SpeechSynthesizer>(SpeechSynthesizer::Output*)>;

    // A member that throws is left out; the first maker's error is raised
    // when there is no member at all.
    SynthesizerSet(SpeechSynthesizer::Output* output, const std::vector<Maker>& makers);
    ~SynthesizerSet() override;

    const std::vector<VoiceInfo>& voices() const override { return voices_; }
    void submit(std::uint32_t job, const QString& text, int voiceIndex) override;
    void prepare() override;
    void setWordsPerMinute(int wpm) override;
    void setReadingOptions(const ReadingOptions& options) override;

private:
    struct Job {
        std::uint32_t id;
        QString text;
        int voice;
    };

    bool audio(std::uint32_t job, const std::int16_t* samples, std::size_t count,
               const std::vector<Mark>& marks) override;
    void finished(std::uint32_t job) override;
    // Under mutex_: hands the next text on when none is being made.
    void startNext();

    SpeechSynthesizer::Output* output_;
    std::vector<std::unique_ptr<SpeechSynthesizer>> members_;
    std::vector<VoiceInfo> voices_;
    std::vector<std::pair<SpeechSynthesizer*, int>> route_;  // voice -> member, its index

    std::mutex mutex_;
    std::deque<Job> waiting_;
    bool busy_ = false;
    bool closing_ = false;
};
