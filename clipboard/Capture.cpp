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
    Form5->Memo1->ClearAndPaste(offer.html, offer.text);
    Form5->ApplyFontSize(Form5->FFontSize);
    Form5->ApplyStyle(static_cast<std::uint8_t>(Form5->FStyle));

    // The editor's own plain text, as it stands once the paste is in whole,
    // is what is spoken, so the engine's word positions and the window agree
    // character for character.
    const QString text = Form5->Memo1->PlainText();
    // A text equal to the last is not read again, unless the user asked for
    // it to be read.
    if (text == FLastText && !offer.asked)
        return;
    FLastText = text;
    if (FReadingOn && !FLastText.isEmpty()) {
        std::int32_t stream = 0;
        HRCHECK(boxes(), SpVoice1->Speak(FLastText, SVSFlagsAsync, &stream));
    }
}
