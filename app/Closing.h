// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Unit1.h"

class TerminationSignals;

// The program's run: the four windows are created, the main window is shown
// and the event loop runs until the main window closes; then the windows are
// destroyed, last-created first, which saves the settings. A termination
// signal ends it the same orderly way at any moment, whatever box is up:
// from then on nobody is asked anything and failures go to the standard
// error stream.
void RunWindows(TOutside outside, TerminationSignals* termination);
