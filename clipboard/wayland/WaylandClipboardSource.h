// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <optional>

#include "ThreadedClipboardSource.h"

struct wl_display;
struct wl_proxy;
struct wl_registry;
struct wl_seat;
struct WaylandDataControl;

// The Wayland clipboard, read directly where the compositor lets a client
// watch it (the data-control protocols of KWin and the wlroots compositors).
// There a copy made in a Wayland program reaches XWayland's CLIPBOARD only
// while an X11 window has the focus, so an X11 reader alone hears it late or
// not at all. Everything runs on a connection and a thread of our own: the
// connection is made there, each offer is read there through a pipe, with one
// deadline for all its reads and a bound on its size, and the thread this
// object lives in only ever receives offers already read.
//
// Where there is no Wayland session, no data-control manager, or the
// compositor refuses or goes away, nothing is ever announced and nothing is
// said: the X11 reader beside it goes on alone.
class WaylandClipboardSource final : public ThreadedClipboardSource {
    Q_OBJECT
public:
    // The largest form read; an owner offering more gets no reading at all.
    static constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;

    explicit WaylandClipboardSource(std::chrono::milliseconds limit = std::chrono::seconds(1),
                                    QObject* parent = nullptr);
    // Stops the watcher at once, a read under way included.
    ~WaylandClipboardSource() override;

    // True while the compositor lets us watch its clipboard: from the moment
    // the clipboard present at start has been set aside until the connection
    // is lost.
    bool watching() const { return watching_; }

    // Empties the Wayland clipboard. The request goes out from the watcher's
    // thread, which may still be connecting; the change it makes is ours and
    // is not announced, and nothing on the clipboard before it is ever read.
    void clear() override;
    // Reads what the clipboard holds now (the primary selection is left to
    // the X11 reader), and sends it marked `asked`.
    void request(Selection which) override;

private:
    friend struct WaylandEvents;
    struct Offer {
        wl_proxy* proxy = nullptr;
        QStringList types;
    };

    // The protocol's events, watcher thread only.
    void onGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
    void onGlobalRemove(std::uint32_t name);
    void onDataOffer(wl_proxy* offer);
    void onOfferType(wl_proxy* offer, const char* type);
    void onSelection(wl_proxy* offer);
    void onPrimarySelection(wl_proxy* offer);
    void onFinished() { lost_ = true; }

    void run();
    bool connect();
    void disconnect();
    // Until the compositor has answered everything asked so far.
    bool roundtrip();
    // Asks the compositor to empty the clipboard; our own change is not announced.
    bool emptyClipboard();
    // Reads pending events within the deadline; false when the connection
    // broke or the watcher is stopping.
    bool pump(Clock::time_point deadline);
    void destroyOffer(Offer& offer);
    Offer* find(wl_proxy* proxy);
    std::optional<QByteArray> receive(const Offer& offer, const QString& type,
                                      Clock::time_point deadline);
    ClipboardOffer read(const Offer& offer);

    std::chrono::milliseconds limit_;
    std::atomic<bool> watching_{false};
    std::atomic<bool> clearing_{false};
    std::atomic<bool> asked_{false};

    // Watcher thread only.
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatName_ = 0, extName_ = 0, wlrName_ = 0, managerName_ = 0;
    const WaylandDataControl* protocol_ = nullptr;
    wl_proxy* manager_ = nullptr;
    wl_proxy* device_ = nullptr;
    bool lost_ = false;     // the device, its seat or its manager went away
    QList<Offer> offers_;   // introduced, not yet shown as the selection
    Offer current_;         // what the clipboard holds now
    bool changed_ = false;  // a change not yet read
};
