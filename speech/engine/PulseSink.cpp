// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseSink.h"

#include "Libraries.h"
#include "Logging.h"

#include <algorithm>
#include <vector>

namespace {

// Used only by a sink that has its loop, which it has only with the library.
const PulseLibrary& pa() {
    return *PulseLibrary::get();
}

constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, AudioSink::kSampleRate, 1};
// A run of sound starts with about 50 ms in the server, so its first sample
// is heard at once; the clock is exact to a few milliseconds either way. (A
// volume change rewrites what is queued: it does not wait for it to play.)
constexpr pa_usec_t kTargetLatency = 50 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kStartBuffer = 10 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kRequestSize = 10 * PA_USEC_PER_MSEC;
// Once this much of a run has been heard, the queue grows to this. The
// server asks for more each time the request size has played, and each of
// its questions wakes the sound thread: a second's queue asked for twice a
// second.
constexpr std::uint64_t kGrowAfter = AudioSink::kSampleRate / 5;  // 200 ms
constexpr pa_usec_t kLargeLatency = 1000 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kLargeRequest = 500 * PA_USEC_PER_MSEC;
// Told of the longer queue, the server lets the device hold more of the
// stream at once, and a device that cannot take back what it holds (a
// Bluetooth or pipe sink, PipeWire) takes it at once: had the stream less,
// the device would play silence there, heard as a gap. So the longer
// queue's sound is written first, and the server told once this much waits.
constexpr std::uint64_t kGrowWith = AudioSink::kSampleRate * 2 / 5;  // 400 ms
// Between the server's timing answers the clock runs on our own clock, which
// keeps it exact to about a millisecond for a second and more. So the server
// is asked at once only where its clock starts, stops or shifts (a run of
// sound starts or runs dry, the queue changes, pause and resume), else at
// most this often: each question and each answer is a wake-up.
constexpr pa_usec_t kTimingRefresh = 1 * PA_USEC_PER_SEC;
// While events are due the clock is re-read at least this often.
constexpr pa_usec_t kLongestWake = kTimingRefresh;
// A server may play a stream only a whole period at a time (PipeWire's
// PulseAudio service does): less than a period waits in the server until
// more comes, and a run of sound shorter than that (a blank text's one
// sample) is never played at all. Silence after the end of each run makes
// the period up, whatever the server's period, up to this.
constexpr std::uint64_t kEndPad = AudioSink::kSampleRate / 10;  // 100 ms
// Where the server's clock starts or shifts, it is asked this often, this many
// times: long enough to see it take two of its longest periods (PipeWire's
// longest is 2048 samples at 48 kHz, 43 ms), often enough to place where it
// took them within a millisecond either way.
constexpr pa_usec_t kProbeEvery = 2 * PA_USEC_PER_MSEC;
constexpr int kProbes = 60;
constexpr pa_usec_t kConnectTimeout = 3 * PA_USEC_PER_SEC;
// A server that takes sound or a question and says nothing for this long
// (it is stopped, or hangs) is given up on as one that never answered. A
// server that plays asks for more at least twice a second.
constexpr pa_usec_t kAnswerTimeout = 3 * PA_USEC_PER_SEC;
constexpr pa_usec_t kRetryInterval = 1 * PA_USEC_PER_SEC;

void drop(pa_operation* op) {
    if (op)
        pa().operation_unref(op);
}

}  // namespace

PulseSink::PulseSink() : loop_(PulseLibrary::get() ? pa().threaded_mainloop_new() : nullptr) {
    if (!loop_)
        return;
    // The server is reached for when the engine is prepared (once start-up
    // is over) or by the first text, whichever comes first.
    pa().threaded_mainloop_start(loop_);
}

PulseSink::~PulseSink() {
    if (!loop_)
        return;
    pa().threaded_mainloop_lock(loop_);
    teardown();
    pa().threaded_mainloop_unlock(loop_);
    pa().threaded_mainloop_stop(loop_);
    pa().threaded_mainloop_free(loop_);
}

void PulseSink::lock() {
    pa().threaded_mainloop_lock(loop_);
}
void PulseSink::unlock() {
    pa().threaded_mainloop_unlock(loop_);
}

void PulseSink::kick() {
    lock();
    if (client_)
        client_->pump();
    unlock();
}

