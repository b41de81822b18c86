#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>
#include <optional>

#include "ClipboardSource.h"

#include <xcb/xcb.h>

class QSocketNotifier;

// The X11 CLIPBOARD selection (what Ctrl+C sets), watched and read on a
// connection of our own. Qt's clipboard waits up to 15 s for an owner that
// does not answer and cannot be bounded; here each read has one deadline for
// all its requests, and INCR transfers are taken as they come.
class X11ClipboardSource final : public ClipboardSource {
    Q_OBJECT
public:
    explicit X11ClipboardSource(std::chrono::milliseconds limit = std::chrono::seconds(1),
                                QObject* parent = nullptr);
    ~X11ClipboardSource() override;

    // False when there is no X server to watch (then nothing ever changes).
    bool watching() const { return notifier_ != nullptr; }

    void clear() override;
    ClipboardOffer read() override;

private:
    using Clock = std::chrono::steady_clock;
    struct Data {
        std::uint32_t type = 0;
        QByteArray bytes;
    };

    void drain();
    // Events that are not the one awaited: selection changes are counted and
    // announced once the read is over; the rest are dropped.
    void note(xcb_generic_event_t* event);
    xcb_generic_event_t* waitFor(Clock::time_point deadline,
                                 const std::function<bool(xcb_generic_event_t*)>& wanted);
    std::optional<Data> fetch(std::uint32_t target, Clock::time_point deadline);
    std::uint32_t atom(const char* name) const;

    std::chrono::milliseconds limit_;
    xcb_connection_t* c_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint8_t xfixesEvent_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    int pendingChanges_ = 0;
    unsigned nextProperty_ = 0;

    std::uint32_t clipboard_ = 0, targets_ = 0, incr_ = 0, utf8_ = 0, textUtf8_ = 0, string_ = 0,
                  text_ = 0, textPlain_ = 0, html_ = 0, hint_ = 0, atomType_ = 0;
    std::uint32_t properties_[4] = {};
};
