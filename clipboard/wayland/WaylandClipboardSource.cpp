// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaylandClipboardSource.h"

#include "ClipboardText.h"
#include "Logging.h"

#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

// The text forms in the order they are taken: UTF-8 first; STRING is Latin-1.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING",
                                  "TEXT"};
const char kHtml[] = "text/html";
const char kHint[] = "x-kde-passwordManagerHint";
// Klipper puts an old text back when the clipboard was emptied: not a copy,
// but read all the same, as what the clipboard now holds.
const char kOnlyReplaceEmpty[] = "application/x-kde-onlyReplaceEmpty";

// Gives a position rather than yes or no, so that callers can ask the owner for the form in the
// spelling it announced. Case is ignored; -1 when the form is not offered.
int findType(const QStringList& types, const char* type) {
    for (int i = 0; i < types.size(); ++i)
        if (types[i].compare(QLatin1String(type), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

}  // namespace

// The two data-control protocols are the same protocol under two names (ext
// the standard one, zwlr the older wlroots one): one table of their requests
// each, and listeners that hand every event to the source.
struct WaylandDataControl {
    // What wl_registry_bind needs to bind this protocol's manager.
    const wl_interface* manager;
    // Proxies pass through the table as plain wl_proxy, so the source need not know which protocol
    // it speaks. The functions cast them back, so a proxy must only be given to the table that
    // made it.
    wl_proxy* (*getDevice)(wl_proxy* manager, wl_seat* seat);
    void (*listenDevice)(wl_proxy* device, WaylandClipboardSource* self);
    void (*listenOffer)(wl_proxy* offer, WaylandClipboardSource* self);
    // Sets a null source, which leaves the clipboard with no owner.
    void (*setSelectionNone)(wl_proxy* device);
    // Only queues the request; the caller has to flush the connection before the owner can see it.
    void (*receive)(wl_proxy* offer, const char* type, int fd);
    void (*destroyOffer)(wl_proxy* offer);
    void (*destroyDevice)(wl_proxy* device);
    void (*destroyManager)(wl_proxy* manager);
};

// Leads libwayland's C callbacks to the source's methods. The data pointer is the source itself,
// except for `sync`, where it is the flag roundtrip() waits on. The callbacks run inside dispatch,
// and so on the reader's thread.
struct WaylandEvents {
    static WaylandClipboardSource* self(void* data) {
        return static_cast<WaylandClipboardSource*>(data);
    }
    static wl_proxy* proxy(void* p) { return static_cast<wl_proxy*>(p); }
    static void dataOffer(void* data, void* offer) { self(data)->onDataOffer(proxy(offer)); }
    static void selection(void* data, void* offer) { self(data)->onSelection(proxy(offer)); }
    static void primary(void* data, void* offer) { self(data)->onPrimarySelection(proxy(offer)); }
    static void finished(void* data) { self(data)->onFinished(); }
    static void type(void* data, void* offer, const char* type) {
        self(data)->onOfferType(proxy(offer), type);
    }

    // libwayland calls listener entries by position, so they must stand in the protocol's event
    // order: global, then global_remove.
    static constexpr wl_registry_listener registry = {
        [](void* data, wl_registry*, std::uint32_t name, const char* interface,
           std::uint32_t version) { self(data)->onGlobal(name, interface, version); },
        [](void* data, wl_registry*, std::uint32_t name) { self(data)->onGlobalRemove(name); },
    };
    static constexpr wl_callback_listener sync = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; },
    };
};

