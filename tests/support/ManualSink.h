// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>
#include <vector>

#include "AudioSink.h"

// A sound sink whose clock the test moves by hand: nothing is heard until the
// test advances it, so event timing can be checked to the sample.
class ManualSink final : public AudioSink {
public:
    static constexpr std::size_t kBuffer = kSampleRate / 20;  // 50 ms, like the real one

    void setClient(Client* client) override { client_ = client; }
    HRESULT connect(QString* detail) override {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        ++connects;
        if (refuse) {
            if (detail)
                *detail = QStringLiteral("Connection refused");
            return VOXA_E_NO_SOUND_SERVER;
        }
        return S_OK;
    }
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }
    void kick() override {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        if (client_)
            client_->pump();
    }

    bool ready() override { return true; }
    std::size_t writable() override { return kBuffer - pending_.size(); }
    void write(const std::int16_t* samples, std::size_t count) override {
        pending_.insert(pending_.end(), samples, samples + count);
        cursor_ += count;
    }
    std::uint64_t cursor() override { return cursor_; }
    std::uint64_t played() override { return played_; }
    void startNow() override { ++starts; }
    void flush() override {
        ++flushes;
        pending_.clear();
        cursor_ = played_;
    }
    void setPaused(bool paused) override { paused_ = paused; }
    void wakeAt(std::uint64_t position) override { wake_ = position; }

    // Plays up to `samples` of what was written (less when less is there),
    // then lets the engine act on the new clock. Returns what was played.
    std::size_t advance(std::size_t samples) {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        if (paused_) {
            if (client_)
                client_->pump();
            return 0;
        }
        const std::size_t n = std::min(samples, pending_.size());
        heard.insert(heard.end(), pending_.begin(), pending_.begin() + static_cast<long>(n));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
        played_ += n;
        if (client_)
            client_->pump();
        return n;
    }
    void fail() {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        if (client_)
            client_->sinkFailed();
    }
    std::uint64_t wake() {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        return wake_;
    }
    std::size_t buffered() {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        return pending_.size();
    }

    std::vector<std::int16_t> heard;
    bool refuse = false;
    int connects = 0;
    int flushes = 0;
    int starts = 0;

private:
    std::recursive_mutex mutex_;
    Client* client_ = nullptr;
    std::vector<std::int16_t> pending_;
    std::uint64_t cursor_ = 0;
    std::uint64_t played_ = 0;
    std::uint64_t wake_ = kNever;
    bool paused_ = false;
};
