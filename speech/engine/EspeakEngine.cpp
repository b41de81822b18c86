// SPDX-License-Identifier: GPL-3.0-or-later
#include "EspeakEngine.h"

#include <algorithm>
#include <cmath>

#include "Synthesizer.h"

namespace {

// A mark is heard once its first sample has been played. The end of a
// stream is due a hair early rather than never: the clock is read in whole
// samples and may stop just short of the last one written.
constexpr std::uint64_t kEndSlack = AudioSink::kSampleRate / 1000;  // 1 ms

bool due(const EngineEvent& e, std::uint64_t at, std::uint64_t played) {
    return e.kind == EngineEvent::EndStream ? at <= played + kEndSlack : at < played;
}

}  // namespace

void AppendScaled(const std::int16_t* from, std::size_t count, int volume,
                  std::vector<std::int16_t>& to) {
    if (volume == 100) {
        to.insert(to.end(), from, from + count);
        return;
    }
    const std::size_t at = to.size();
    to.resize(at + count);
    for (std::size_t i = 0; i < count; ++i)
        to[at + i] = static_cast<std::int16_t>(std::lround(from[i] * volume / 100.0));
}

EspeakEngine::EspeakEngine(std::unique_ptr<AudioSink> sink, const SynthesizerMaker& make)
    : sink_(std::move(sink)) {
    sink_->setClient(this);
    try {
        if (make)
            synth_ = make(this);
        else
            synth_ = std::make_unique<Synthesizer>(this);
    } catch (...) {
        sink_->setClient(nullptr);
        throw;
    }
}

EspeakEngine::~EspeakEngine() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (auto& s : streams_)
            s->cancelled = true;
    }
    space_.notify_all();
    synth_.reset();
    sink_->withLock([&] { sink_->setClient(nullptr); });
    sink_.reset();
}

void EspeakEngine::prepare() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outputWanted_ = true;
    }
    // The connection is made on the sink's thread; a server that is gone (or
    // no sound library) is reported by the text that needs it. A stream that
    // is open already is pumped now, as a new one is once it opens.
    if (!Failed(sink_->connect(nullptr)))
        sink_->kick();
}

void EspeakEngine::setListener(EventListener listener) {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listener_ = std::move(listener);
}

void EspeakEngine::deliver(const Events& events) {
    if (events.empty())
        return;
    std::lock_guard<std::mutex> lock(listenerMutex_);
    if (!listener_)
        return;
    for (const auto& e : events)
        listener_(e);
}

EspeakEngine::Stream* EspeakEngine::find(std::uint32_t number) {
    for (auto& s : streams_) {
        if (s->number == number)
            return s.get();
    }
    return nullptr;
}

HRESULT EspeakEngine::speak(const QString& text, std::uint32_t* streamNumber) {
    QString detail;
    const HRESULT hr = sink_->connect(&detail);
    if (Failed(hr)) {
        lastError_ = detail;
        return hr;
    }
    auto stream = std::make_unique<Stream>();
    stream->text = text;  // shared, not copied: the UI thread does no work per character
    std::uint32_t number;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        number = nextNumber_++;
        stream->number = number;
        streams_.push_back(std::move(stream));
    }
    synth_->submit(number, text, voice_);
    if (streamNumber)
        *streamNumber = number;
    return S_OK;
}

bool EspeakEngine::audio(std::uint32_t job, const std::int16_t* samples, std::size_t count,
                         const std::vector<SpeechSynthesizer::Mark>& marks) {
    std::unique_lock<std::mutex> lock(mutex_);
    Stream* s = find(job);
    if (!s || s->cancelled || stopping_)
        return false;
    Chunk chunk;
    const std::uint64_t start = s->synthesised;
    for (const auto& m : marks) {
        const std::uint64_t at = std::max(m.sample, start);
        EngineEvent e{
            m.kind == SpeechSynthesizer::Mark::Word ? EngineEvent::Word : EngineEvent::Sentence,
            job, static_cast<std::int64_t>(at) * 2, m.start, m.length};
        if (m.kind == SpeechSynthesizer::Mark::Word) {
            // Positions only move forward, and a word repeated as it stands
            // adds nothing.
            if (m.length <= 0 || m.start < s->lastStart ||
                (m.start == s->lastStart && m.length == s->lastLength)) {
                continue;
            }
            s->lastStart = m.start;
            s->lastLength = m.length;
        }
        chunk.events.emplace_back(at, e);
    }
    s->synthesised += count;
    chunk.first = start;
    chunk.pcm.assign(samples, samples + count);
    // The sink asks for more by itself while it has some of ours; it needs a
    // kick only when this text is heard next and it has run out of it.
    const bool wanted = !streams_.empty() && streams_.front().get() == s &&
                        (!s->started || s->writing == s->chunks.size());
    if (!chunk.pcm.empty() || !chunk.events.empty()) {
        unwritten_ += chunk.pcm.size();
        s->chunks.push_back(std::move(chunk));
    }
    if (wanted) {
        lock.unlock();
        sink_->kick();
        lock.lock();
    }
    // Stay a little ahead of playback: a long text never becomes minutes of
    // sound in memory, and a paused reading holds synthesis back too. Once
    // ahead, wait until half of that lead is played: synthesis then wakes
    // about once a second instead of once per buffer.
    if (unwritten_ > kLeadSamples) {
        space_.wait(lock, [&] {
            Stream* again = find(job);
            return stopping_ || !again || again->cancelled || unwritten_ <= kLeadSamples / 2;
        });
    }
    Stream* again = find(job);
    return !stopping_ && again && !again->cancelled;
}

