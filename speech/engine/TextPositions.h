// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// espeak-ng reports a word as (1-based code point, length in code points) over
// the UTF-8 we hand it; QString counts UTF-16 units from 0. This maps one onto
// the other.
class TextPositions {
public:
    explicit TextPositions(const QString& text);

    // Converts an engine range (1-based code point, length in code points)
    // to units [start, end), kept inside the text.
    void unitRange(int codePoint1, int codePointLength, std::int32_t* start,
                   std::int32_t* end) const;

    int utf16Length() const { return length_; }

private:
    std::int32_t offsetOf(int codePoint0) const;

    // A code point is one unit but where it is a surrogate pair: only the
    // pairs are kept, by the code point each is, so a text of megabytes
    // maps without a table the size of the text.
    std::vector<std::int32_t> pairs_;
    std::int32_t length_ = 0;      // in units
    std::int32_t codePoints_ = 0;  // in code points
};
