// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioSink.h"
#include "PulseSink.h"

// The real sink, with every call handed on to it: a test or a benchmark that
// watches what the engine does to its sink overrides only the calls it
// watches, and calls these to pass them on.
class PassThroughSink : public AudioSink {
public:
    PulseSink real;

    void setClient(Client* c) override { real.setClient(c); }
    HRESULT connect(QString* d) override { return real.connect(d); }
    void lock() override { real.lock(); }
    void unlock() override { real.unlock(); }
    void kick() override { real.kick(); }
    bool ready() override { return real.ready(); }
    std::size_t writable() override { return real.writable(); }
    void write(const std::int16_t* s, std::size_t n) override { real.write(s, n); }
    std::uint64_t cursor() override { return real.cursor(); }
    std::uint64_t played() override { return real.played(); }
    void beginSound() override { real.beginSound(); }
    bool rewrite(std::uint64_t from, const std::int16_t* s, std::size_t n) override {
        return real.rewrite(from, s, n);
    }
    void startNow() override { real.startNow(); }
    void flush() override { real.flush(); }
    void setPaused(bool p) override { real.setPaused(p); }
    void wakeAt(std::uint64_t p) override { real.wakeAt(p); }
};