void EspeakEngine::finished(std::uint32_t job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Stream* s = find(job))
            s->synthDone = true;
    }
    sink_->kick();
}

void EspeakEngine::pump() {
    Events out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pumpLocked(out);
    }
    deliver(out);
}

void EspeakEngine::schedule(std::uint64_t at, const EngineEvent& event) {
    scheduled_.push_back(Timed{at, event});
}

void EspeakEngine::writeHead(Stream& s) {
    if (s.endScheduled)
        return;
    if (!s.running && s.writing < s.chunks.size() &&
        s.chunks[s.writing].taken < s.chunks[s.writing].pcm.size()) {
        sink_->beginSound();
        // The sink may first drop what it held after the last run and learn
        // where it writes now; it pumps again once it has.
        if (!sink_->ready())
            return;
    }
    if (!s.started && (!s.chunks.empty() || s.synthDone)) {
        schedule(sink_->cursor(), EngineEvent{EngineEvent::StartStream, s.number, 0, 0, 0});
        s.started = true;
    }
    // All the sound of one pump goes out in one write: the server hands each
    // written block back once it has played it, and every hand-back wakes the
    // sound thread. Chunks are about 50 ms each; the queue takes up to 200 ms.
    const int volume = volume_.load();
    const std::uint64_t cursor = sink_->cursor();
    std::size_t room = sink_->writable();
    outgoing_.clear();
    while (s.writing < s.chunks.size()) {
        Chunk& c = s.chunks[s.writing];
        const std::size_t left = c.pcm.size() - c.taken;
        const std::size_t take = std::min(left, room);
        if (take == 0 && left > 0)
            break;
        // Timeline position of stream sample x: base + x.
        const std::uint64_t base = cursor + outgoing_.size() - (c.first + c.taken);
        const std::uint64_t end = c.first + c.taken + take;
        const bool whole = take == left;
        while (c.nextEvent < c.events.size() && (whole || c.events[c.nextEvent].first < end)) {
            const auto& [sample, event] = c.events[c.nextEvent++];
            schedule(base + std::max(sample, c.first + c.taken), event);
        }
        if (take > 0) {
            s.running = true;
            s.offset = static_cast<std::int64_t>(base);
            AppendScaled(c.pcm.data() + c.taken, take, volume, outgoing_);
            room -= take;
            c.taken += take;
            unwritten_ -= take;
            s.writePos = c.first + c.taken;
        }
        if (c.taken == c.pcm.size())
            ++s.writing;
    }
    if (!outgoing_.empty())
        sink_->write(outgoing_.data(), outgoing_.size());
    if (s.writing == s.chunks.size() && s.synthDone) {
        schedule(sink_->cursor(), EngineEvent{EngineEvent::EndStream, s.number,
                                              static_cast<std::int64_t>(s.writePos) * 2, 0, 0});
        s.endScheduled = true;
        sink_->startNow();  // a short last piece must not wait for the start threshold
    }
}

std::uint64_t EspeakEngine::heardPos(const Stream& s, std::uint64_t played) const {
    // Stream samples before this one have been heard.
    if (!s.running)
        return s.writePos;
    const std::int64_t at = static_cast<std::int64_t>(played) - s.offset;
    return static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(s.writePos)));
}

void EspeakEngine::forgetHeard(Stream& s, std::uint64_t played) {
    const std::uint64_t heard = heardPos(s, played);
    while (s.writing > 0 && s.chunks.front().first + s.chunks.front().pcm.size() <= heard) {
        s.chunks.pop_front();
        --s.writing;
    }
}

