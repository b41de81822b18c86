#pragma once

#include "ClipboardSource.h"

// A clipboard the test fills: copy() puts an offer on it and announces the
// change, as the X server would.
class FakeClipboard final : public ClipboardSource {
public:
    void clear() override {
        ++clears;
        current = ClipboardOffer{};
    }
    ClipboardOffer read() override {
        ++reads;
        return current;
    }
    void copy(const ClipboardOffer& offer) {
        current = offer;
        emit changed();
    }
    void copyText(const QString& text) { copy(ClipboardOffer{true, false, {}, text}); }
    void copyHtml(const QString& html, const QString& text) {
        copy(ClipboardOffer{true, false, html, text});
    }

    ClipboardOffer current;
    int clears = 0;
    int reads = 0;
};
