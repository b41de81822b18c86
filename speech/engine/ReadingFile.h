// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "SpeechBackend.h"

// A reading kept as a sound file instead of heard: the engine's own sound for
// a text, at the voice, volume and rate given, written as fast as it is made
// (no sound server, no playback). The file is written beside its final name
// and takes that name only once it is whole: a failure (a folder that is not
// there, a full disk) leaves no half-written file, and an older file of that
// name stays as it was.
class TReadingFile {
public:
    struct Options {
        int voice = 0;  // index into the engine's voice list
        int volume = 100;
        int wordsPerMinute = 175;
        // What the voice is told beside the text, as when the program reads.
        ReadingOptions reading;
    };
    // How far the writing is: the text's characters read, of how many, and
    // the seconds of sound written.
    using Progress = std::function<void(qsizetype read, qsizetype of, double seconds)>;

    // The file types by their endings, as the user names them.
    static const char* const kKnownEndings;
    // Whether the file's ending names a type that can be written.
    static bool KnownType(const QString& path);

    // Writes the reading of `text` to `path`: WAV and FLAC sample for sample
    // as the engine makes it, Ogg Vorbis (.ogg, .oga) and Ogg Opus (.opus)
    // compressed. Progress is told on the calling thread, about five times
    // a second. False, with a sentence saying why in `error`, on failure.
    static bool Write(const QString& path, const QString& text, const Options& options,
                      const Progress& progress, QString* error);
};
