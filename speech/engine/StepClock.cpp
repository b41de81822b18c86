// SPDX-License-Identifier: GPL-3.0-or-later
#include "StepClock.h"

#include "AudioSink.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRate = AudioSink::kSampleRate;
// A device's clock and ours part by up to this much: the estimate leans back
// at this rate, and the next answer right after a period is taken sets it
// again, so it never runs ahead of the sound on a device that runs slow.
constexpr double kDrift = 200e-6;

}  // namespace

double StepClock::base(std::uint64_t at, std::int64_t heard) {
    return double(heard) - double(at) * kRate / 1e6;
}

std::int64_t StepClock::answer(std::uint64_t at, std::int64_t heard, std::int64_t read) {
    const double b = base(at, heard);
    if (havePrevious_ && at >= previousAt_ && at - previousAt_ <= kBracket &&
        read > previousRead_ && b - previousBase_ > kNoise * kRate) {
        // A period was taken between the two answers: the sound heard is
        // its start, plus the time since it was taken, somewhere in between.
        period_ = read - previousRead_;
        floor_ = (b - double(period_) + previousBase_) / 2;
        floorAt_ = at;
        stepping_ = true;
    }
    havePrevious_ = true;
    previousAt_ = at;
    previousBase_ = b;
    previousRead_ = read;
    if (!stepping_)
        return heard;
    if (at > floorAt_)
        floor_ -= kDrift * double(at - floorAt_) * kRate / 1e6;
    floorAt_ = std::max(floorAt_, at);
    floor_ = std::clamp(floor_, b - double(period_), b);
    return static_cast<std::int64_t>(std::llround(floor_ + double(at) * kRate / 1e6));
}
