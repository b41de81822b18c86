// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11ClipboardSource.h"

#include "ClipboardText.h"
#include "Logging.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// xcb hands out replies and events as malloc'ed blocks that the caller must free(); held in an
// XcbPtr, they are released on every early return.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

}  // namespace

// Setup runs in a fixed order: connection, XFIXES, atoms, window, and the reader thread last, so
// run() finds all it uses already in place. A step that fails returns early and leaves the reader
// unstarted.
X11ClipboardSource::X11ClipboardSource(std::chrono::milliseconds limit, QObject* parent)
    : ThreadedClipboardSource(parent), limit_(limit) {
    // xcb_connect gives back a connection object even on failure, so the error has to be asked
    // for, and the destructor still has to disconnect it.
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) {
        qCDebug(lcClipboard, "X11: no X server to watch");
        return;
    }
    // This reply belongs to the connection's own cache and must not be freed, unlike the replies
    // held in XcbPtr.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_xfixes_id);
    if (!ext || !ext->present) {
        qCDebug(lcClipboard, "X11: the X server has no XFIXES, so no clipboard change is heard");
        return;
    }
    // XFIXES expects a client to announce its version before it uses the extension's other
    // requests.
    XcbPtr<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        c_, xcb_xfixes_query_version(c_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    if (!version)
        return;
    // The server assigns each extension its event numbers at run time, so the number note()
    // compares with has to be computed from the base.
    xfixesEvent_ = ext->first_event + XCB_XFIXES_SELECTION_NOTIFY;

    // Paired by index with the table below: a name added here needs its field at the same position
    // there.
    const char* names[] = {
        "CLIPBOARD", "TARGETS",     "INCR",        "UTF8_STRING", "text/plain;charset=utf-8",
        "STRING",    "TEXT",        "text/plain",  "text/html",   "x-kde-passwordManagerHint",
        "ATOM",      "VOXA_CLIP_0", "VOXA_CLIP_1", "VOXA_CLIP_2", "VOXA_CLIP_3",
        "PRIMARY"};
    std::uint32_t* into[] = {&clipboard_,     &targets_,       &incr_,          &utf8_,
                             &textUtf8_,      &string_,        &text_,          &textPlain_,
                             &html_,          &hint_,          &atomType_,      &properties_[0],
                             &properties_[1], &properties_[2], &properties_[3], &primary_};
    std::vector<xcb_intern_atom_cookie_t> cookies;
    // All requests go out before the first reply is awaited, so sixteen atoms cost about one round
    // trip instead of sixteen.
    for (const char* name : names)
        cookies.push_back(
            xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c_, cookies[i], nullptr));
        if (!reply)
            return;
        *into[i] = reply->atom;
    }

    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window is never mapped; it is the requestor that owners write their answers to. Its
    // property-change mask brings the PropertyNotify events without which fetch() could not follow
    // an INCR transfer.
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // Only CLIPBOARD is watched; PRIMARY is read on request alone. An owner whose window or client
    // goes away counts as a change too.
    xcb_xfixes_select_selection_input(c_, window_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Polling for events does not send buffered requests, so without this the subscription could
    // stay unsent while the reader sleeps.
    xcb_flush(c_);
    if (!startReader([this] { run(); }))
        qCDebug(lcClipboard, "X11: the clipboard reader could not start");
}

X11ClipboardSource::~X11ClipboardSource() {
    // This must come before the disconnect, because run() works on the same connection.
    stopReader();
    if (c_)
        xcb_disconnect(c_);
}

