#include "TextPositions.h"

#include <algorithm>

TextPositions::TextPositions(const QString& text) {
    offsets_.reserve(static_cast<size_t>(text.size()) + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        offsets_.push_back(static_cast<std::int32_t>(i));
        // A surrogate pair is one code point for the engine and two units here.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
    }
    offsets_.push_back(static_cast<std::int32_t>(text.size()));
}

std::int32_t TextPositions::offsetOf(int codePoint0) const {
    const int last = static_cast<int>(offsets_.size()) - 1;
    return offsets_[static_cast<size_t>(std::clamp(codePoint0, 0, last))];
}

bool TextPositions::mapWord(int codePoint1, int codePointLength, std::int32_t* start,
                            std::int32_t* length) {
    if (codePointLength <= 0)
        return false;
    const std::int32_t s = offsetOf(codePoint1 - 1);
    const std::int32_t e = offsetOf(codePoint1 - 1 + codePointLength);
    if (e <= s)
        return false;  // wholly past the end of the text
    // Numbers and a few endings give overlapping or backward words: positions
    // only move forward, and a word repeated as it stands adds nothing.
    if (s < lastStart_ || (s == lastStart_ && e - s == lastLength_))
        return false;
    lastStart_ = s;
    lastLength_ = e - s;
    *start = s;
    *length = e - s;
    return true;
}

void TextPositions::mapSentence(int codePoint1, int codePointLength, std::int32_t* start,
                                std::int32_t* length) const {
    const std::int32_t s = offsetOf(codePoint1 - 1);
    const std::int32_t e = offsetOf(codePoint1 - 1 + std::max(codePointLength, 0));
    *start = s;
    *length = std::max(e - s, 0);
}
