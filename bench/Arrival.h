// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Times a sound by the moment its samples reach the ear, not by counting the
// samples received: samples that were played before the moment of interest
// but were still on their way from the recorder must not count as later sound.

#include <QCoreApplication>
#include <QElapsedTimer>

// Milliseconds on `clock` at which the first loud sample after the call came
// in from `ear` (an Ear of tests/support/Desktop.h); -1 if none within
// `timeoutMs`. What has arrived before the call is not looked at.
template <class EarT>
double FirstSoundArrival(EarT& ear, const QElapsedTimer& clock, int timeoutMs) {
    qint64 seen = ear.now();
    const qint64 deadline = clock.elapsed() + timeoutMs;
    while (clock.elapsed() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const qint64 n = ear.now();
        if (n == seen)
            continue;
        const double at = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const qint64 loud = ear.firstSound(seen);
        if (loud >= 0)
            return at;
        seen = n;
    }
    return -1;
}
