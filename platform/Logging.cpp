// SPDX-License-Identifier: GPL-3.0-or-later
#include "Logging.h"

// Off unless QT_LOGGING_RULES switches them on: the debug level is the one
// used, and it is disabled here by default.
Q_LOGGING_CATEGORY(lcClipboard, "voxanello.clipboard", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSound, "voxanello.sound", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "voxanello.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSpeech, "voxanello.speech", QtInfoMsg)
