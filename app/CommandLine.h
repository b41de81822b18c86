// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What the command line asks for: the program itself (no arguments), one of
// the commands a running copy takes, the usage text, the voice list, or
// nothing known.
struct CommandLine {
    enum Kind { Run, Remote, Help, ListVoices, Unknown };
    Kind kind = Run;
    QString method;    // Remote: the running copy's method that does it
    QString argument;  // Unknown: the argument not understood
};

CommandLine ParseCommandLine(int argc, char** argv);

// The usage text, the same for --help and for an argument not understood.
const char* UsageText();
