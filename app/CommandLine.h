// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// What the command line asks for: the program itself (no arguments), one of
// the commands a running copy takes, a reading saved to a sound file, the
// usage text, the version, the voice list, or nothing known.
struct CommandLine {
    enum Kind { Run, Remote, Save, Help, Version, ListVoices, Unknown };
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

// What the program says it is: its name and version, one line.
const char* VersionText();

// The exit codes. A start: 0 after a normal end, kExitNotStarted when a
// copy already runs for the user or the program cannot start at all (no
// display, no private folder for its lock). A command: 0 when the running
// copy carried it out; kExitNoCopy when it could not be delivered (no copy,
// no session bus, a bus or copy that does not answer in time, an argument
// not understood); kExitNotCarriedOut when the copy took it but it does not
// apply now, as a disabled button (stop while paused, repeat with no text).
constexpr int kExitNotStarted = 1;
constexpr int kExitNoCopy = 2;
constexpr int kExitNotCarriedOut = 3;
