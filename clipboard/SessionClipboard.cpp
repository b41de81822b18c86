// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionClipboard.h"

#include "Logging.h"

// Merges two clipboard sources into one `changed` signal and drops the second announcement of a
// copy that both carry. What Wayland last offered is kept in waylandHolds_, and an X11 offer equal
// to it is dropped. X11 offers passed on wait in fromX11_ until the Wayland side shows the same
// words or kMirrorWithin has passed. Offers the user asked for skip these comparisons.
SessionClipboard::SessionClipboard(ClipboardSource* wayland, ClipboardSource* x11,
                                   std::function<bool()> waylandWatching,
                                   std::function<Clock::time_point()> now, QObject* parent)
    : ClipboardSource(parent),
      wayland_(wayland),
      x11_(x11),
      waylandWatching_(std::move(waylandWatching)),
      now_(std::move(now)) {
    connect(wayland_, &ClipboardSource::changed, this, &SessionClipboard::fromWayland);
    connect(x11_, &ClipboardSource::changed, this, &SessionClipboard::fromX11);
}

void SessionClipboard::clear() {
    x11_->clear();
    wayland_->clear();
}

void SessionClipboard::request(Selection which) {
    if (which == Selection::Clipboard && waylandWatching_())
        wayland_->request(which);
    else
        x11_->request(which);
}

// The HTML stands for the whole offer when there is any, so two offers with the same page and
// different plain forms are equal.
SessionClipboard::Words SessionClipboard::wordsOf(const ClipboardOffer& offer) {
    return Words{offer.hasText, offer.secret, offer.html.isEmpty() ? offer.text : offer.html};
}

void SessionClipboard::fromWayland(const ClipboardOffer& offer) {
    const Words words = wordsOf(offer);
    // Noted before the early returns below, so that XWayland's mirror of a put-back or asked-for
    // text is recognised too.
    waylandHolds_ = words;
    // Not a copy; but XWayland may well hand it over as one.
    if (offer.putBack) {
        qCDebug(lcClipboard,
                "Wayland: an old text put back on the emptied clipboard (by a "
                "clipboard manager) is no copy: not read");
        return;
    }
    // Not a copy either: what the user asked for, passed on as it is.
    if (offer.asked) {
        emit changed(offer);
        return;
    }
    const auto now = now_();
    // Entries that waited too long go first: the same text arriving from Wayland 4 seconds after
    // X11 counts as a new copy and is passed on.
    fromX11_.removeIf([&](const Passed& p) { return now - p.at > kMirrorWithin; });
    // A match takes the entries before it along, as copies arrive in order: with A, B and C
    // waiting, the arrival of B leaves only C.
    for (qsizetype i = 0; i < fromX11_.size(); ++i) {
        if (fromX11_[i].words == words) {
            // The X11 copy already passed on, arriving here.
            fromX11_.remove(0, i + 1);
            qCDebug(lcClipboard, "Wayland: a copy already read through X11: passed over");
            return;
        }
    }
    emit changed(offer);
}

void SessionClipboard::fromX11(const ClipboardOffer& offer) {
    if (offer.asked) {
        emit changed(offer);
        return;
    }
    const Words words = wordsOf(offer);
    // XWayland handed what the Wayland clipboard holds: passed on already.
    if (waylandHolds_ && *waylandHolds_ == words) {
        qCDebug(lcClipboard,
                "X11: XWayland handed over what the Wayland clipboard holds, read "
                "already: passed over");
        return;
    }
    // Noted before the signal, since a handler may run an event loop in which the Wayland side's
    // offer already arrives.
    fromX11_.append(Passed{words, now_()});
    emit changed(offer);
}
