// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

// The language a paragraph is written in, as a two- or three-letter code
// ("en", "fr"), or empty when the paragraph is too short or too mixed to say
// with confidence: then it keeps the voice the user chose. Thread-safe; takes
// well under a millisecond for a paragraph (bench_language).
QString GuessLanguage(QStringView text);

// Fewer letters than this and the paragraph is not guessed: one or two words
// are as often wrong as right, and a name or a heading copied alone is best
// read by the user's own voice.
constexpr int kGuessMinimumLetters = 24;