// P is a protocol's prefix, pasted into the names its generated header declares: ext_data_control
// gives ext_data_control_device_v1_destroy. The device listener's entries must keep the protocol's
// event order: data_offer, selection, finished, primary_selection. Listeners and table are static
// because libwayland keeps only a pointer to a listener, and the source keeps one to the table.
#define VOXA_DATA_CONTROL(P)                                                                       \
    namespace {                                                                                    \
    constexpr P##_device_v1_listener P##DeviceListener = {                                         \
        [](void* data, P##_device_v1*, P##_offer_v1* offer) {                                      \
            WaylandEvents::dataOffer(data, offer);                                                 \
        },                                                                                         \
        [](void* data, P##_device_v1*, P##_offer_v1* offer) {                                      \
            WaylandEvents::selection(data, offer);                                                 \
        },                                                                                         \
        [](void* data, P##_device_v1*) { WaylandEvents::finished(data); },                         \
        [](void* data, P##_device_v1*, P##_offer_v1* offer) {                                      \
            WaylandEvents::primary(data, offer);                                                   \
        },                                                                                         \
    };                                                                                             \
    constexpr P##_offer_v1_listener P##OfferListener = {                                           \
        [](void* data, P##_offer_v1* offer, const char* type) {                                    \
            WaylandEvents::type(data, offer, type);                                                \
        },                                                                                         \
    };                                                                                             \
    }                                                                                              \
    template <>                                                                                    \
    const WaylandDataControl* WaylandProtocol<P##_manager_v1>() {                                  \
        static const WaylandDataControl protocol = {                                               \
            &P##_manager_v1_interface,                                                             \
            [](wl_proxy* manager, wl_seat* seat) {                                                 \
                return reinterpret_cast<wl_proxy*>(P##_manager_v1_get_data_device(                 \
                    reinterpret_cast<P##_manager_v1*>(manager), seat));                            \
            },                                                                                     \
            [](wl_proxy* device, WaylandClipboardSource* self) {                                   \
                P##_device_v1_add_listener(reinterpret_cast<P##_device_v1*>(device),               \
                                           &P##DeviceListener, self);                              \
            },                                                                                     \
            [](wl_proxy* offer, WaylandClipboardSource* self) {                                    \
                P##_offer_v1_add_listener(reinterpret_cast<P##_offer_v1*>(offer),                  \
                                          &P##OfferListener, self);                                \
            },                                                                                     \
            [](wl_proxy* device) {                                                                 \
                P##_device_v1_set_selection(reinterpret_cast<P##_device_v1*>(device), nullptr);    \
            },                                                                                     \
            [](wl_proxy* offer, const char* type, int fd) {                                        \
                P##_offer_v1_receive(reinterpret_cast<P##_offer_v1*>(offer), type, fd);            \
            },                                                                                     \
            [](wl_proxy* offer) { P##_offer_v1_destroy(reinterpret_cast<P##_offer_v1*>(offer)); }, \
            [](wl_proxy* device) {                                                                 \
                P##_device_v1_destroy(reinterpret_cast<P##_device_v1*>(device));                   \
            },                                                                                     \
            [](wl_proxy* manager) {                                                                \
                P##_manager_v1_destroy(reinterpret_cast<P##_manager_v1*>(manager));                \
            },                                                                                     \
        };                                                                                         \
        return &protocol;                                                                          \
    }

// Has no general definition: the two specialisations made below are the only ones, and any other
// manager type would fail to link.
template <class Manager>
const WaylandDataControl* WaylandProtocol();
VOXA_DATA_CONTROL(ext_data_control)
VOXA_DATA_CONTROL(zwlr_data_control)
#undef VOXA_DATA_CONTROL

WaylandClipboardSource::WaylandClipboardSource(std::chrono::milliseconds limit, QObject* parent)
    : ThreadedClipboardSource(parent), limit_(limit) {
    // Not a Wayland session: nothing to watch, and no thread.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return;
    // Connecting waits on the compositor: not on this thread.
    if (!startReader([this] { run(); }))
        qCDebug(lcClipboard, "Wayland: the clipboard watcher could not start");
}

// Not left to the base class: run() uses this class's members, which are gone by the time the base
// destructor runs.
WaylandClipboardSource::~WaylandClipboardSource() {
    stopReader();
}

// Touches nothing of Wayland itself, as the connection belongs to the reader's thread: it sets a
// flag that run() or connect() takes up. Several calls before the reader looks make one clearing.
void WaylandClipboardSource::clear() {
    if (!readerRunning())
        return;
    clearing_ = true;
    wake();
}

// Like clear(), it only leaves a flag for the reader. Requests that come before the flag is taken
// are answered by one read, and the primary selection gets no answer here.
void WaylandClipboardSource::request(Selection which) {
    if (!readerRunning() || which != Selection::Clipboard)
        return;
    asked_ = true;
    wake();
}

// The whole life of the reader's thread: connect, then serve a clear, a read and a wait for events
// in turn, until a stop, a broken connection or the loss of data-control. Whichever way it ends,
// disconnect() runs on this same thread and releases what connect() got as far as making.
void WaylandClipboardSource::run() {
    if (connect()) {
        watching_ = true;
        for (;;) {
            // Takes the flag and resets it in one step, so a clear asked for during the emptying
            // is served on the next turn. It comes before the read, so that a text about to be
            // removed is not fetched first.
            if (clearing_.exchange(false) && !emptyClipboard())
                break;
            // While an offer is still on its way the flags simply stay set; the wake-up hand()
            // sends once it is taken ends the wait below, and this test runs again.
            if ((changed_ || asked_) && !handing()) {
                // However many changes came meanwhile, what the clipboard
                // holds now is what one read gives; a read the user asked
                // for is that read too.
                changed_ = false;
                // Taken before the read starts, so that a request made during it leads to a read
                // of its own.
                const bool asked = asked_.exchange(false);
                // A clipboard with no owner still gives an offer, with hasText false, so that the
                // receiver learns it was emptied.
                ClipboardOffer offer = current_.proxy ? read(current_) : ClipboardOffer{};
                offer.asked = asked;
                // What the user asks for is read, whoever put it there.
                offer.putBack =
                    !asked && current_.proxy && findType(current_.types, kOnlyReplaceEmpty) >= 0;
                // A stop can cut a read short, and what came of it is then not handed over.
                if (stopping())
                    break;
                hand(std::move(offer));
                // Goes round without waiting: a clear or a request may have come during the read,
                // whose own waits already used up the wake-up.
                continue;
            }
            if (lost_ || !pump(Clock::time_point::max()))
                break;
        }
        // From here the X11 reader beside us is the only one.
        watching_ = false;
        if (lost_)
            qCDebug(lcClipboard,
                    "Wayland: the compositor took data-control away: the clipboard "
                    "is read through X11 only");
        else if (!stopping())
            qCDebug(lcClipboard,
                    "Wayland: the connection to the compositor broke: the "
                    "clipboard is read through X11 only");
    }
    disconnect();
}

// Needs two round trips: the first brings the globals that onGlobal() notes, the second the
// compositor's answer to the bound manager and device, where a refusal shows. On failure it leaves
// whatever it made for disconnect().
bool WaylandClipboardSource::connect() {
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        qCDebug(lcClipboard,
                "Wayland: no connection to the compositor: the clipboard is read "
                "through X11 only");
        return false;
    }
    // The globals come as events, so the listener has to be in place before the round trip
    // dispatches them.
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &WaylandEvents::registry, this);
    if (!roundtrip()) {
        if (!stopping())
            qCDebug(lcClipboard,
                    "Wayland: the compositor did not answer: the clipboard is read "
                    "through X11 only");
        return false;
    }
    // The standard protocol where there is one, else the wlroots one (KWin
    // 5.27 to 6.3, sway before 1.11). Version 1 of either: no primary
    // selection to be told about, where that can be chosen.
    const wl_interface* managerInterface = nullptr;
    // A name of 0 counts as not announced.
    if (extName_) {
        protocol_ = WaylandProtocol<ext_data_control_manager_v1>();
        managerName_ = extName_;
    } else if (wlrName_) {
        protocol_ = WaylandProtocol<zwlr_data_control_manager_v1>();
        managerName_ = wlrName_;
    }
    if (!protocol_ || !seatName_) {
        qCDebug(lcClipboard,
                "Wayland: the compositor offers %s: the clipboard is read through "
                "X11 only",
                protocol_ ? "no seat" : "no data-control");
        return false;
    }
    managerInterface = protocol_->manager;
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry_, seatName_, &wl_seat_interface, 1));
    manager_ =
        static_cast<wl_proxy*>(wl_registry_bind(registry_, managerName_, managerInterface, 1));
    device_ = protocol_->getDevice(manager_, seat_);
    // Set before the next round trip, since the device's first offers may be dispatched in it.
    protocol_->listenDevice(device_, this);
    // What the clipboard holds before we start is not ours to read: some
    // compositors announce it as soon as the device is made (sway), others
    // never (KWin). Whatever came with the compositor's answer is set aside.
    if (clearing_.exchange(false))
        protocol_->setSelectionNone(device_);
    if (!roundtrip() || lost_) {
        if (!stopping())
            qCDebug(lcClipboard,
                    "Wayland: the compositor refused data-control: the clipboard is "
                    "read through X11 only");
        return false;
    }
    // Only the mark of a change is dropped: the offer itself stays in current_, so a request() can
    // still read it.
    changed_ = false;
    return true;
}

