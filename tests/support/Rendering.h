// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the engine renders for a text, as the program's voice says it, and
// where a rendering is heard in a recording.

#include <QString>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Factory.h"
#include "SpeechSynthesizer.h"

// The first `most` samples (all, for 0) of `text` in voice `voice` (of every
// engine's, as the program lists them) at the
// normal rate and full volume, the leading silence left out as the program
// leaves it out, with what the voice is told beside the text as `reading` says.
inline std::vector<std::int16_t> Render(const QString& text, int voice = 0, std::size_t most = 0,
                                        const ReadingOptions& reading = {}) {
    class Collect final : public SpeechSynthesizer::Output {
    public:
        explicit Collect(std::size_t most) : most_(most) {}
        bool audio(std::uint32_t, const std::int16_t* samples, std::size_t count,
                   const std::vector<SpeechSynthesizer::Mark>&) override {
            std::lock_guard<std::mutex> lock(mutex_);
            pcm_.insert(pcm_.end(), samples, samples + count);
            return most_ == 0 || pcm_.size() < most_;
        }
        void finished(std::uint32_t) override {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            changed_.notify_all();
        }
        std::vector<std::int16_t> wait() {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return done_; });
            if (most_ > 0 && pcm_.size() > most_)
                pcm_.resize(most_);
            return pcm_;
        }

    private:
        std::size_t most_;
        std::mutex mutex_;
        std::condition_variable changed_;
        std::vector<std::int16_t> pcm_;
        bool done_ = false;
    };
    Collect collect(most);
    const std::unique_ptr<SpeechSynthesizer> synth = AllVoices(&collect);
    synth->setReadingOptions(reading);
    synth->submit(1, text, voice);
    return collect.wait();
}

// Where `reference` is heard in `recording`, laid at a lag from `from` to
// `to`: the lag, and how alike the two sound there, as the normalised
// correlation (1 for the same sound at any loudness). The sound server
// resamples what it plays and what it records, and the recording may miss a
// few samples: the reference is compared in pieces of 100 ms, each where it
// fits best within half a millisecond of where the one before it ended, and
// the score is the mean of theirs.
struct Match {
    std::int64_t at = -1;
    double score = 0;
};
inline Match FindSound(const std::vector<std::int16_t>& recording,
                       const std::vector<std::int16_t>& reference, std::int64_t from,
                       std::int64_t to) {
    constexpr std::int64_t kPiece = 2205;  // 100 ms
    constexpr std::int64_t kSlack = 11;    // half a millisecond
    const auto size = static_cast<std::int64_t>(recording.size());
    // The normalised correlation of reference[r, r + n) with recording at `at`.
    auto score = [&](std::int64_t at, std::int64_t r, std::int64_t n) {
        if (at < 0 || at + n > size)
            return 0.0;
        double dot = 0;
        double energy = 0;
        double refEnergy = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            const double x = recording[static_cast<std::size_t>(at + i)];
            const double y = reference[static_cast<std::size_t>(r + i)];
            dot += x * y;
            energy += x * x;
            refEnergy += y * y;
        }
        return energy > 0 && refEnergy > 0 ? dot / std::sqrt(energy * refEnergy) : 0.0;
    };
    const auto pieces = static_cast<std::int64_t>(reference.size()) / kPiece;
    if (pieces == 0)
        return {};
    // Where the first piece fits best: every lag tried, as a voice's pitch
    // makes peaks a few samples wide.
    Match best;
    for (std::int64_t lag = std::max<std::int64_t>(from, 0); lag <= to; ++lag) {
        const double s = score(lag, 0, kPiece);
        if (s > best.score)
            best = Match{lag, s};
    }
    if (best.at < 0)
        return {};
    // Then every piece, each following the one before.
    double total = 0;
    std::int64_t at = best.at;
    for (std::int64_t p = 0; p < pieces; ++p) {
        double piece = 0;
        std::int64_t fit = at;
        for (std::int64_t lag = at - kSlack; lag <= at + kSlack; ++lag) {
            const double s = score(lag, p * kPiece, kPiece);
            if (s > piece) {
                piece = s;
                fit = lag;
            }
        }
        total += piece;
        at = fit + kPiece;
    }
    return Match{best.at, total / static_cast<double>(pieces)};
}
