// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

// The standard text-to-integer conversion of the settings: optional leading
// blanks, an optional sign, decimal digits or hexadecimal ones after "$" or
// "0x", nothing after them, within 32-bit signed range.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// False when the text is not such a number.
bool TryStrToInt(const QString& text, std::int32_t* value);
// Throws EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const QString& text);
