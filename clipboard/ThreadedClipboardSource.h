// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ClipboardSource.h"

// A clipboard source whose reading runs on a thread of its own, so that an
// owner that is slow or never answers holds up only that thread. What every
// such reader needs is here: the thread and its stop, a wake-up the reader
// waits on beside its own connection, and the hand-over of each offer read
// to the thread this object lives in, one offer at a time.
class ThreadedClipboardSource : public ClipboardSource {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    explicit ThreadedClipboardSource(QObject* parent = nullptr);
    // Stops the reader if the reader's own class has not yet.
    ~ThreadedClipboardSource() override;

protected:
    // Runs `body` on the reader thread; false (and no thread) when the
    // wake-up could not be made.
    bool startReader(std::function<void()> body);
    // Asks the reader to stop, wakes it and waits for it. The reader's class
    // calls this first thing in its destructor, while what `body` uses is
    // still there.
    void stopReader();
    bool readerRunning() const { return thread_.joinable(); }
    bool stopping() const { return stopping_; }

    // Ends the reader's current or next wait; from any thread.
    void wake();

    // True while an offer handed over has not been taken by the receiving
    // thread: at most one is on its way, so a flood of changes never piles up
    // offers there. The reader reads again only once it is taken.
    bool handing() const { return handing_; }
    // Sends `offer` through `changed` on this object's thread, and wakes the
    // reader once it is taken (before it is handled: a handler that runs an
    // event loop of its own, a box, still gets the changes that come meanwhile).
    void hand(ClipboardOffer offer);

    // Waits until `fd` can be read (or has hung up or failed), a wake-up
    // comes, or the deadline passes (Clock::time_point::max() for none).
    // Returns the poll events of `fd`, 0 when it has none, -1 when the wait
    // itself failed. A wake-up is taken, whatever woke the wait.
    int waitReadable(int fd, Clock::time_point deadline);

private:
    int wake_ = -1;  // an eventfd
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> handing_{false};
};
