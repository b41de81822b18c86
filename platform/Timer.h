// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

// A repeating timer with a 32-bit unsigned interval in milliseconds that
// fires only while it is enabled and its interval is not 0. An interval past
// what the system timer takes runs at that longest interval instead.
class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* parent = nullptr);

    std::uint32_t Interval() const { return interval_; }
    // Restarts the count when the timer is running.
    void SetInterval(std::uint32_t milliseconds);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Whether a tick is actually due (enabled and a non-zero interval).
    bool Running() const { return timer_.isActive(); }

signals:
    void OnTimer();

private:
    void sync();

    QTimer timer_;
    std::uint32_t interval_ = 1000;
    bool enabled_ = true;
};
