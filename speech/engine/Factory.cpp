#include "Factory.h"

#include "EspeakEngine.h"
#include "PulseSink.h"

SpeechBackendFactory EspeakPulseFactory() {
    return [] { return std::make_shared<EspeakEngine>(std::make_unique<PulseSink>()); };
}
