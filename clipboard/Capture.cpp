// The capture of each new clipboard text: shown in the text window, compared
// with the last text taken, and spoken when it is new.
#include "ClipboardSource.h"
#include "SpVoice.h"
#include "Unit1.h"
#include "Unit5.h"

void TForm1::WMDrawClipboard(const ClipboardOffer& offer) {
    if (!Form5)
        return;
    // A text a password manager marked secret is not pasted, shown or
    // spoken; nor is an old text a clipboard manager put back.
    if (!offer.hasText || offer.secret || offer.putBack)
        return;
    // The editor's own plain text, as it will stand once the paste is in
    // whole, is what is compared and spoken, so the engine's word positions
    // and the window agree character for character.
    auto paste = std::make_shared<TPaste>(Form5->Memo1->Prepare(offer.html, offer.text));
    const QString text = paste->text;
    // While a text of ours is read, the window goes on showing it: a new
    // text shows when its own reading starts.
    const bool reading = FGiven || !FWaiting.empty();
    if (!reading) {
        ShowText(*paste);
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
    if (taken && FReadingOn && !FLastText.isEmpty()) {
        FShowAfter.reset();
        SpeakInTurn(TTurn{FLastText, std::move(paste)});
    } else if (paste) {
        FShowAfter = std::move(paste);
    }
}

void TForm1::ShowText(TPaste& paste) {
    Form5->Memo1->Show(std::move(paste));
    Form5->ApplyFontSize(Form5->FFontSize);
    Form5->ApplyStyle(static_cast<std::uint8_t>(Form5->FStyle));
}
