// SPDX-License-Identifier: GPL-3.0-or-later
#include "Factory.h"

#include "EspeakEngine.h"
#include "FestivalSynthesizer.h"
#include "PulseSink.h"
#include "Synthesizer.h"
#include "SynthesizerSet.h"

std::unique_ptr<SpeechSynthesizer> AllVoices(SpeechSynthesizer::Output* output) {
    // espeak-ng's voices first, as they have always been, so that a kept
    // voice index names the same voice; Festival's after them.
    return std::make_unique<SynthesizerSet>(
        output,
        std::vector<SynthesizerSet::Maker>{
            [](SpeechSynthesizer::Output* o) { return std::make_unique<Synthesizer>(o); },
            [](SpeechSynthesizer::Output* o) { return std::make_unique<FestivalSynthesizer>(o); }});
}

SpeechBackendFactory EspeakPulseFactory() {
    // The voices are read while the windows are made; the first engine then
    // finds them ready.
    Synthesizer::ListVoicesEarly();
    return [] { return std::make_shared<EspeakEngine>(std::make_unique<PulseSink>(), &AllVoices); };
}
