// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <vector>

// Where a text's sentences start, divided as the voice divides them when it
// reads: a sentence ends at "!" or "?", at "." or "…" unless the text goes on
// in lower case ("e.g. this", "Go... on"), each followed by a blank (closing
// quotes and brackets may stand between), and at a blank line. A single line
// break ends nothing: copied text is often broken mid-sentence.
//
// Positions count UTF-16 units from 0, as the text window does. The first
// start is 0; each later one is the first character after the blanks that
// follow an end.
std::vector<qsizetype> SentenceStarts(const QString& text);

// Of `starts` (SentenceStarts' answer), the index of the sentence holding
// `position`: the last that starts at or before it; 0 for a position before
// the first.
std::size_t SentenceAt(const std::vector<qsizetype>& starts, qsizetype position);

// The word `position` stands in, from its start, or else the first one after
// it: letters and digits, without the punctuation or blanks around them. Its
// length is 0 when no word follows.
struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;
};
TextRange WordFrom(const QString& text, qsizetype position);