HRESULT PulseSink::connect(QString* detail) {
    if (!loop_) {
        if (detail)
            *detail = PulseLibrary::get() ? QStringLiteral("cannot start the sound thread")
                                          : PulseLibrary::error();
        return VOXA_E_NO_SOUND_SERVER;
    }
    // The usual case, without waiting for the sound thread's lock.
    if (live_.load())
        return S_OK;
    // Never waits for the server: a text given while the connection is
    // being made waits for it in the queue; one given while the server is
    // known to be gone fails now.
    lock();
    HRESULT hr = S_OK;
    if (context_ && !dead_ && pa().context_get_state(context_) == PA_CONTEXT_READY) {
        if (!stream_)
            openStream();
        live_ = stream_ != nullptr;
        if (!stream_) {
            lastError_ = QStringLiteral("the sound server refused a stream");
            hr = VOXA_E_SOUND_STREAM;
        }
    } else if (!context_ || dead_) {
        // Gone: try again, but no more than once a second however many
        // texts come. A server that did not answer the last time is taken
        // to be as gone as one that refuses: this text fails, and is told,
        // while the new attempt goes on.
        const bool unanswered = unanswered_;
        if (lastTry_ == 0 || pa().rtclock_now() - lastTry_ >= kRetryInterval)
            startAttempt();
        if (!context_ || dead_ || unanswered)
            hr = VOXA_E_NO_SOUND_SERVER;
    }
    if (Failed(hr) && detail)
        *detail = lastError_;
    unlock();
    return hr;
}

void PulseSink::startAttempt() {
    teardown();
    lastTry_ = pa().rtclock_now();
    context_ = pa().context_new(pa().threaded_mainloop_get_api(loop_), "Voxanello");
    if (!context_) {
        lastError_ = QStringLiteral("out of memory");
        return;
    }
    pa().context_set_state_callback(context_, &PulseSink::contextState, this);
    // A server that is not there refuses at once, inside this call.
    if (pa().context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        !PA_CONTEXT_IS_GOOD(pa().context_get_state(context_))) {
        lastError_ = QString::fromUtf8(pa().strerror(pa().context_errno(context_)));
        qCDebug(lcSound, "cannot reach the sound server: %s", qUtf8Printable(lastError_));
        teardown();
        return;
    }
    // One that takes the connection and never answers is given up on.
    attemptTimer_ = pa().context_rttime_new(context_, lastTry_ + kConnectTimeout,
                                            &PulseSink::attemptTimedOut, this);
}

void PulseSink::attemptTimedOut(pa_mainloop_api* api, pa_time_event* e, const struct timeval*,
                                void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    api->time_free(e);
    sink->attemptTimer_ = nullptr;
    if (sink->context_ && pa().context_get_state(sink->context_) != PA_CONTEXT_READY) {
        sink->lastError_ = QStringLiteral("the sound server did not answer");
        qCDebug(lcSound, "the sound server took the connection and did not answer in %llu ms",
                static_cast<unsigned long long>(kConnectTimeout / PA_USEC_PER_MSEC));
        sink->unanswered_ = true;
        sink->failed();
    }
}

void PulseSink::openStream() {
    stream_ = pa().stream_new(context_, "Speech", &kSpec, nullptr);
    if (!stream_) {
        logRefused("open a stream");
        return;
    }
    pa().stream_set_state_callback(stream_, &PulseSink::streamState, this);
    pa().stream_set_write_callback(stream_, &PulseSink::streamWrite, this);
    pa().stream_set_underflow_callback(stream_, &PulseSink::streamDrained, this);
    pa().stream_set_started_callback(stream_, &PulseSink::streamStarted, this);
    const pa_buffer_attr attr = queue(false);
    large_ = false;
    growing_ = false;
    int flags = PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY;
    if (paused_)
        flags |= PA_STREAM_START_CORKED;
    cursor_ = 0;
    lastPlayed_ = 0;
    clock_ = Clock{};
    steps_ = StepClock{};
    serverCorked_ = paused_;
    resyncing_ = false;
    rested_ = true;
    dry_ = false;
    padded_ = false;
    if (pa().stream_connect_playback(stream_, nullptr, &attr, static_cast<pa_stream_flags_t>(flags),
                                     nullptr, nullptr) < 0) {
        logRefused("open a stream");
        pa().stream_unref(stream_);
        stream_ = nullptr;
    }
}