// Releases things in the reverse of the order they were made, the connection last because the
// others belong to it. Each is tested, as connect() may have stopped before making it.
void WaylandClipboardSource::disconnect() {
    if (!display_)
        return;
    for (Offer& offer : offers_)
        destroyOffer(offer);
    offers_.clear();
    destroyOffer(current_);
    if (device_)
        protocol_->destroyDevice(device_);
    if (manager_)
        protocol_->destroyManager(manager_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (registry_)
        wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
    // Makes a second call return at once.
    display_ = nullptr;
}

// The compositor answers a sync after handling the requests sent before it, so once `done` is set
// the events they caused have been dispatched. The wait goes through pump(), so a stop ends it
// too; false then, or when the connection breaks.
bool WaylandClipboardSource::roundtrip() {
    bool done = false;
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &WaylandEvents::sync, &done);
    while (!done) {
        if (!pump(Clock::time_point::max())) {
            // The callback holds the address of `done`, so it must be gone before this function
            // returns.
            wl_callback_destroy(callback);
            return false;
        }
    }
    wl_callback_destroy(callback);
    return true;
}

// The round trip brings in the selection event that our own emptying causes, so that its changed_
// can be taken back here; left to run()'s loop, it would be read as a change.
bool WaylandClipboardSource::emptyClipboard() {
    protocol_->setSelectionNone(device_);
    if (!roundtrip())
        return false;
    // The compositor's answer to our request is no change of the user's;
    // a copy that came meanwhile still is.
    if (!current_.proxy)
        changed_ = false;
    return true;
}

