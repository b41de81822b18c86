// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "SpeechBackend.h"
#include "SpeechSynthesizer.h"

// Every installed voice: espeak-ng's, then Festival's.
std::unique_ptr<SpeechSynthesizer> AllVoices(SpeechSynthesizer::Output* output);

// The real engine: all the voices, playing through the sound server.
SpeechBackendFactory EspeakPulseFactory();
