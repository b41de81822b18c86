// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <QString>

// libespeak-ng and libpulse, with the twenty libraries they bring, are loaded
// when the engine first needs them, on the thread that first does (the one
// reading the voices while the windows are made), not by the dynamic linker
// before the program's first line, on the way to the first window.
//
// Each table holds the functions the engine calls, under their own names less
// the library's prefix, typed by the library's own headers. get() loads the
// library once per process and returns the table, or null when the library
// cannot be loaded; error() then tells why.

// clang-format off
#define VOXA_ESPEAK_FUNCTIONS(X)     \
    X(espeak_, ListVoices)           \
    X(espeak_, SetParameter)         \
    X(espeak_, SetSynthCallback)     \
    X(espeak_, SetVoiceByName)       \
    X(espeak_, Synth)                \
    X(espeak_ng_, InitializePath)    \
    X(espeak_ng_, Initialize)        \
    X(espeak_ng_, InitializeOutput)  \
    X(espeak_ng_, GetSampleRate)     \
    X(espeak_ng_, ClearErrorContext)

#define VOXA_PULSE_FUNCTIONS(X)           \
    X(pa_, context_connect)               \
    X(pa_, context_disconnect)            \
    X(pa_, context_errno)                 \
    X(pa_, context_get_state)             \
    X(pa_, context_new)                   \
    X(pa_, context_rttime_new)            \
    X(pa_, context_rttime_restart)        \
    X(pa_, context_set_state_callback)    \
    X(pa_, context_unref)                 \
    X(pa_, operation_unref)               \
    X(pa_, rtclock_now)                   \
    X(pa_, stream_connect_playback)       \
    X(pa_, stream_cork)                   \
    X(pa_, stream_disconnect)             \
    X(pa_, stream_flush)                  \
    X(pa_, stream_get_state)              \
    X(pa_, stream_get_timing_info)        \
    X(pa_, stream_new)                    \
    X(pa_, stream_set_buffer_attr)        \
    X(pa_, stream_set_started_callback)   \
    X(pa_, stream_set_state_callback)     \
    X(pa_, stream_set_underflow_callback) \
    X(pa_, stream_set_write_callback)     \
    X(pa_, stream_trigger)                \
    X(pa_, stream_unref)                  \
    X(pa_, stream_update_timing_info)     \
    X(pa_, stream_writable_size)          \
    X(pa_, stream_write)                  \
    X(pa_, strerror)                      \
    X(pa_, threaded_mainloop_free)        \
    X(pa_, threaded_mainloop_get_api)     \
    X(pa_, threaded_mainloop_lock)        \
    X(pa_, threaded_mainloop_new)         \
    X(pa_, threaded_mainloop_start)       \
    X(pa_, threaded_mainloop_stop)        \
    X(pa_, threaded_mainloop_unlock)      \
    X(pa_, usec_to_bytes)
// clang-format on

#define VOXA_LIBRARY_FIELD(prefix, name) decltype(&::prefix##name) name = nullptr;

struct EspeakLibrary {
    VOXA_ESPEAK_FUNCTIONS(VOXA_LIBRARY_FIELD)

    static const EspeakLibrary* get();
    static QString error();
};

struct PulseLibrary {
    VOXA_PULSE_FUNCTIONS(VOXA_LIBRARY_FIELD)

    static const PulseLibrary* get();
    static QString error();
};