pa_buffer_attr PulseSink::queue(bool large) {
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(
        pa().usec_to_bytes(large ? kLargeLatency : kTargetLatency, &kSpec));
    attr.prebuf = static_cast<std::uint32_t>(pa().usec_to_bytes(kStartBuffer, &kSpec));
    attr.minreq = static_cast<std::uint32_t>(
        pa().usec_to_bytes(large ? kLargeRequest : kRequestSize, &kSpec));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    return attr;
}

void PulseSink::setQueue(bool large) {
    growing_ = false;
    if (large == large_ || !ready())
        return;
    large_ = large;
    const pa_buffer_attr attr = queue(large);
    // The device's latency follows the queue's: the clock must learn it.
    drop(pa().stream_set_buffer_attr(stream_, &attr, &PulseSink::timingShifted, this));
}

void PulseSink::teardown() {
    for (pa_time_event** e : {&wake_, &attemptTimer_, &answerTimer_, &probeTimer_}) {
        if (*e) {
            pa().threaded_mainloop_get_api(loop_)->time_free(*e);
            *e = nullptr;
        }
    }
    if (stream_) {
        pa().stream_set_state_callback(stream_, nullptr, nullptr);
        pa().stream_set_write_callback(stream_, nullptr, nullptr);
        pa().stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa().stream_set_started_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa().stream_get_state(stream_)))
            pa().stream_disconnect(stream_);
        pa().stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        pa().context_set_state_callback(context_, nullptr, nullptr);
        if (PA_CONTEXT_IS_GOOD(pa().context_get_state(context_)))
            pa().context_disconnect(context_);
        pa().context_unref(context_);
        context_ = nullptr;
    }
    dead_ = false;
    live_ = false;
    resyncing_ = false;
}

void PulseSink::failed() {
    if (dead_)
        return;
    dead_ = true;
    live_ = false;
    for (pa_time_event** e : {&wake_, &attemptTimer_, &answerTimer_, &probeTimer_}) {
        if (*e) {
            pa().threaded_mainloop_get_api(loop_)->time_free(*e);
            *e = nullptr;
        }
    }
    // Whatever was queued, waiting for the connection or playing, is over.
    if (client_)
        client_->sinkFailed();
}

void PulseSink::contextState(pa_context* c, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    if (c != sink->context_)
        return;
    const pa_context_state_t state = pa().context_get_state(c);
    if (state == PA_CONTEXT_READY) {
        qCDebug(lcSound, "connected to the sound server");
        sink->unanswered_ = false;
        if (sink->attemptTimer_) {
            pa().threaded_mainloop_get_api(sink->loop_)->time_free(sink->attemptTimer_);
            sink->attemptTimer_ = nullptr;
        }
        if (!sink->stream_)
            sink->openStream();
        sink->live_ = sink->stream_ != nullptr;
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // A server that had the connection and never answered has let it
        // go: it is gone, or another has taken its place. It is no longer
        // known not to answer, so the next text waits for the next attempt.
        sink->unanswered_ = false;
        sink->lastError_ = QString::fromUtf8(pa().strerror(pa().context_errno(c)));
        qCDebug(lcSound, "the connection to the sound server ended: %s",
                qUtf8Printable(sink->lastError_));
        sink->failed();
    }
}

void PulseSink::streamState(pa_stream* s, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    const pa_stream_state_t state = pa().stream_get_state(s);
    if (state == PA_STREAM_READY) {
        if (sink->client_)
            sink->client_->pump();
    } else if (!PA_STREAM_IS_GOOD(state)) {
        qCDebug(lcSound, "the sound stream failed: %s",
                pa().strerror(pa().context_errno(sink->context_)));
        sink->failed();
    }
}

void PulseSink::streamWrite(pa_stream*, size_t, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    sink->answered();
    sink->refreshTiming(false);
    if (sink->client_)
        sink->client_->pump();
}

void PulseSink::streamStarted(pa_stream*, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    sink->answered();
    sink->probe();
}

void PulseSink::timingShifted(pa_stream*, int, void* self) {
    static_cast<PulseSink*>(self)->probe();
}

void PulseSink::probe() {
    steps_.restart();
    probesLeft_ = kProbes;
    refreshTiming(true);
    if (!context_ || dead_)
        return;
    const pa_usec_t when = pa().rtclock_now() + kProbeEvery;
    if (probeTimer_) {
        pa().context_rttime_restart(context_, probeTimer_, when);
    } else {
        probeTimer_ = pa().context_rttime_new(context_, when, &PulseSink::probeFired, this);
    }
}

