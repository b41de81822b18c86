// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QObject;

// Opens a file with the application the desktop has for its type, as a file
// manager would: by absolute path, through the desktop's own handler
// (xdg-open). When the desktop has no application for that type, `fallback`
// (a page any browser shows) is opened instead, if one is given; so it is
// when `file` is missing and `fallback` is there.
//
// Returns at once: asking the desktop runs in helper processes whose answers
// come back through `context`'s event loop; nothing is opened when `context`
// is destroyed first. What the opened application does is not followed.
void OpenWithDesktop(const QString& file, const QString& fallback, QObject* context);
