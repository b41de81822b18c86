// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpVoice.h"

#include <QMetaObject>

// Puts a COM-like voice interface over a SpeechBackend that is made on first use. Most calls go
// through backend(), which connects when needed, check their arguments first and answer with a
// result code; a failed connection throws EEngineError instead. Events take the other way: the
// engine's listener queues them to this object's thread, where dispatch() filters them by the
// interest mask and emits the signals. The connection number ties each queued event to the engine
// that sent it.
int WordsPerMinuteForRate(int rate) {
    // Two straight lines meeting at the engine's normal 175 words a minute:
    // -10 is espeak-ng's slowest (80; anything lower sounds the same) and
    // +10 its "fast" 450. Every step is a rate of its own.
    return rate < 0 ? 175 + rate * 95 / 10 : 175 + rate * 275 / 10;
}

HRESULT TSpeechObjectToken::GetDescription(std::int32_t, QString* description) const {
    if (!description)
        return E_POINTER;
    *description = info_.description();
    return S_OK;
}

HRESULT TSpeechObjectTokens::get_Count(std::int32_t* count) const {
    if (!count)
        return E_POINTER;
    *count = static_cast<std::int32_t>(tokens_.size());
    return S_OK;
}

HRESULT TSpeechObjectTokens::Item(std::int32_t index, SpeechObjectToken* token) const {
    if (!token)
        return E_POINTER;
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (index < 0 || static_cast<std::size_t>(index) >= tokens_.size())
        return E_INVALIDARG;
    *token = tokens_[static_cast<std::size_t>(index)];
    return S_OK;
}

TSpVoice::TSpVoice(SpeechBackendFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory)) {}

TSpVoice::~TSpVoice() {
    Disconnect();
}

void TSpVoice::Connect() {
    if (backend_)
        return;
    if (!factory_)
        throw EEngineError("No speech engine is configured.", VOXA_E_ENGINE_UNAVAILABLE);
    std::shared_ptr<SpeechBackend> engine = factory_();  // throws with the reason
    if (!engine)
        throw EEngineError("The speech engine could not be created.", VOXA_E_ENGINE_UNAVAILABLE);
    // Events come on the engine's clock thread and reach the handlers through
    // the event loop. Those queued before a Disconnect belong to the engine
    // that is gone and are dropped.
    const std::uint64_t connection = ++connection_;
    // The connection number is captured by value, so the queued call compares the number of its
    // own engine with the one current at delivery.
    engine->setListener([this, connection](const EngineEvent& e) {
        QMetaObject::invokeMethod(
            this,
            [this, connection, e] {
                if (connection == connection_)
                    dispatch(e);
            },
            Qt::QueuedConnection);
    });
    engine->setReadingOptions(reading_);
    // Stored last: if the factory or a setup call throws, backend_ stays null and the next use
    // tries to connect again.
    backend_ = std::move(engine);
}

void TSpVoice::SetReadingOptions(const ReadingOptions& options) {
    // Kept even without an engine, because Connect() hands reading_ to the one it makes.
    reading_ = options;
    if (backend_)
        backend_->setReadingOptions(reading_);
}

void TSpVoice::Disconnect() {
    if (!backend_)
        return;
    // Once this returns the engine calls the listener no more: it may then
    // go, or outlive the voice, without a call into a voice that is gone.
    backend_->setListener(nullptr);
    // Events already in the queue carry the old number and are dropped on arrival, even if no new
    // engine is connected by then.
    ++connection_;
    backend_.reset();
}

void TSpVoice::Prepare() {
    if (backend_)
        backend_->prepare();
}

SpeechBackend& TSpVoice::backend() {
    Connect();
    return *backend_;
}

HRESULT TSpVoice::GetVoices(const QString&, const QString&, SpeechObjectTokens* tokens) {
    if (!tokens)
        return E_POINTER;
    const auto& voices = backend().voices();
    std::vector<SpeechObjectToken> list;
    list.reserve(voices.size());
    for (std::size_t i = 0; i < voices.size(); ++i) {
        // The token keeps the voice's place in the engine's list, which is the index putref_Voice
        // later passes to setVoice.
        list.push_back(std::make_shared<TSpeechObjectToken>(static_cast<int>(i), voices[i]));
    }
    *tokens = std::make_shared<TSpeechObjectTokens>(std::move(list));
    return S_OK;
}