// Leaves the selection without an owner. The server reports that to our window like any other
// change, so a read that follows finds no owner, unless a new one has come meanwhile.
void X11ClipboardSource::clear() {
    if (!watching())
        return;
    // xcb serialises requests from several threads; once flushed, the server
    // has the request before any later one of ours, so nothing read after
    // this can be what was on the clipboard before it.
    xcb_set_selection_owner(c_, XCB_NONE, clipboard_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    // The flush may have queued events the reader's poll would not see.
    wake();
}

// Only sets a flag; the read itself happens in run(). Requests for the same selection made before
// the reader takes the flag merge into one read.
void X11ClipboardSource::request(Selection which) {
    if (!watching())
        return;
    (which == Selection::Primary ? askedPrimary_ : askedClipboard_) = true;
    // Must follow the flag: a reader woken earlier could find nothing to do and go back to sleep.
    wake();
}

void X11ClipboardSource::run() {
    for (;;) {
        // xcb may already have taken events off the socket into its own queue, where a wait on the
        // descriptor would not see them; the queue is therefore emptied before each wait.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_))
            note(event);
        if (stopping() || xcb_connection_has_error(c_))
            return;
        std::uint32_t selection = 0;
        bool asked = false;
        // While an offer is still being handed over no read starts; flags and count keep their
        // values for a later pass.
        if (!handing()) {
            // However many changes came meanwhile, what is on the clipboard
            // now is what one read gives; a read the user asked for is that
            // read too, so a change that comes with it is not read twice.
            if (askedClipboard_.exchange(false)) {
                selection = clipboard_;
                asked = true;
                pendingChanges_ = 0;
            } else if (pendingChanges_ > 0) {
                // Three changes since the last read leave the count at 3 and still cause one read.
                selection = clipboard_;
                pendingChanges_ = 0;
            } else if (askedPrimary_.exchange(false)) {
                // PRIMARY comes last. With both selections asked for, CLIPBOARD is read in this
                // pass and PRIMARY in a later one, its flag untouched until then.
                selection = primary_;
                asked = true;
            }
        }
        // Zero is no valid atom, so it stands for "nothing to read".
        if (selection) {
            ClipboardOffer offer = read(selection);
            offer.asked = asked;
            // A stop cuts the read short, so what it gathered may be incomplete and is dropped.
            if (stopping())
                return;
            hand(std::move(offer));
            // Goes round again without sleeping, since waitFor() may have counted new changes
            // during the read.
            continue;
        }
        waitUntil(Clock::time_point::max());
    }
}

// False means give up: the deadline has passed, the wait failed or the reader is stopping. True
// does not promise an event, so callers poll again. A deadline of max() means no limit.
bool X11ClipboardSource::waitUntil(Clock::time_point deadline) {
    if (deadline != Clock::time_point::max() && Clock::now() >= deadline)
        return false;
    return waitReadable(xcb_get_file_descriptor(c_), deadline) >= 0 && !stopping();
}

// Takes ownership of the event and frees it. The top bit of response_type only marks events sent
// by another client, so it is masked off before comparing.
void X11ClipboardSource::note(xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) == xfixesEvent_) {
        auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection == clipboard_)
            ++pendingChanges_;
    }
    std::free(event);
}

// The caller owns the event returned. Unwanted ones go to note(), so a clipboard change arriving
// in the middle of a read is counted, not lost. The queue is polled before the deadline is tested,
// so an answer already there is still taken.
xcb_generic_event_t* X11ClipboardSource::waitFor(
    Clock::time_point deadline, const std::function<bool(xcb_generic_event_t*)>& wanted) {
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if (wanted(event))
                return event;
            note(event);
        }
        if (xcb_connection_has_error(c_) || !waitUntil(deadline))
            return nullptr;
    }
}

