// SPDX-License-Identifier: GPL-3.0-or-later
#include "Factory.h"

#include "EspeakEngine.h"
#include "PulseSink.h"
#include "Synthesizer.h"

SpeechBackendFactory EspeakPulseFactory() {
    // The voices are read while the windows are made; the first engine then
    // finds them ready.
    Synthesizer::ListVoicesEarly();
    return [] { return std::make_shared<EspeakEngine>(std::make_unique<PulseSink>()); };
}