void PulseSink::probeFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    if (sink->probesLeft_ <= 0 || !sink->context_ || sink->dead_)
        return;
    --sink->probesLeft_;
    sink->refreshTiming(true);
    pa().context_rttime_restart(
        sink->context_, sink->probeTimer_,
        sink->probesLeft_ > 0 ? pa().rtclock_now() + kProbeEvery : PA_USEC_INVALID);
}

void PulseSink::streamDrained(pa_stream*, void* self) {
    // The server has taken everything we wrote; the device plays on what it
    // holds. Not always the end: the device's latency grows with the queue,
    // and it takes more of ours at once than was written yet.
    auto* sink = static_cast<PulseSink*>(self);
    sink->rested_ = true;
    sink->answered();
    sink->dry_ = true;
    sink->dryAt_ = pa().rtclock_now();
    sink->refreshTiming(true);
    if (sink->client_)
        sink->client_->pump();
}

void PulseSink::wakeFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    sink->refreshTiming(false);
    if (sink->client_)
        sink->client_->pump();
}

void PulseSink::refreshTiming(bool now) {
    if (!ready())
        return;
    const pa_usec_t at = pa().rtclock_now();
    if (!now && at - lastTimingRequest_ < kTimingRefresh)
        return;
    lastTimingRequest_ = at;
    expectAnswer();
    drop(pa().stream_update_timing_info(stream_, &PulseSink::timingUpdated, this));
}

void PulseSink::timingUpdated(pa_stream* s, int ok, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    if (s != sink->stream_)
        return;
    sink->answered();
    if (!ok)
        sink->logRefused("tell its clock");
    sink->takeTiming();
    // The clock may have moved (a run of sound started): what is due now is
    // told now, not at the next wake-up.
    if (sink->ready() && sink->client_)
        sink->client_->pump();
}

void PulseSink::takeTiming() {
    const pa_timing_info* t = pa().stream_get_timing_info(stream_);
    // An answer from before a cork or uncork took effect says nothing of now.
    if (!t || t->read_index_corrupt || paused_ != serverCorked_)
        return;
    auto samples = [](pa_usec_t usec) { return usec * kSampleRate / PA_USEC_PER_SEC; };
    const auto read =
        static_cast<std::uint64_t>(std::max<std::int64_t>(t->read_index, 0)) / sizeof(std::int16_t);
    clock_.known = true;
    clock_.at = pa().rtclock_now();
    clock_.until = read;
    if (serverCorked_) {
        // A corked stream hands back what the device had of it: what the
        // server has read is what was heard.
        clock_.from = read;
        clock_.running = false;
        return;
    }
    // The device is heard its own latency behind what the server has read,
    // and plays on through it; past that only if the stream is playing. The
    // answer took about transport_usec to come.
    const std::uint64_t latency = samples(t->sink_usec);
    clock_.from = (read > latency ? read - latency : 0) + samples(t->transport_usec);
    clock_.running = true;
    if (t->playing) {
        // A server that takes the stream a period at a time counts the
        // period as read while it is still being played.
        const std::int64_t heard = steps_.answer(clock_.at, static_cast<std::int64_t>(clock_.from),
                                                 static_cast<std::int64_t>(read));
        clock_.from = static_cast<std::uint64_t>(std::max<std::int64_t>(heard, 0));
        clock_.until = kNever;
        return;
    }
    steps_.notPlaying();
    if (dry_) {
        // The stream ran dry: the server has taken all we wrote, and what it
        // has not counted as read yet is inside it on the way to the device
        // (PipeWire holds back what is less than one of its periods until
        // more sound comes: at the end of a run that is the pad). It is heard, or goes before the
        // next sound written: either way nothing of ours waits to be played.
        clock_.until = cursor_;
    }
}

bool PulseSink::ready() {
    return stream_ && !dead_ && !resyncing_ && pa().stream_get_state(stream_) == PA_STREAM_READY;
}

std::size_t PulseSink::writable() {
    if (!ready())
        return 0;
    const size_t bytes = pa().stream_writable_size(stream_);
    std::size_t room = bytes == static_cast<size_t>(-1) ? 0 : bytes / sizeof(std::int16_t);
    if (growing_) {
        // The longer queue is filled before the server hears of it; the
        // server keeps what is written beyond its target.
        const std::uint64_t queued = cursor_ - std::min(cursor_, played());
        const std::uint64_t target = kLargeLatency * kSampleRate / PA_USEC_PER_SEC;
        if (queued < target)
            room = std::max<std::size_t>(room, static_cast<std::size_t>(target - queued));
    }
    return room;
}

