// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "Unit1.h"

class QWidget;

// The four windows, created in this order: main window, exit question,
// information window, text window. The text window is made with its part of
// the settings, which the main window's creation has loaded.
// `mainWindowMade` runs between the main window and the others: none of them
// is seen at start, so the main window can be shown before they exist.
void CreateWindows(TOutside outside, const std::function<void()>& mainWindowMade = {});
// Saves the settings, each window's part taken back from it, then destroys
// the windows last-created first.
void DestroyWindows();
// Takes each window's part of the settings back and writes them all; a
// failure goes to the main window's boxes.
void SaveWindowsSettings();

// Lets every label of `window` show the whole of its text in the face the
// system gives it: a label too small for its text grows (downwards when it
// wraps its text, else to the right), what lies wholly below or beside it
// moves with its edge, and the boxes around it, up to the window, grow to
// hold it. Sizes laid out for other faces then never cut a text. Done again
// whenever a label's font changes.
void FitLabels(QWidget* window);
