// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "SpeechResult.h"

// Where the engine's samples go, and the clock that times its events.
//
// Positions are on the sink's timeline: sample n is the n-th sample written
// since the sink's stream opened, and played() is the sample being heard now.
// Calls marked "locked" are made with the sink's lock held: either from
// inside Client::pump (which the sink calls with it held) or inside
// withLock. The lock order is always: sink lock, then the engine's own.
class AudioSink {
public:
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    static constexpr int kSampleRate = 22050;

    class Client {
    public:
        virtual ~Client() = default;
        // The sink can take data, was resynchronised, or reached a wake time.
        virtual void pump() = 0;
        // The sound server went away: everything queued is over.
        virtual void sinkFailed() = 0;
    };

    virtual ~AudioSink() = default;
    virtual void setClient(Client* client) = 0;

    // Connects to the sound server and opens the stream if that is not done
    // yet. Not locked, and never waits for the server: S_OK while the
    // connection is being made (what is written then waits for it, and ends
    // through sinkFailed if it cannot be made); fails at once, with the reason
    // in `detail`, when the server is known to be gone.
    virtual HRESULT connect(QString* detail) = 0;

    virtual void lock() = 0;
    virtual void unlock() = 0;
    template <class F>
    void withLock(F&& f) {
        lock();
        try {
            f();
        } catch (...) {
            unlock();
            throw;
        }
        unlock();
    }
    // Takes the lock and pumps the client; from any thread but the sink's own.
    virtual void kick() = 0;

    // Locked from here on.
    virtual bool ready() = 0;            // stream open and in step with the server
    virtual std::size_t writable() = 0;  // samples it takes now
    virtual void write(const std::int16_t* samples, std::size_t count) = 0;
    virtual std::uint64_t cursor() = 0;  // timeline position of the next sample written
    virtual std::uint64_t played() = 0;  // timeline position being heard now
    // The next sample written begins a run of sound (a text, or where a skip
    // landed): a sink that plays through a longer queue once sound flows
    // goes back to its short one here, so the run is heard at once.
    virtual void beginSound() {}
    // Writes `count` samples over the timeline from `from` on, up to cursor()
    // (from >= played()): sound written and not heard yet is replaced, as far
    // as the server has not played it; none is lost or played twice. False
    // when this sink cannot, and the old sound plays out.
    virtual bool rewrite(std::uint64_t from, const std::int16_t* samples, std::size_t count) {
        (void)from;
        (void)samples;
        (void)count;
        return false;
    }
    virtual void startNow() = 0;  // play what is written even if it is short
    virtual void flush() = 0;     // drop what is written and not heard
    virtual void setPaused(bool paused) = 0;
    virtual void wakeAt(std::uint64_t position) = 0;  // kNever: no wake
};
