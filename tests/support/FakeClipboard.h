// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ClipboardSource.h"

// A clipboard the test fills: copy() puts an offer on it and announces the
// change with the offer already read, as the X11 reader does.
class FakeClipboard final : public ClipboardSource {
public:
    void clear() override {
        ++clears;
        // Start-up empties the clipboard before it listens for changes.
        listenedBeforeClear = listenedBeforeClear || listened();
        current = ClipboardOffer{};
    }
    void copy(const ClipboardOffer& offer) {
        current = offer;
        // A copy: a handler may copy again before it is done with this one.
        const ClipboardOffer announced = current;
        emit changed(announced);
    }
    void copyText(const QString& text) { copy(ClipboardOffer{true, false, {}, text}); }
    void copyHtml(const QString& html, const QString& text) {
        copy(ClipboardOffer{true, false, html, text});
    }
    // A read the user asked for: what the selection holds, marked asked.
    // Only the clipboard announces its changes; the selection is read only
    // here.
    void request(Selection which) override {
        requests << which;
        ClipboardOffer offer = which == Selection::Primary ? primary : current;
        offer.asked = true;
        emit changed(offer);
    }
    // Whether anyone takes the changes now.
    bool listened() const {
        return isSignalConnected(QMetaMethod::fromSignal(&ClipboardSource::changed));
    }

    ClipboardOffer current;
    ClipboardOffer primary;  // what is selected, never announced
    QList<Selection> requests;
    int clears = 0;
    bool listenedBeforeClear = false;
};