// Asks the owner to convert the selection into a property on our window, waits for its
// SelectionNotify, then collects the property, in chunks if need be. Refusal, timeout, stop and a
// broken connection all give nullopt.
std::optional<X11ClipboardSource::Data> X11ClipboardSource::fetch(std::uint32_t selection,
                                                                  std::uint32_t target,
                                                                  Clock::time_point deadline) {
    // A fresh property per request, so a late answer to an earlier request
    // that timed out is never taken for this one.
    const std::uint32_t property = properties_[nextProperty_++ % 4];
    // The names go round 0, 1, 2, 3, 0, so the fifth request reuses the first one's property;
    // whatever an earlier answer left there is removed.
    xcb_delete_property(c_, window_, property);
    xcb_convert_selection(c_, window_, selection, target, property, XCB_CURRENT_TIME);
    xcb_flush(c_);

    XcbPtr<xcb_generic_event_t> answer(waitFor(deadline, [&](xcb_generic_event_t* e) {
        // Owners send this event themselves, which sets the top bit: 159 & 127 = 31,
        // SelectionNotify.
        if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
        return n->requestor == window_ && n->selection == selection && n->target == target &&
               (n->property == property || n->property == XCB_NONE);
    }));
    if (!answer) {
        failed(target, deadline);
        return std::nullopt;
    }
    if (reinterpret_cast<xcb_selection_notify_event_t*>(answer.get())->property == XCB_NONE) {
        qCDebug(lcClipboard, "X11: the clipboard's owner refused to give %s", name(target));
        return std::nullopt;
    }

    // Reads the property and deletes it in one request. The length counts 4-byte units, so the
    // maximum asked for takes the whole value at once. Bytes are appended, while the type is
    // replaced each time.
    auto take = [&](Data* data) -> bool {
        XcbPtr<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c_,
                                   xcb_get_property(c_, 1, window_, property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                                   nullptr));
        if (!reply)
            return false;
        data->type = reply->type;
        const int length = xcb_get_property_value_length(reply.get());
        data->bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
        return true;
    };

    Data data;
    if (!take(&data)) {
        failed(target, deadline);
        return std::nullopt;
    }
    if (data.type != incr_)
        return data;

    // INCR: deleting the property (done by the read above) asks for the next
    // chunk; an empty chunk ends the transfer. The owner gives at least the
    // size to come: room made for it once, not again and again as the chunks
    // come in, within a bound, since an owner can claim anything.
    std::uint32_t atLeast = 0;
    // A value shorter than four bytes leaves the size at 0, and nothing is reserved.
    if (data.bytes.size() >= 4)
        std::memcpy(&atLeast, data.bytes.constData(), 4);
    // Drops the size bytes, which would otherwise become the start of the content.
    data = Data{};
    // A claim of 10 MiB reserves 10 MiB; one of 1 GiB reserves 64 MiB.
    data.bytes.reserve(std::min<qsizetype>(atLeast, 64 * 1024 * 1024));
    for (;;) {
        // Our own deletions raise PropertyNotify as well, with another state; only a new value is
        // a chunk. The deadline is not renewed from chunk to chunk.
        XcbPtr<xcb_generic_event_t> event(waitFor(deadline, [&](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            auto* n = reinterpret_cast<xcb_property_notify_event_t*>(e);
            return n->window == window_ && n->atom == property &&
                   n->state == XCB_PROPERTY_NEW_VALUE;
        }));
        // Each chunk straight onto the ones before it.
        const qsizetype before = data.bytes.size();
        if (!event || !take(&data)) {
            failed(target, deadline);
            return std::nullopt;
        }
        // Chunks of 65536, 65536 and 0 bytes end here with 131072 bytes.
        if (data.bytes.size() == before)
            return data;
    }
}

// For log lines only: atoms outside the table get a general word rather than a round trip to the
// server for their name.
const char* X11ClipboardSource::name(std::uint32_t atom) const {
    const std::pair<std::uint32_t, const char*> known[] = {{clipboard_, "CLIPBOARD"},
                                                           {primary_, "PRIMARY"},
                                                           {targets_, "TARGETS"},
                                                           {utf8_, "UTF8_STRING"},
                                                           {textUtf8_, "text/plain;charset=utf-8"},
                                                           {string_, "STRING"},
                                                           {text_, "TEXT"},
                                                           {textPlain_, "text/plain"},
                                                           {html_, "text/html"},
                                                           {hint_, "x-kde-passwordManagerHint"}};
    for (const auto& [a, text] : known)
        if (a == atom)
            return text;
    return "a form";
}

