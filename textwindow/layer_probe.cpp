// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled only by the layering test, which expects it to fail: the text
// window is below the main window and must not see its header.
#include "Unit1.h"
