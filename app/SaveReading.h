// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

struct CommandLine;

// voxanello --save: the reading of a text written to a sound file, in the
// voice the settings hold, without the program's windows, its lock or a
// display; the settings are read, never written. The exit code: 0 when the
// file is written, 1 when it is not (the reason on standard error).
int SaveReading(int argc, char* argv[], const CommandLine& line);
