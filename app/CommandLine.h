// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// What the command line asks for: the program itself (no arguments), one of
// the commands a running copy takes, a reading saved to a sound file, the
// usage text, or nothing known.
struct CommandLine {
    enum Kind { Run, Remote, Save, Help, Unknown };
    Kind kind = Run;
    QString method;    // Remote: the running copy's method that does it
    QString argument;  // Unknown: the argument not understood
    // Save: the sound file, the text's file (empty: standard input), and the
    // voice, volume and rate when given instead of the settings' own.
    QString soundFile;
    QString textFile;
    std::optional<int> voice;
    std::optional<int> volume;
    std::optional<int> rate;
};

CommandLine ParseCommandLine(int argc, char** argv);

// The usage text, the same for --help and for an argument not understood.
const char* UsageText();
