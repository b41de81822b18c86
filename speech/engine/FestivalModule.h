// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Festival, its Scheme and the twenty libraries that come with it live in a
// module of their own (voxa_festival), opened when the first Festival voice
// is wanted: the program starts, and speaks with espeak-ng, where Festival is
// not installed. The library is process-global and not thread-safe: one
// thread opens the module and makes every call on it.

struct FestivalUtterance {
    struct Word {
        std::string token;  // the text Festival took the word from, as given
        double start;       // seconds from the start of the wave
    };
    std::vector<std::int16_t> samples;  // at the rate asked for
    std::vector<Word> words;            // in the order spoken
    double leadingSilence = 0;          // seconds of pause the wave starts with
};

class FestivalModule {
public:
    virtual ~FestivalModule() = default;
    // "lp_diphone": false when the voice does not load.
    virtual bool selectVoice(const std::string& name, std::string* error) = 0;
    // Longer than 1 is slower; for the voice chosen last.
    virtual void setDurationStretch(double stretch) = 0;
    // Synthesises one piece of 8-bit text; false, with Festival's reason, when
    // it could not.
    virtual bool synthesise(const std::string& text, int sampleRate, FestivalUtterance* out,
                            std::string* error) = 0;
};

// The module's one entry point: starts Festival (its Scheme init files from
// `libdir`) and returns it, or null with the reason.
extern "C" FestivalModule* voxa_festival_start(const char* libdir, std::string* error);
using FestivalStartFunction = FestivalModule* (*)(const char*, std::string*);