void PulseSink::write(const std::int16_t* samples, std::size_t count) {
    if (!ready() || count == 0)
        return;
    if (pa().stream_write(stream_, samples, count * sizeof(std::int16_t), nullptr, 0,
                          PA_SEEK_RELATIVE) == 0) {
        // Dry in the middle of a run of sound: the listener heard a gap.
        if (dry_ && cursor_ != runFrom_) {
            qCDebug(lcSound,
                    "the sound server ran out of sound %.1f s into a reading, %.1f ms "
                    "before more came: a gap may be heard",
                    double(cursor_ - runFrom_) / kSampleRate,
                    double(pa().rtclock_now() - dryAt_) / PA_USEC_PER_MSEC);
        }
        cursor_ += count;
        rested_ = false;
        dry_ = false;
        padded_ = false;
        // A playing server asks for more; a corked one holds it and says nothing.
        if (!paused_)
            expectAnswer();
        // Sound is flowing: a longer queue costs the server and us far fewer
        // wake-ups and rides out a busy machine. Pause and skip stay
        // immediate: they cork and flush.
        if (!large_) {
            const std::uint64_t heard = played();
            if (!growing_ && heard >= runFrom_ + kGrowAfter)
                growing_ = true;
            if (growing_ && cursor_ >= heard + kGrowWith)
                setQueue(true);
        }
    }
}

bool PulseSink::rewrite(std::uint64_t from, const std::int16_t* samples, std::size_t count) {
    if (!ready() || count == 0)
        return false;
    // Sound that ends where the pad begins is written again with the pad
    // after it, so the write position still ends where it was.
    std::vector<std::int16_t> padded;
    if (padded_ && from + count == padFrom_) {
        padded.assign(samples, samples + count);
        padded.resize(count + (cursor_ - padFrom_), 0);
        samples = padded.data();
        count = padded.size();
    }
    if (from + count != cursor_)
        return false;
    // The server puts it over what it holds and has the device take back what
    // it had taken of it and not played yet; the write position ends where it
    // was.
    return pa().stream_write(stream_, samples, count * sizeof(std::int16_t), nullptr,
                             static_cast<std::int64_t>(from * sizeof(std::int16_t)),
                             PA_SEEK_ABSOLUTE) == 0;
}

void PulseSink::beginSound() {
    if (padded_ && ready()) {
        // The last run's pad, or what the server has not played of it, would
        // go before this run: it is dropped, and the clock learns where the
        // server now writes (the stream is not ready until it has).
        padded_ = false;
        flush();
        return;
    }
    if (!rested_)
        return;
    // A new run of sound starts on the short queue: its first sample is
    // heard within milliseconds.
    setQueue(false);
    runFrom_ = cursor_;
}

std::uint64_t PulseSink::played() {
    if (!ready() || !clock_.known)
        return lastPlayed_;
    std::uint64_t at = clock_.from;
    if (clock_.running && !paused_)
        at += (pa().rtclock_now() - clock_.at) * kSampleRate / PA_USEC_PER_SEC;
    // Nothing can have been heard past what we wrote, and the clock never
    // goes back: a fresh answer may put it a fraction of a millisecond behind.
    at = std::min({at, clock_.until, cursor_});
    lastPlayed_ = std::max(lastPlayed_, at);
    return lastPlayed_;
}

void PulseSink::startNow() {
    if (!ready() || padded_)
        return;
    // The start threshold is waived; and the server, whatever its period,
    // gets enough after the end to play all of it. Nothing is due in the
    // pad: the next run of sound drops what is left of it (beginSound).
    const std::vector<std::int16_t> silence(kEndPad, 0);
    if (pa().stream_write(stream_, silence.data(), silence.size() * sizeof(std::int16_t), nullptr,
                          0, PA_SEEK_RELATIVE) == 0) {
        padFrom_ = cursor_;
        cursor_ += silence.size();
        padded_ = true;
        dry_ = false;
    }
    drop(pa().stream_trigger(stream_, nullptr, nullptr));
}

void PulseSink::flush() {
    if (!ready())
        return;
    // The server sets its write position back to what it has read; the next
    // sample we write lands there. Learn where that is before writing again.
    resyncing_ = true;
    rested_ = true;
    expectAnswer();
    drop(pa().stream_flush(stream_, &PulseSink::flushDone, this));
}