HRESULT TSpVoice::putref_Voice(const SpeechObjectToken& token) {
    if (!token)
        return E_POINTER;
    backend().setVoice(token->index());
    return S_OK;
}

HRESULT TSpVoice::get_Volume(std::int32_t* volume) {
    if (!volume)
        return E_POINTER;
    // Called for its effect: even reading a property connects, and throws when no engine can be
    // made. The value itself comes from volume_.
    backend();
    *volume = volume_;
    return S_OK;
}

HRESULT TSpVoice::put_Volume(std::int32_t volume) {
    if (volume < 0 || volume > 100)
        return E_INVALIDARG;
    // The engine is told first, so a connection that throws leaves volume_ at its old value.
    backend().setVolume(volume);
    volume_ = volume;
    return S_OK;
}

HRESULT TSpVoice::get_Rate(std::int32_t* rate) {
    if (!rate)
        return E_POINTER;
    backend();
    *rate = rate_;
    return S_OK;
}

HRESULT TSpVoice::put_Rate(std::int32_t rate) {
    if (rate < -10 || rate > 10)
        return E_INVALIDARG;
    // Integer division cuts toward zero: rate 3 gives 175 + 82 = 257 words a minute, and rate -5
    // gives 175 - 47 = 128.
    backend().setWordsPerMinute(WordsPerMinuteForRate(rate));
    rate_ = rate;
    return S_OK;
}

HRESULT TSpVoice::put_EventInterests(std::int32_t interests) {
    backend();
    interests_ = interests;
    return S_OK;
}

HRESULT TSpVoice::Speak(const QString& text, std::int32_t flags, std::int32_t* streamNumber) {
    // Speaking always goes on in the background; the UI thread never waits.
    if (flags & ~SVSFlagsAsync)
        return E_INVALIDARG;
    // Stays 0 if the engine fails without setting a stream number, so the caller does not get an
    // undefined value.
    std::uint32_t number = 0;
    const HRESULT hr = backend().speak(text, &number);
    if (streamNumber)
        *streamNumber = static_cast<std::int32_t>(number);
    return hr;
}

HRESULT TSpVoice::Pause() {
    backend().pause();
    return S_OK;
}

HRESULT TSpVoice::Resume() {
    backend().resume();
    return S_OK;
}

HRESULT TSpVoice::Skip(const QString& type, std::int32_t count, std::int32_t* skipped) {
    if (type.compare(QLatin1String("Sentence"), Qt::CaseInsensitive) != 0 || count < 0) {
        return E_INVALIDARG;
    }
    const HRESULT hr = backend().skipSentences(count);
    // On success this is the count asked for, not a count of sentences dropped; with kSkipRest it
    // is kSkipRest itself.
    if (skipped)
        *skipped = Failed(hr) ? 0 : count;
    return hr;
}

// Runs from the event loop, and the mask is read here, at delivery: an event queued before
// put_EventInterests is judged by the new mask.
void TSpVoice::dispatch(const EngineEvent& e) {
    const QVariant position = QVariant::fromValue<qint64>(e.position);
    const auto stream = static_cast<std::int32_t>(e.stream);
    switch (e.kind) {
        case EngineEvent::StartStream:
            if (interests_ & SVEStartInputStream)
                emit OnStartStream(stream, position);
            break;
        case EngineEvent::EndStream:
            if (interests_ & SVEEndInputStream)
                emit OnEndStream(stream, position);
            break;
        case EngineEvent::Word:
            if (interests_ & SVEWordBoundary)
                emit OnWord(stream, position, e.character, e.length);
            break;
        case EngineEvent::Sentence:
            if (interests_ & SVESentenceBoundary)
                emit OnSentence(stream, position, e.character, e.length);
            break;
    }
}
