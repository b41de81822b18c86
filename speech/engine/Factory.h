// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SpeechBackend.h"

// The real engine: espeak-ng playing through the sound server.
SpeechBackendFactory EspeakPulseFactory();
