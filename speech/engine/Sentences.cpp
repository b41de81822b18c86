// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sentences.h"

#include <algorithm>

namespace {

// Divides a text into sentences in one forward scan and answers lookups on the text and the
// result. SentenceStarts builds a rising list that begins with 0; SentenceAt searches it by
// halving, so its list must keep that order. WordFrom needs the text alone. Nothing is kept
// between calls but a constant set of closing marks.
bool Blank(QChar c) {
    return c.isSpace();
}

bool LineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QChar(0x2029) || c == QChar(0x2028);
}

// Quotes and brackets that close what the sentence's end closes.
bool Closing(QChar c) {
    static const QString closers = QStringLiteral(")]}\"'»”’");
    return closers.contains(c);
}

}  // namespace

std::vector<qsizetype> SentenceStarts(const QString& text) {
    std::vector<qsizetype> starts{0};
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        const bool strong = c == QLatin1Char('!') || c == QLatin1Char('?');
        const bool weak = c == QLatin1Char('.') || c == QChar(0x2026);
        qsizetype after = i + 1;
        bool ends = false;
        bool mayGoOnInLowerCase = false;
        if (strong || weak) {
            // A run of marks ("?!", "..."), then what it closes.
            while (after < n &&
                   (text[after] == QLatin1Char('!') || text[after] == QLatin1Char('?') ||
                    text[after] == QLatin1Char('.') || text[after] == QChar(0x2026)))
                ++after;
            // One "!" or "?" anywhere in the run makes it strong: in "Go..? on" the run begins
            // with a dot, yet "on" starts a sentence.
            bool strongRun = strong;
            for (qsizetype k = i; k < after; ++k)
                strongRun = strongRun || text[k] == QLatin1Char('!') || text[k] == QLatin1Char('?');
            while (after < n && Closing(text[after]))
                ++after;
            // A mark without a blank after it ends nothing, so "3.14" stays whole.
            ends = after < n && Blank(text[after]);
            mayGoOnInLowerCase = !strongRun;
        } else if (LineBreak(c)) {
            // A blank line: a line break, blanks on the line, another break.
            qsizetype k = i + 1;
            while (k < n && Blank(text[k]) && !LineBreak(text[k]))
                ++k;
            ends = k < n && LineBreak(text[k]);
            after = k;
        }
        if (!ends) {
            i = after;
            continue;
        }
        qsizetype next = after;
        while (next < n && Blank(text[next]))
            ++next;
        // Blanks at the end of the text start no sentence: "Hi. " gives just {0}.
        if (next >= n)
            break;
        if (mayGoOnInLowerCase && text[next].isLower()) {
            i = next;
            continue;
        }
        if (next > starts.back())
            starts.push_back(next);
        i = next;
    }
    return starts;
}

std::size_t SentenceAt(const std::vector<qsizetype>& starts, qsizetype position) {
    // With starts {0, 5, 9} and position 5, the first start beyond it is 9 at index 2, so the
    // answer is 1.
    const auto after = std::upper_bound(starts.begin(), starts.end(), position);
    return after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin() - 1);
}

TextRange WordFrom(const QString& text, qsizetype position) {
    qsizetype start = std::clamp<qsizetype>(position, 0, text.size());
    // Stepping back happens only from inside a word. In "Hi, you", position 1 goes back to 0
    // (length 2), while position 2, the comma, goes forward to 4 (length 3).
    while (start > 0 && start < text.size() && text[start].isLetterOrNumber() &&
           text[start - 1].isLetterOrNumber())
        --start;
    while (start < text.size() && !text[start].isLetterOrNumber())
        ++start;
    qsizetype end = start;
    while (end < text.size() && (text[end].isLetterOrNumber() || text[end].isMark()))
        ++end;
    return TextRange{start, end - start};
}
