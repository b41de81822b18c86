// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// What every clipboard reader does with the bytes an owner hands over.

// A page's HTML: UTF-8, or UTF-16 with a byte-order mark as some browsers
// offer it.
QString DecodeClipboardHtml(const QByteArray& bytes);

// The value of a password manager's x-kde-passwordManagerHint: true when it
// marks the offer secret.
bool IsSecretHint(const QByteArray& bytes);
