// SPDX-License-Identifier: GPL-3.0-or-later
#include "SynthesizerSet.h"

#include "SpeechResult.h"

SynthesizerSet::SynthesizerSet(SpeechSynthesizer::Output* output, const std::vector<Maker>& makers)
    : output_(output) {
    std::exception_ptr firstError;
    for (const Maker& make : makers) {
        try {
            members_.push_back(make(this));
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (members_.empty()) {
        if (firstError)
            std::rethrow_exception(firstError);
        throw EEngineError("No speech engine could start.", VOXA_E_ENGINE_UNAVAILABLE);
    }
    for (const auto& member : members_) {
        const auto& list = member->voices();
        for (std::size_t i = 0; i < list.size(); ++i) {
            voices_.push_back(list[i]);
            route_.emplace_back(member.get(), static_cast<int>(i));
        }
    }
}

SynthesizerSet::~SynthesizerSet() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.clear();
        closing_ = true;
    }
    // Each member waits for the text it is making and calls out no more.
    members_.clear();
}

void SynthesizerSet::submit(std::uint32_t job, const QString& text, int voiceIndex) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(Job{job, text, voiceIndex});
    startNext();
}

void SynthesizerSet::startNext() {
    if (busy_ || closing_ || waiting_.empty())
        return;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    busy_ = true;
    // A voice that is not there (the list changed since the index was kept)
    // is the first one, as espeak-ng's synthesizer does with a wrong index.
    const bool known = job.voice >= 0 && job.voice < static_cast<int>(route_.size());
    const auto [member, index] = known ? route_[static_cast<std::size_t>(job.voice)]
                                       : std::pair{members_.front().get(), job.voice};
    // Under the lock, so no member goes while it is handed a text: a
    // member's submit only queues it.
    member->submit(job.id, job.text, index);
}

void SynthesizerSet::prepare() {
    for (const auto& member : members_)
        member->prepare();
}

void SynthesizerSet::setWordsPerMinute(int wpm) {
    for (const auto& member : members_)
        member->setWordsPerMinute(wpm);
}

void SynthesizerSet::setReadingOptions(const ReadingOptions& options) {
    for (const auto& member : members_)
        member->setReadingOptions(options);
}

bool SynthesizerSet::audio(std::uint32_t job, const std::int16_t* samples, std::size_t count,
                           const std::vector<Mark>& marks) {
    return output_->audio(job, samples, count, marks);
}

void SynthesizerSet::finished(std::uint32_t job) {
    output_->finished(job);
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
    startNext();
}