void EspeakEngine::pumpLocked(Events& out) {
    if (!sink_->ready())
        return;
    // The library's output is made only once the server has answered: making
    // it, the library opens a stream of its own there and waits for it, about
    // half a minute when a server takes connections and never answers. Then
    // the first text makes it, as it did before anything was prepared.
    if (outputWanted_) {
        outputWanted_ = false;
        synth_->prepare();
    }
    for (;;) {
        const std::uint64_t played = sink_->played();
        bool ended = false;
        while (!scheduled_.empty() &&
               due(scheduled_.front().event, scheduled_.front().at, played)) {
            EngineEvent e = scheduled_.front().event;
            e.due = scheduled_.front().at;
            scheduled_.pop_front();
            out.push_back(e);
            if (e.kind == EngineEvent::EndStream && !streams_.empty() &&
                streams_.front()->number == e.stream) {
                streams_.pop_front();
                ended = true;
            }
        }
        if (!streams_.empty()) {
            forgetHeard(*streams_.front(), played);
            writeHead(*streams_.front());
        }
        if (!ended)
            break;
    }
    sink_->wakeAt(scheduled_.empty() ? AudioSink::kNever : scheduled_.front().at + 1);
    if (unwritten_ <= kLeadSamples / 2)
        space_.notify_all();
}

std::size_t EspeakEngine::bufferedSamples() {
    std::lock_guard<std::mutex> lock(mutex_);
    return unwritten_;
}

void EspeakEngine::setVolume(int percent) {
    if (volume_.exchange(percent) == percent)
        return;
    // The sink holds up to a second not heard yet: it is written again
    // at the new volume, so the change is heard now, not after it.
    sink_->withLock([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sink_->ready() && !streams_.empty())
            rescaleUnheard(*streams_.front());
    });
}

void EspeakEngine::rescaleUnheard(Stream& s) {
    // Only the head stream has sound in the sink: its stream samples up to
    // writePos, at timeline + offset. The sink takes it back only where that
    // is the last sound it was given.
    if (!s.running || s.chunks.empty())
        return;
    const std::uint64_t from = std::max(heardPos(s, sink_->played()), s.chunks.front().first);
    if (from >= s.writePos)
        return;
    const int volume = volume_.load();
    outgoing_.clear();
    for (const Chunk& c : s.chunks) {
        const std::uint64_t lo = std::max(from, c.first);
        const std::uint64_t hi = c.first + c.taken;
        if (hi > lo)
            AppendScaled(c.pcm.data() + (lo - c.first), hi - lo, volume, outgoing_);
    }
    // The written part is one piece; anything else is not ours to touch.
    if (outgoing_.size() == s.writePos - from) {
        sink_->rewrite(static_cast<std::uint64_t>(static_cast<std::int64_t>(from) + s.offset),
                       outgoing_.data(), outgoing_.size());
    }
}

void EspeakEngine::pause() {
    sink_->withLock([&] { sink_->setPaused(true); });
}

void EspeakEngine::resume() {
    sink_->withLock([&] {
        sink_->setPaused(false);
        Events out;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pumpLocked(out);
        }
        deliver(out);
    });
}

void EspeakEngine::dropRest(Stream& s, Events& out) {
    const std::uint64_t played = sink_->played();
    const std::uint64_t heard = heardPos(s, played);
    s.cancelled = true;
    for (const auto& c : s.chunks)
        unwritten_ -= c.pcm.size() - c.taken;
    s.chunks.clear();
    std::erase_if(scheduled_, [&](const Timed& t) { return t.event.stream == s.number; });
    if (sink_->cursor() > played)
        sink_->flush();
    out.push_back(
        EngineEvent{EngineEvent::EndStream, s.number, static_cast<std::int64_t>(heard) * 2, 0, 0});
    const std::uint32_t number = s.number;
    std::erase_if(streams_, [&](const auto& p) { return p->number == number; });
}

HRESULT EspeakEngine::skipSentences(std::int32_t count) {
    // The one skip the program makes drops the rest of the text being heard.
    // Skipping some sentences and reading on is not something this engine
    // does: asked for it, it says so rather than dropping the whole text.
    if (count != kSkipRest)
        return count < 0 ? E_INVALIDARG : E_NOTIMPL;
    sink_->withLock([&] {
        Events out;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // What is heard by now is told first, before the end.
            pumpLocked(out);
            if (!streams_.empty()) {
                dropRest(*streams_.front(), out);
                space_.notify_all();
                pumpLocked(out);
            }
        }
        deliver(out);
    });
    return S_OK;
}

void EspeakEngine::sinkFailed() {
    Events out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every queued text is over: each one gets its end, in order.
        for (auto& s : streams_) {
            s->cancelled = true;
            out.push_back(EngineEvent{EngineEvent::EndStream, s->number,
                                      static_cast<std::int64_t>(s->writePos) * 2, 0, 0});
        }
        streams_.clear();
        scheduled_.clear();
        unwritten_ = 0;
    }
    space_.notify_all();
    deliver(out);
}
