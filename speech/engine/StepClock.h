// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The sample being heard, from a sound server's timing answers, for a server
// that counts a whole period of a stream as read the moment it takes it
// (PipeWire's PulseAudio service does, and reports a latency that leaves the
// period out): right after it takes one, its answer puts the sound heard a
// period ahead of what is, while that period's sound is still being played.
//
// Each answer says where the server puts the sound heard at a moment. Seen
// against our own clock, a server that plays smoothly puts it in one place
// answer after answer; one that takes periods puts it further back until it
// takes the next, then a period forward at once. So the period is found
// where two answers a few milliseconds apart differ by more than their noise:
// the read position moved by one period between them, and the sound heard is
// that period's start plus the time since it was taken. From then on every
// answer bounds where the sound is: at most what it says, at least one
// period less. A server that plays smoothly is taken at its word.
//
// Times are in microseconds on our clock, positions in samples.
class StepClock {
public:
    // Where the server takes our sound may have changed (the stream started,
    // its queue changed): the period is found again. Until it is, the last
    // one found still bounds the answers, which is never worse than taking
    // them at their word.
    void restart() { havePrevious_ = false; }
    // An answer taken at `at` while the stream plays: the server puts the
    // sound heard then at `heard`, and has read up to `read`. Returns the
    // sound heard at `at`.
    std::int64_t answer(std::uint64_t at, std::int64_t heard, std::int64_t read);
    // An answer while the stream does not play: it says nothing of periods.
    void notPlaying() { havePrevious_ = false; }

    bool stepping() const { return stepping_; }
    std::int64_t period() const { return period_; }

    // Two answers this close apart have at most one period taken between them.
    static constexpr std::uint64_t kBracket = 5000;
    // Answers differ by less than this without the server taking periods.
    static constexpr double kNoise = 1.5e-3;

private:
    // A sample's place on a timeline that runs with our clock: where the
    // sound heard would be at time 0, had it run at the sample rate.
    static double base(std::uint64_t at, std::int64_t heard);

    bool havePrevious_ = false;
    std::uint64_t previousAt_ = 0;
    double previousBase_ = 0;
    std::int64_t previousRead_ = 0;
    bool stepping_ = false;
    std::int64_t period_ = 0;
    double floor_ = 0;  // the base of the sound heard, once stepping_
    std::uint64_t floorAt_ = 0;
};