// One turn of the connection: send what is queued, wait, then read and dispatch what came. False
// means the connection failed or a stop was asked for. True does not promise an event, since a
// wake-up or a passed deadline gives it too, so callers test their own condition again.
bool WaylandClipboardSource::pump(Clock::time_point deadline) {
    // Preparing to read is refused while events are still queued, so these are dispatched first.
    // Once it succeeds, each path must end in exactly one wl_display_read_events or
    // wl_display_cancel_read.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0)
            return false;
    }
    // EAGAIN means that the socket is full for now; what is left stays buffered for a later flush.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        return false;
    }
    const int ready = waitReadable(wl_display_get_fd(display_), deadline);
    // A hang-up or an error on the socket also lands here, and wl_display_read_events then reports
    // the failure.
    if (ready > 0) {
        if (wl_display_read_events(display_) < 0)
            return false;
    } else {
        wl_display_cancel_read(display_);
        if (ready < 0)
            return false;
    }
    // Dispatches what was just read, so that the callbacks have set their flags before the caller
    // looks at them.
    return wl_display_dispatch_pending(display_) >= 0 && !stopping();
}

// Only notes the names; connect() binds after it has seen them all, or it could not prefer one
// protocol to the other. The first seat is kept: with seats 5 and 9 announced in that order,
// seatName_ stays 5 and 9 matches nothing further on.
void WaylandClipboardSource::onGlobal(std::uint32_t name, const char* interface, std::uint32_t) {
    if (!seatName_ && std::strcmp(interface, wl_seat_interface.name) == 0)
        seatName_ = name;
    else if (std::strcmp(interface, ext_data_control_manager_v1_interface.name) == 0)
        extName_ = name;
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        wlrName_ = name;
}

