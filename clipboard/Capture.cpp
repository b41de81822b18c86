// SPDX-License-Identifier: GPL-3.0-or-later
// The capture of each new clipboard text: shown in the text window, compared
// with the last text taken, and spoken when it is new.
#include "ClipboardSource.h"
#include "Logging.h"
#include "SpVoice.h"
#include "Unit1.h"
#include "Unit5.h"

void TForm1::WMDrawClipboard(const ClipboardOffer& offer) {
    if (!Form5)
        return;
    // A text a password manager marked secret is not pasted, shown or
    // spoken; nor is an old text a clipboard manager put back. What was
    // skipped is logged, never the text.
    if (!offer.hasText) {
        qCDebug(lcClipboard, "offer skipped: it has no text");
        return;
    }
    if (offer.secret) {
        qCDebug(lcClipboard, "offer skipped: marked secret");
        return;
    }
    if (offer.putBack) {
        qCDebug(lcClipboard, "offer skipped: put back by a clipboard manager");
        return;
    }
    // The text as the window will show it is what is compared and spoken.
    auto paste = std::make_shared<TPaste>(Form5->Prepare(offer.html, offer.text));
    const QString text = paste->text;
    // While a text of ours is read, the window goes on showing it: a new
    // text shows when its own reading starts.
    const bool reading = FGiven || !FWaiting.empty();
    if (!reading) {
        Form5->ShowText(std::move(*paste));
        paste.reset();
    }
    // A text equal to the last is not read again, unless the user asked for
    // it to be read.
    const bool taken = text != FLastText || offer.asked;
    if (taken) {
        FLastText = text;
        FLastHtml = offer.html;
        FLastPlain = offer.text;
    }
    const bool spoken = taken && ReadingOn() && !FLastText.isEmpty();
    if (spoken) {
        FShowAfter.reset();
        SpeakInTurn(TTurn{FLastText, std::move(paste)});
    } else if (paste) {
        FShowAfter = std::move(paste);
    }
    if (!taken)
        qCDebug(lcClipboard, "offer not read: the same text as the last one");
    else if (!ReadingOn())
        qCDebug(lcClipboard, "offer not read: reading is off");
    else if (!spoken)
        qCDebug(lcClipboard, "offer not read: no words in its text");
}
