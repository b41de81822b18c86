// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "ThreadedClipboardSource.h"

#include <xcb/xcb.h>

// The X11 CLIPBOARD selection (what Ctrl+C sets), watched and read on a
// connection and a thread of our own. Qt's clipboard waits up to 15 s for an
// owner that does not answer and cannot be bounded; here each read has one
// deadline for all its requests, INCR transfers are taken as they come, and
// whatever an owner does, the thread this object lives in only ever receives
// offers already read.
class X11ClipboardSource final : public ThreadedClipboardSource {
    Q_OBJECT
public:
    explicit X11ClipboardSource(std::chrono::milliseconds limit = std::chrono::seconds(1),
                                QObject* parent = nullptr);
    // Stops the reader at once, a read under way included.
    ~X11ClipboardSource() override;

    // False when there is no X server to watch (then nothing ever changes).
    bool watching() const { return readerRunning(); }

    void clear() override;
    void request(Selection which) override;

private:
    struct Data {
        std::uint32_t type = 0;
        QByteArray bytes;
    };

    // The reader thread: waits for changes, reads the offer, hands it over.
    void run();
    // Events that are not the one awaited: selection changes are counted and
    // answered once the read is over; the rest are dropped.
    void note(xcb_generic_event_t* event);
    // Waits for the connection or a wake-up until the deadline; false when it
    // passed, the connection broke or the reader is stopping.
    bool waitUntil(Clock::time_point deadline);
    xcb_generic_event_t* waitFor(Clock::time_point deadline,
                                 const std::function<bool(xcb_generic_event_t*)>& wanted);
    std::optional<Data> fetch(std::uint32_t selection, std::uint32_t target,
                              Clock::time_point deadline);
    ClipboardOffer read(std::uint32_t selection);
    // For the log: the name of one of our atoms, and why a fetch came to
    // nothing. Never the offer's content.
    const char* name(std::uint32_t atom) const;
    void failed(std::uint32_t target, Clock::time_point deadline);

    std::chrono::milliseconds limit_;
    xcb_connection_t* c_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint8_t xfixesEvent_ = 0;

    // Reads the user asked for, waiting for the reader.
    std::atomic<bool> askedClipboard_{false};
    std::atomic<bool> askedPrimary_{false};
    // Reader thread only.
    int pendingChanges_ = 0;
    unsigned nextProperty_ = 0;

    std::uint32_t clipboard_ = 0, targets_ = 0, incr_ = 0, utf8_ = 0, textUtf8_ = 0, string_ = 0,
                  text_ = 0, textPlain_ = 0, html_ = 0, hint_ = 0, atomType_ = 0, primary_ = 0;
    std::uint32_t properties_[4] = {};
};
