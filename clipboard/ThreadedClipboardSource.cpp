// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThreadedClipboardSource.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Runs a subclass's reading loop on a thread of its own and carries its offers to this object's
// thread. The reader polls an eventfd beside its own descriptor, so that a stop, a request or a
// taken offer ends its wait. The flag handing_ tells it to hold back while an offer is still
// queued.
ThreadedClipboardSource::ThreadedClipboardSource(QObject* parent) : ClipboardSource(parent) {}

ThreadedClipboardSource::~ThreadedClipboardSource() {
    stopReader();
    if (wake_ >= 0)
        ::close(wake_);
}

bool ThreadedClipboardSource::startReader(std::function<void()> body) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0)
        return false;
    thread_ = std::thread(std::move(body));
    return true;
}

void ThreadedClipboardSource::stopReader() {
    if (!thread_.joinable())
        return;
    // Set before the wake-up, so that the reader finds it set once it wakes.
    stopping_ = true;
    wake();
    thread_.join();
}

void ThreadedClipboardSource::wake() {
    const std::uint64_t one = 1;
    // The counter cannot overflow here; a failed write means a wake-up is
    // already pending.
    (void)!::write(wake_, &one, sizeof one);
}

void ThreadedClipboardSource::hand(ClipboardOffer offer) {
    // Set before the call is queued; set afterwards, it could overwrite the receiver's false and
    // stay true for good.
    handing_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, offer = std::move(offer)] {
            handing_ = false;
            wake();
            emit changed(offer);
        },
        Qt::QueuedConnection);
}

int ThreadedClipboardSource::waitReadable(int fd, Clock::time_point deadline) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
        // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on 0. A deadline already
        // passed gives 0, which only looks.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, 60000));
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0)
        return errno == EINTR ? 0 : -1;
    if (fds[1].revents & POLLIN) {
        // One read sets the counter back to 0, so several wake-ups merge into one.
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
    }
    return fds[0].revents;
}