// A stop is no failure and stays silent. A broken connection is tested before the deadline, so it
// is named as the cause even when time has run out as well.
void X11ClipboardSource::failed(std::uint32_t target, Clock::time_point deadline) {
    if (stopping())
        return;
    if (xcb_connection_has_error(c_))
        qCDebug(lcClipboard, "X11: the connection to the X server broke while reading %s",
                name(target));
    else if (Clock::now() >= deadline)
        qCDebug(lcClipboard, "X11: the clipboard's owner did not give %s within %lld ms",
                name(target), static_cast<long long>(limit_.count()));
    else
        qCDebug(lcClipboard, "X11: reading %s from the clipboard's owner failed", name(target));
}

// One deadline covers all the fetches: with a limit of 1000 ms, a TARGETS answer that takes 700
// leaves 300 for the hint, HTML and text together.
ClipboardOffer X11ClipboardSource::read(std::uint32_t selection) {
    ClipboardOffer offer;
    const auto deadline = Clock::now() + limit_;
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr));
    if (!owner || owner->owner == XCB_NONE) {
        qCDebug(lcClipboard, "X11: %s has no owner: nothing to read", name(selection));
        return offer;
    }

    const auto targets = fetch(selection, targets_, deadline);
    if (!targets)
        return offer;
    if (targets->type != atomType_) {
        qCDebug(lcClipboard, "X11: the clipboard's owner answered TARGETS with no list of forms");
        return offer;
    }
    // Atoms are 4 bytes each, and the division rounds down: 22 bytes give 5 atoms, and the copy
    // stays within the answer.
    std::vector<std::uint32_t> offered(static_cast<std::size_t>(targets->bytes.size()) / 4);
    std::memcpy(offered.data(), targets->bytes.constData(), offered.size() * 4);
    auto has = [&](std::uint32_t a) {
        return std::find(offered.begin(), offered.end(), a) != offered.end();
    };

    std::uint32_t textTarget = 0;
    // In order of preference: the forms that name UTF-8 come first, so an owner offering both
    // STRING and UTF8_STRING is asked for the latter.
    for (std::uint32_t candidate : {utf8_, textUtf8_, textPlain_, string_, text_}) {
        if (has(candidate)) {
            textTarget = candidate;
            break;
        }
    }
    // HTML alone is not enough; without a text form the offer ends here, before HTML is tried.
    if (!textTarget) {
        qCDebug(lcClipboard, "X11: the clipboard offers no text form (%zu forms offered)",
                offered.size());
        return offer;
    }

    // The hint has to be settled before any content is fetched. If it is offered but cannot be
    // read, the content is left unread too.
    if (has(hint_)) {
        const auto hint = fetch(selection, hint_, deadline);
        if (!hint)
            return offer;
        if (IsSecretHint(hint->bytes)) {
            qCDebug(lcClipboard, "X11: the clipboard's owner marks its text secret: not read");
            // Tells the receiver that there was text, without carrying any of it.
            offer.hasText = true;
            offer.secret = true;
            return offer;
        }
    }

    if (has(html_)) {
        // A failure here is not final: the plain text is tried next, on whatever time remains.
        if (const auto html = fetch(selection, html_, deadline))
            offer.html = DecodeClipboardHtml(html->bytes);
    }
    // Plain text is fetched only when no HTML came of it, so an offer with HTML leaves here with
    // no text set.
    if (offer.html.isEmpty()) {
        const auto text = fetch(selection, textTarget, deadline);
        if (!text)
            return offer;
        // STRING is Latin-1 by definition; everything else here is UTF-8.
        const bool latin1 = text->type == string_;
        // Goes by the type of the answer, not the target asked for, since an owner may answer TEXT
        // with STRING. Byte 0xE9 is "é" in Latin-1 but invalid alone in UTF-8.
        offer.text = latin1 ? QString::fromLatin1(text->bytes) : QString::fromUtf8(text->bytes);
    }
    offer.hasText = true;
    return offer;
}
