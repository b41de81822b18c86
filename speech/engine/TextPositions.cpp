// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextPositions.h"

#include <algorithm>

TextPositions::TextPositions(const QString& text)
    : length_(static_cast<std::int32_t>(text.size())) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        // A surrogate pair is one code point for the engine and two units here.
        if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) {
            pairs_.push_back(static_cast<std::int32_t>(i) -
                             static_cast<std::int32_t>(pairs_.size()));
            ++i;
        }
    }
    codePoints_ = length_ - static_cast<std::int32_t>(pairs_.size());
}

std::int32_t TextPositions::offsetOf(int codePoint0) const {
    const std::int32_t at = std::clamp<std::int32_t>(codePoint0, 0, codePoints_);
    // Each pair before it adds a unit.
    const auto before = std::lower_bound(pairs_.begin(), pairs_.end(), at) - pairs_.begin();
    return at + static_cast<std::int32_t>(before);
}

void TextPositions::unitRange(int codePoint1, int codePointLength, std::int32_t* start,
                              std::int32_t* end) const {
    *start = offsetOf(codePoint1 - 1);
    *end = std::max(*start, offsetOf(codePoint1 - 1 + std::max(codePointLength, 0)));
}
