// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>

#include "AudioSink.h"
#include "StepClock.h"

// Plays through the PulseAudio server (or PipeWire's PulseAudio service) on a
// stream that stays open between texts, so the next text starts at once. The
// stream's own playback clock times the events. The connection is made on the
// sound thread: no caller ever waits for the server.
class PulseSink final : public AudioSink {
public:
    PulseSink();
    ~PulseSink() override;
    PulseSink(const PulseSink&) = delete;
    PulseSink& operator=(const PulseSink&) = delete;

    void setClient(Client* client) override { client_ = client; }
    HRESULT connect(QString* detail) override;
    void lock() override;
    void unlock() override;
    void kick() override;

    bool ready() override;
    std::size_t writable() override;
    void write(const std::int16_t* samples, std::size_t count) override;
    std::uint64_t cursor() override { return cursor_; }
    std::uint64_t played() override;
    void beginSound() override;
    bool rewrite(std::uint64_t from, const std::int16_t* samples, std::size_t count) override;
    void startNow() override;
    void flush() override;
    void setPaused(bool paused) override;
    void wakeAt(std::uint64_t position) override;

private:
    static void contextState(pa_context* c, void* self);
    static void streamState(pa_stream* s, void* self);
    static void streamWrite(pa_stream* s, size_t bytes, void* self);
    static void wakeFired(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                          void* self);
    static void streamDrained(pa_stream* s, void* self);
    static void streamStarted(pa_stream* s, void* self);
    static void timingUpdated(pa_stream* s, int ok, void* self);
    static void timingShifted(pa_stream* s, int ok, void* self);
    static void corked(pa_stream* s, int ok, void* self);
    static void uncorked(pa_stream* s, int ok, void* self);
    void corkDone(pa_stream* s, bool corked, int ok);
    static void flushDone(pa_stream* s, int ok, void* self);
    static void resynced(pa_stream* s, int ok, void* self);
    static void answerLate(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                           void* self);
    static void probeFired(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                           void* self);
    static void attemptTimedOut(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                                void* self);

    static pa_buffer_attr queue(bool large);
    void setQueue(bool large);
    void startAttempt();
    void openStream();
    void teardown();
    void failed();
    // Tells the log that the server would not do `what`, and why.
    void logRefused(const char* what);
    // Something was asked of the server or given to it: it must say
    // something back in time, or is given up on (answerLate).
    void expectAnswer();
    void answered();
    // Asks the server for its clock: `now`, or if it was last asked long enough ago.
    void refreshTiming(bool now);
    // Sets the clock from the server's last timing answer.
    void takeTiming();
    // Where the server takes our sound may have changed: it is asked for its
    // clock every few milliseconds for a while, so that whether and how it
    // takes the stream in periods is seen (StepClock).
    void probe();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* wake_ = nullptr;
    pa_time_event* attemptTimer_ = nullptr;
    pa_time_event* answerTimer_ = nullptr;
    pa_time_event* probeTimer_ = nullptr;
    int probesLeft_ = 0;
    StepClock steps_;
    pa_usec_t lastTry_ = 0;    // when the server was last reached for
    QString lastError_;        // why it could not be
    bool unanswered_ = false;  // the last attempt was given up on: the server never answered
    Client* client_ = nullptr;
    std::uint64_t cursor_ = 0;
    std::uint64_t lastPlayed_ = 0;
    pa_usec_t lastTimingRequest_ = 0;
    // The sample heard at `at` (our clock), running on from there at the
    // sample rate if `running`, up to `until`.
    struct Clock {
        bool known = false;
        std::uint64_t from = 0;
        pa_usec_t at = 0;
        bool running = false;
        std::uint64_t until = kNever;
    } clock_;
    bool resyncing_ = false;
    bool paused_ = false;
    bool serverCorked_ = false;  // as of the server's last answer to a cork
    bool large_ = false;         // the long queue, once sound flows
    bool growing_ = false;       // its sound is being written, the server not told yet
    std::uint64_t runFrom_ = 0;  // cursor where the current run of sound began
    bool rested_ = true;         // nothing of ours is playing: see beginSound()
    bool dry_ = false;           // the server ran out of our sound, and none was written since
    pa_usec_t dryAt_ = 0;        // when it last did
    bool padded_ = false;        // silence follows the last run's end, from padFrom_ to the cursor
    std::uint64_t padFrom_ = 0;
    bool dead_ = false;
    std::atomic<bool> live_{false};  // connected with a stream, and not failed
};