// Losing the seat or the bound manager ends the watch, as run() and connect() test lost_. A name
// of 0 is left out because it would match a name not yet set.
void WaylandClipboardSource::onGlobalRemove(std::uint32_t name) {
    if (name && (name == seatName_ || name == managerName_))
        lost_ = true;
}

// An offer is announced before its forms, and before it is known which selection it is for. The
// listener must therefore be set at once, and the offer waits in offers_ until onSelection() or
// onPrimarySelection() takes it.
void WaylandClipboardSource::onDataOffer(wl_proxy* offer) {
    protocol_->listenOffer(offer, this);
    offers_.append(Offer{offer, {}});
}

// The pointer may lead into offers_, so it holds only until that list changes. Null when the proxy
// is neither the current offer nor a waiting one.
WaylandClipboardSource::Offer* WaylandClipboardSource::find(wl_proxy* proxy) {
    if (current_.proxy == proxy)
        return &current_;
    for (Offer& offer : offers_)
        if (offer.proxy == proxy)
            return &offer;
    return nullptr;
}

void WaylandClipboardSource::onOfferType(wl_proxy* proxy, const char* type) {
    if (Offer* offer = find(proxy))
        offer->types.append(QString::fromUtf8(type));
}

// The offer held until now is no longer valid once a new selection is announced, so it goes first.
// A null proxy means that the clipboard was emptied: current_ stays empty, and changed_ is set all
// the same so that run() passes this on.
void WaylandClipboardSource::onSelection(wl_proxy* proxy) {
    destroyOffer(current_);
    for (qsizetype i = 0; proxy && i < offers_.size(); ++i) {
        if (offers_[i].proxy == proxy) {
            // Moved out of the list, not copied, so that the proxy has one holder and is destroyed
            // once.
            current_ = offers_.takeAt(i);
            break;
        }
    }
    changed_ = true;
}

// The offer is destroyed as soon as it is named as the primary selection; otherwise each text
// highlighted would leave one more in offers_ until the connection ends.
void WaylandClipboardSource::onPrimarySelection(wl_proxy* proxy) {
    // Only the clipboard is read, never what is merely highlighted.
    for (qsizetype i = 0; proxy && i < offers_.size(); ++i) {
        if (offers_[i].proxy == proxy) {
            destroyOffer(offers_[i]);
            offers_.removeAt(i);
            break;
        }
    }
}

// Also empties the slot, so that calling it again, or on a slot that never held an offer, does
// nothing.
void WaylandClipboardSource::destroyOffer(Offer& offer) {
    if (offer.proxy)
        protocol_->destroyOffer(offer.proxy);
    offer = Offer{};
}

