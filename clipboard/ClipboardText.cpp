// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardText.h"

#include <QStringDecoder>

// Interprets bytes taken from the clipboard: a leading byte-order mark selects UTF-16 and its byte
// order, and without one the page is read as UTF-8. A secrecy hint must match exactly once
// trimmed.
QString DecodeClipboardHtml(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto decode =
            QStringDecoder(QStringDecoder::Utf16, QStringDecoder::Flag::ConvertInitialBom);
        QString text = decode(bytes);
        // Removes a mark the decoder left in, so that the text begins with the page's own first
        // character.
        if (!text.isEmpty() && text.front() == QChar::ByteOrderMark)
            text.remove(0, 1);
        return text;
    }
    return QString::fromUtf8(bytes);
}

bool IsSecretHint(const QByteArray& bytes) {
    return bytes.trimmed() == "secret";
}