void PulseSink::flushDone(pa_stream* s, int ok, void* self) {
    if (!ok)
        static_cast<PulseSink*>(self)->logRefused("drop the sound it held");
    drop(pa().stream_update_timing_info(s, &PulseSink::resynced, self));
}

void PulseSink::resynced(pa_stream* s, int, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    if (s != sink->stream_)
        return;
    sink->answered();
    if (const pa_timing_info* t = pa().stream_get_timing_info(s)) {
        const std::int64_t index = t->write_index_corrupt ? t->read_index : t->write_index;
        sink->cursor_ =
            static_cast<std::uint64_t>(std::max<std::int64_t>(index, 0)) / sizeof(std::int16_t);
    }
    sink->takeTiming();
    sink->resyncing_ = false;
    sink->probe();
    if (sink->client_)
        sink->client_->pump();
}

void PulseSink::setPaused(bool paused) {
    if (paused != paused_ && clock_.known) {
        // The sound stops within a millisecond: so does the clock, until the
        // server's answer after the cork or uncork.
        clock_.from = played();
        clock_.at = pa().rtclock_now();
        clock_.running = false;
    }
    paused_ = paused;
    if (stream_ && !dead_ && pa().stream_get_state(stream_) == PA_STREAM_READY) {
        expectAnswer();
        drop(pa().stream_cork(stream_, paused ? 1 : 0,
                              paused ? &PulseSink::corked : &PulseSink::uncorked, this));
    }
    if (paused)
        wakeAt(kNever);
}

void PulseSink::corked(pa_stream* s, int ok, void* self) {
    static_cast<PulseSink*>(self)->corkDone(s, true, ok);
}

void PulseSink::uncorked(pa_stream* s, int ok, void* self) {
    static_cast<PulseSink*>(self)->corkDone(s, false, ok);
}

void PulseSink::corkDone(pa_stream* s, bool corked, int ok) {
    if (s != stream_)
        return;
    answered();
    if (!ok)
        logRefused(corked ? "pause the sound" : "resume the sound");
    serverCorked_ = corked;
    if (corked)
        refreshTiming(true);
    else
        probe();
}

void PulseSink::expectAnswer() {
    if (answerTimer_ || !context_ || dead_)
        return;
    answerTimer_ = pa().context_rttime_new(context_, pa().rtclock_now() + kAnswerTimeout,
                                           &PulseSink::answerLate, this);
}

void PulseSink::answered() {
    if (answerTimer_) {
        pa().threaded_mainloop_get_api(loop_)->time_free(answerTimer_);
        answerTimer_ = nullptr;
    }
    // While our sound plays, the server keeps asking for more: the next
    // word from it is expected in time too.
    if (!rested_ && !paused_)
        expectAnswer();
}

void PulseSink::answerLate(pa_mainloop_api* api, pa_time_event* e, const struct timeval*,
                           void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    api->time_free(e);
    sink->answerTimer_ = nullptr;
    if (sink->dead_)
        return;
    // Stopped or hung with the stream open: what is queued is over, and the
    // next text is told, as for a server that takes the connection and
    // never answers; once it answers again, the next attempt connects.
    sink->lastError_ = QStringLiteral("the sound server did not answer");
    qCDebug(lcSound, "the sound server stopped answering: nothing from it in %llu ms",
            static_cast<unsigned long long>(kAnswerTimeout / PA_USEC_PER_MSEC));
    sink->unanswered_ = true;
    sink->failed();
}

void PulseSink::logRefused(const char* what) {
    qCDebug(lcSound, "the sound server did not %s: %s", what,
            context_ ? pa().strerror(pa().context_errno(context_)) : "no connection");
}

void PulseSink::wakeAt(std::uint64_t position) {
    if (!context_ || dead_)
        return;
    if (position == kNever || paused_) {
        if (wake_)
            pa().context_rttime_restart(context_, wake_, PA_USEC_INVALID);
        return;
    }
    const std::uint64_t now = played();
    pa_usec_t delay = position > now ? (position - now) * PA_USEC_PER_SEC / kSampleRate : 0;
    delay = std::clamp<pa_usec_t>(delay, 500, kLongestWake);
    const pa_usec_t when = pa().rtclock_now() + delay;
    if (wake_) {
        pa().context_rttime_restart(context_, wake_, when);
    } else {
        wake_ = pa().context_rttime_new(context_, when, &PulseSink::wakeFired, this);
    }
}
