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
    if (std::strcmp(argument, "--version") == 0) {
        line.kind = CommandLine::Version;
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
           "  -h, --help        show this text\n"
           "  --version         show the program's version\n"
           "\n"
           "A start exits with 1 when a copy already runs, or when the program cannot\n"
           "start (no display); the reason is on standard error.\n"
           "A command exits with 0 when the program took it; with 2 when no copy runs,\n"
           "there is no session bus, the bus or the copy does not answer within 1.5 s,\n"
           "or the command is not known; and with 3 when the copy took it but it does\n"
           "not apply now, as its button would be disabled (--stop while paused,\n"
           "--repeat with no text to repeat). The reason is on standard error.\n";
}

const char* VersionText() {
    return "voxanello " VOXA_VERSION "\n";
}
