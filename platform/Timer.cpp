// SPDX-License-Identifier: GPL-3.0-or-later
#include "Timer.h"

#include <algorithm>
#include <limits>

// The setters only store a value; sync() alone starts and stops the system timer, so a new timer
// already ticks with the header's defaults.
TTimer::TTimer(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &TTimer::OnTimer);
    sync();
}

void TTimer::SetInterval(std::uint32_t milliseconds) {
    interval_ = milliseconds;
    sync();
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    sync();
}

void TTimer::sync() {
    timer_.stop();
    if (enabled_ && interval_ > 0) {
        // QTimer takes an int: 3000000000 becomes 2147483647 here, where a plain cast would turn
        // negative.
        constexpr std::uint32_t longest = std::numeric_limits<int>::max();
        timer_.start(static_cast<int>(std::min(interval_, longest)));
    }
}
