// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <cstring>

namespace {

struct Option {
    const char* name;
    const char* method;
};

// Each command does what its tool-bar button or menu item does.
constexpr Option kOptions[] = {
    {"--pause-resume", "PauseResume"},
    {"--stop", "Stop"},
    {"--repeat", "Repeat"},
    {"--read-selection", "ReadSelection"},
    {"--read-clipboard", "ReadClipboard"},
};

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    if (argc <= 1)
        return line;
    const char* argument = argv[1];
    line.argument = QString::fromLocal8Bit(argument);
    // One command at a time: a shortcut runs one.
    if (argc > 2) {
        line.kind = CommandLine::Unknown;
        line.argument = QString::fromLocal8Bit(argv[2]);
        return line;
    }
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        line.kind = CommandLine::Help;
        return line;
    }
    if (std::strcmp(argument, "--list-voices") == 0) {
        line.kind = CommandLine::ListVoices;
        return line;
    }
    for (const Option& option : kOptions) {
        if (std::strcmp(argument, option.name) == 0) {
            line.kind = CommandLine::Remote;
            line.method = QString::fromLatin1(option.method);
            return line;
        }
    }
    line.kind = CommandLine::Unknown;
    return line;
}

const char* UsageText() {
    return "Usage: voxanello [COMMAND]\n"
           "Reads aloud every text copied to the clipboard.\n"
           "\n"
           "Without a command, starts the program (one copy runs for each user).\n"
           "A command is sent to the copy that runs, which acts as its tool bar would:\n"
           "  --pause-resume    pause the reading, or resume it\n"
           "  --stop            stop the reading\n"
           "  --repeat          read the last text again\n"
           "  --read-selection  read the text selected now (without copying it)\n"
           "  --read-clipboard  read the clipboard's text, even when it was read last\n"
           "  --help            show this text\n"
           "  --list-voices     print the voices as the voice list shows them, each\n"
           "                    with its index, without starting the program\n"
           "\n"
           "A command exits with 0 when the program took it, and with 2 when no copy\n"
           "runs, there is no session bus, or the command is not known.\n";
}
