#pragma once

#include <functional>

#include "Unit1.h"

// The four windows, created in this order: main window, exit question,
// information window, text window. The text window takes its geometry from
// the main window's fields, which the main window's creation has loaded.
// `mainWindowMade` runs between the main window and the others: none of them
// is seen at start, so the main window can be shown before they exist.
void CreateWindows(TOutside outside, const std::function<void()>& mainWindowMade = {});
// Destroys them last-created first, so the text window hands its geometry
// back before the main window saves the settings.
void DestroyWindows();