// Has the owner write one form into a pipe and collects it until the owner closes its end. An
// empty array means the owner gave nothing; nullopt means a failure, too many bytes, a passed
// deadline or a stop, and the bytes read so far are then dropped.
std::optional<QByteArray> WaylandClipboardSource::receive(const Offer& offer, const QString& type,
                                                          Clock::time_point deadline) {
    // `type` is one of the forms we take (matched against our own list): it
    // may be logged; what comes through the pipe never is.
    const QByteArray name = type.toUtf8();
    int fds[2];
    // Close-on-exec, so that a program started meanwhile does not inherit the writing end and hold
    // the transfer open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        qCDebug(lcClipboard, "Wayland: no pipe to read %s through", name.constData());
        return std::nullopt;
    }
    // Only our end waits without blocking: the owner writes to its own as it
    // likes.
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    protocol_->receive(offer.proxy, name.constData(), fds[1]);
    // The request carries a copy of the writing end; ours must go, or the
    // owner's closing it would never end the transfer.
    ::close(fds[1]);
    // The request would otherwise sit in the connection's buffer while we wait on the pipe, and
    // the owner would never hear of it.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        ::close(fds[0]);
        qCDebug(lcClipboard, "Wayland: the connection broke asking for %s", name.constData());
        return std::nullopt;
    }

    QByteArray bytes;
    std::optional<QByteArray> result;
    for (;;) {
        char chunk[65536];
        const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
        if (got > 0) {
            // Tested before the bytes are added, so no more than kMaxBytes are ever kept; exactly
            // that many still pass.
            if (bytes.size() + got > kMaxBytes) {
                qCDebug(lcClipboard,
                        "Wayland: the clipboard's owner offers more than %lld bytes "
                        "of %s: not read",
                        static_cast<long long>(kMaxBytes), name.constData());
                break;
            }
            bytes.append(chunk, got);
            continue;
        }
        // End of file, when every writing end is closed, is the only way to a result.
        if (got == 0) {
            result = std::move(bytes);
            break;
        }
        if (errno == EINTR)
            continue;
        // EAGAIN means the pipe is empty for now, and the loop goes on to wait.
        if (errno != EAGAIN) {
            qCDebug(lcClipboard, "Wayland: reading %s from the clipboard's owner failed",
                    name.constData());
            break;
        }
        // The stop and the deadline are looked at whenever the pipe runs dry; a steady stream is
        // bounded by kMaxBytes instead.
        if (stopping())
            break;
        if (Clock::now() >= deadline) {
            qCDebug(lcClipboard, "Wayland: the clipboard's owner did not give %s within %lld ms",
                    name.constData(), static_cast<long long>(limit_.count()));
            break;
        }
        // A clear asked for meanwhile is kept for after the read.
        if (waitReadable(fds[0], deadline) < 0) {
            qCDebug(lcClipboard, "Wayland: waiting for %s failed", name.constData());
            break;
        }
    }
    ::close(fds[0]);
    return result;
}

// Takes the forms in a fixed order: the secrecy hint, then the HTML, then the plain text if no
// HTML came. One deadline covers them all: were limit_ 1000 ms and the hint took 300, the rest
// would share 700.
ClipboardOffer WaylandClipboardSource::read(const Offer& current) {
    ClipboardOffer offer;
    const auto deadline = Clock::now() + limit_;
    int textType = -1;
    for (const char* type : kTextTypes) {
        if ((textType = findType(current.types, type)) >= 0)
            break;
    }
    // Without a plain text form nothing is fetched, not even HTML offered alone.
    if (textType < 0) {
        qCDebug(lcClipboard, "Wayland: the clipboard offers no text form (%lld forms offered)",
                static_cast<long long>(current.types.size()));
        return offer;
    }

    if (const int hint = findType(current.types, kHint); hint >= 0) {
        const auto value = receive(current, current.types[hint], deadline);
        // A hint that is there but cannot be read ends the read with hasText false, so a text that
        // may be secret is not taken.
        if (!value)
            return offer;
        if (IsSecretHint(*value)) {
            qCDebug(lcClipboard, "Wayland: the clipboard's owner marks its text secret: not read");
            // Set although nothing was fetched, so that the receiver sees a secret text and not a
            // clipboard without one.
            offer.hasText = true;
            offer.secret = true;
            return offer;
        }
    }

    if (const int html = findType(current.types, kHtml); html >= 0) {
        // HTML that fails to arrive is no failure of the whole: the plain form is tried next, in
        // the time that is left.
        if (const auto bytes = receive(current, current.types[html], deadline))
            offer.html = DecodeClipboardHtml(*bytes);
    }
    if (offer.html.isEmpty()) {
        const QString& type = current.types[textType];
        const auto bytes = receive(current, type, deadline);
        if (!bytes)
            return offer;
        // The other forms are decoded as UTF-8. The choice matters beyond ASCII: a lone byte E9 is
        // é in Latin-1 but not valid UTF-8.
        const bool latin1 = type.compare(QLatin1String("STRING"), Qt::CaseInsensitive) == 0;
        offer.text = latin1 ? QString::fromLatin1(*bytes) : QString::fromUtf8(*bytes);
    }
    // Also reached when the owner sent no bytes, so hasText may be true with an empty text.
    offer.hasText = true;
    return offer;
}
