// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// What the program drops in silence, for a user asking why a copy was not
// read. Every category is off by default; switch one on with, for example,
//   QT_LOGGING_RULES="voxanello.*.debug=true" voxanello
// Messages say what happened and why, never a copied text or a secret.
Q_DECLARE_LOGGING_CATEGORY(lcClipboard)  // voxanello.clipboard: reads timed out, refused, skipped
Q_DECLARE_LOGGING_CATEGORY(lcSound)      // voxanello.sound: the sound server's errors
Q_DECLARE_LOGGING_CATEGORY(lcSettings)   // voxanello.settings: the settings file
// voxanello.speech: the pronunciation file; its lines that do not parse are
// warnings, shown by default (by number, never their text).
Q_DECLARE_LOGGING_CATEGORY(lcSpeech)
