// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntConvert.h"

// Scans the text once, left to right, one index passing the blanks, the sign and the base prefix
// before the digits; `value` is written only on success and may be null, and StrToInt turns a
// false into an exception.
bool TryStrToInt(const QString& text, std::int32_t* value) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0') &&
               (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // No digit follows: an empty text, "-", "$" and "0x" all end here.
    if (i >= n)
        return false;
    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).toLower().unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9') {
            d = c - u'0';
        } else if (base == 16 && c >= u'a' && c <= u'f') {
            d = c - u'a' + 10;
        }
        if (d < 0)
            return false;  // anything after the digits, blanks included
        magnitude = magnitude * base + d;
        // Tested after each digit, so the 64-bit sum cannot overflow however long the text; the
        // bound is INT32_MAX + 1 to let "-2147483648" through.
        if (magnitude > 2147483648LL)
            return false;
    }
    const std::int64_t v = negative ? -magnitude : magnitude;
    // Without its minus sign, 2147483648 passes the loop and is refused here.
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    if (value)
        *value = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t StrToInt(const QString& text) {
    std::int32_t v = 0;
    if (!TryStrToInt(text, &v)) {
        throw EConvertError(
            QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    }
    return v;
}
