// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <cstdlib>
#include <cstring>

namespace {

// Pairs the text typed on the command line with the string that ParseCommandLine copies into
// CommandLine::method when the whole argument matches.
struct Option {
    const char* name;
    const char* method;
};

// Each command does what its tool-bar button or menu item does.
constexpr Option kOptions[] = {
    {"--pause-resume", "PauseResume"},
    {"--stop", "Stop"},
    {"--repeat", "Repeat"},
    {"--next-sentence", "NextSentence"},
    {"--previous-sentence", "PreviousSentence"},
    {"--read-selection", "ReadSelection"},
    {"--read-clipboard", "ReadClipboard"},
};

// The save's own options, "--NAME=N" with N a whole number within [low, high].
struct NumberOption {
    const char* name;
    int low;
    int high;
    // A pointer to member, so one loop in SetNumber can fill any of the three fields. They are
    // optionals so that a given 0 stays distinct from an option left out, which SaveReading
    // replaces with its own default.
    std::optional<int> CommandLine::*field;
};
// Both bounds are accepted values. The usage text states the volume and rate ranges again, so a
// change here must be made there too.
constexpr NumberOption kSaveOptions[] = {
    {"--voice", 0, 9999, &CommandLine::voice},
    {"--volume", 0, 100, &CommandLine::volume},
    {"--rate", -10, 10, &CommandLine::rate},
};

// Sets the option `argument` gives; false when it names none, or its number
// is not one.
bool SetNumber(const char* argument, CommandLine& line) {
    for (const NumberOption& option : kSaveOptions) {
        const std::size_t length = std::strlen(option.name);
        // The name must be followed directly by '=': "--volume" alone and "--volumes=5" both fail
        // here. Reading argument[length] stays within the string, because the match just before it
        // proves that at least that many characters exist.
        if (std::strncmp(argument, option.name, length) != 0 || argument[length] != '=')
            continue;
        const char* digits = argument + length + 1;
        char* end = nullptr;
        const long n = std::strtol(digits, &end, 10);
        // Refuses "--rate=" (no digits), "--rate=2x" (text left over) and "--rate=11" (out of
        // range). A number too big for long comes back as LONG_MAX or LONG_MIN, which the range
        // test refuses as well.
        if (*digits == '\0' || *end != '\0' || n < option.low || n > option.high)
            return false;
        // The range test has passed, so the narrowing loses nothing. An option given twice keeps
        // the last number.
        line.*option.field = static_cast<int>(n);
        return true;
    }
    return false;
}

// --save [--voice=N] [--volume=N] [--rate=N] FILE [TEXTFILE]
CommandLine ParseSave(int argc, char** argv) {
    CommandLine line;
    line.kind = CommandLine::Save;
    // Starts past the program's name and "--save" itself.
    int i = 2;
    // Options end at the first argument without a leading "--"; whatever follows counts as a file
    // name, even if it looks like an option.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (!SetNumber(argv[i], line)) {
            line.kind = CommandLine::Unknown;
            line.argument = QString::fromLocal8Bit(argv[i]);
            return line;
        }
    }
    // For "--save --rate=2 a.wav b.txt", argc is 5 and i stops at 3, which leaves 2: the sound
    // file and the text file.
    const int left = argc - i;
    if (left < 1 || left > 2) {
        line.kind = CommandLine::Unknown;
        // With no file at all the message can only point at "--save"; with too many, it names the
        // first one beyond the two allowed.
        line.argument = left < 1 ? QStringLiteral("--save") : QString::fromLocal8Bit(argv[i + 2]);
        return line;
    }
    line.soundFile = QString::fromLocal8Bit(argv[i]);
    if (left == 2)
        line.textFile = QString::fromLocal8Bit(argv[i + 1]);
    return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    if (argc <= 1)
        return line;
    const char* argument = argv[1];
    // Tested before the limit of one argument below, since a save takes several.
    if (std::strcmp(argument, "--save") == 0)
        return ParseSave(argc, argv);
    // Filled in for every command, so the fall-through at the end need only set the kind.
    line.argument = QString::fromLocal8Bit(argument);
    // One command at a time: a shortcut runs one.
    if (argc > 2) {
        line.kind = CommandLine::Unknown;
        // The second argument is the one reported, whatever the first was: "--stop --repeat" gives
        // "--repeat".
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

// A string literal, so the caller must not free or change it. Commands listed here are not
// generated from kOptions: an added one needs its line in both.
const char* UsageText() {
    return "Usage: voxanello [COMMAND]\n"
           "Reads aloud every text copied to the clipboard.\n"
           "\n"
           "Without a command, starts the program (one copy runs for each user).\n"
           "A command is sent to the copy that runs, which acts as its tool bar would:\n"
           "  --pause-resume    pause the reading, or resume it\n"
           "  --stop            stop the reading\n"
           "  --repeat          read the last text again\n"
           "  --next-sentence   read on from the next sentence (paused, stay paused)\n"
           "  --previous-sentence\n"
           "                    read again from the start of this sentence, or of the\n"
           "                    one before within its first second\n"
           "  --read-selection  read the text selected now (without copying it)\n"
           "  --read-clipboard  read the clipboard's text, even when it was read last\n"
           "  -h, --help        show this text\n"
           "  --version         show the program's version\n"
           "  --list-voices     print the voices as the voice list shows them, each\n"
           "                    with its index, without starting the program\n"
           "\n"
           "A start exits with 1 when a copy already runs, or when the program cannot\n"
           "start (no display); the reason is on standard error.\n"
           "A command exits with 0 when the program took it; with 2 when no copy runs,\n"
           "there is no session bus, the bus or the copy does not answer within 1.5 s,\n"
           "or the command is not known; and with 3 when the copy took it but it does\n"
           "not apply now, as its button would be disabled (--stop while paused,\n"
           "--repeat with no text to repeat). The reason is on standard error.\n"
           "\n"
           "voxanello --save [--voice=N] [--volume=N] [--rate=N] FILE [TEXTFILE]\n"
           "  writes the reading of TEXTFILE (else of standard input) to the sound file\n"
           "  FILE: .wav, .flac, .ogg (Vorbis) or .opus, in the voice of the settings at\n"
           "  volume 100 and rate 0, or in voice N of the list (from 0), at volume 0 to\n"
           "  100 and rate -10 to 10 as given. Needs no display and no running copy;\n"
           "  exits with 1, leaving no file, when it cannot write FILE.\n";
}

const char* VersionText() {
    // Joined by the compiler from adjacent literals, so VOXA_VERSION must expand to a quoted
    // string.
    return "voxanello " VOXA_VERSION "\n";
}
