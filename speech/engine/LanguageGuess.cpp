// SPDX-License-Identifier: GPL-3.0-or-later
#include "LanguageGuess.h"

// The library's header uses FILE without including its header.
#include <cstdio>
// clang-format off
#include <cld2/public/compact_lang_det.h>
// clang-format on

namespace {

// The guesser sees at most this much of a paragraph: its answer is settled
// long before, and a paragraph of megabytes must not hold synthesis back.
constexpr qsizetype kGuessWindow = 2000;
// The share of the text's letters the first language must have.
constexpr int kMinimumPercent = 70;

}  // namespace

QString GuessLanguage(QStringView text) {
    const QStringView window = text.left(kGuessWindow);
    int letters = 0;
    for (QChar c : window) {
        if (c.isLetter() && ++letters >= kGuessMinimumLetters)
            break;
    }
    if (letters < kGuessMinimumLetters)
        return {};
    // toUtf8 replaces lone surrogates, so the library always gets valid UTF-8.
    const QByteArray utf8 = window.toUtf8();
    CLD2::Language top3[3];
    int percent3[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    const CLD2::Language language =
        CLD2::DetectLanguageSummary(utf8.constData(), static_cast<int>(utf8.size()), true, top3,
                                    percent3, &textBytes, &reliable);
    if (!reliable || language == CLD2::UNKNOWN_LANGUAGE || percent3[0] < kMinimumPercent)
        return {};
    return QString::fromLatin1(CLD2::LanguageCode(language));
}
