#pragma once

#include "Unit1.h"

// The four windows, created in this order: main window, exit question,
// information window, text window. The text window takes its geometry from
// the main window's fields, which the main window's creation has loaded.
void CreateWindows(TOutside outside);
// Destroys them last-created first, so the text window hands its geometry
// back before the main window saves the settings.
void DestroyWindows();
