#include "SpVoice.h"

#include <QMetaObject>
#include <QPointer>
#include <map>
#include <mutex>

// The events of one engine, on the UI thread: each text's events go to the
// voice that spoke it, so voices sharing the engine do not take each other's
// events, and one voice's Disconnect leaves the others theirs. Events of a
// text none of them spoke go to all of them.
class TVoiceEvents : public QObject, public std::enable_shared_from_this<TVoiceEvents> {
public:
    explicit TVoiceEvents(const std::shared_ptr<SpeechBackend>& engine) : engine_(engine) {
        QPointer<TVoiceEvents> self(this);
        engine->setListener([self](const EngineEvent& e) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, e] {
                    if (self)
                        self->route(e);
                },
                Qt::QueuedConnection);
        });
    }
    ~TVoiceEvents() override {
        if (auto engine = engine_.lock())
            engine->setListener(nullptr);
    }
    bool serves(const std::shared_ptr<SpeechBackend>& engine) const {
        return engine_.lock() == engine;
    }
    void join(TSpVoice* voice) { voices_.push_back(voice); }
    void leave(TSpVoice* voice) {
        std::erase(voices_, voice);
        std::erase_if(owners_, [voice](const auto& o) { return o.second == voice; });
    }
    void spoke(std::uint32_t stream, TSpVoice* voice) { owners_[stream] = voice; }

private:
    void route(const EngineEvent& e) {
        // A handler may disconnect the last voice, which lets this go.
        const std::shared_ptr<TVoiceEvents> keep = shared_from_this();
        const auto owner = owners_.find(e.stream);
        if (owner != owners_.end()) {
            TSpVoice* voice = owner->second;
            if (e.kind == EngineEvent::EndStream)
                owners_.erase(owner);
            voice->dispatch(e);
            return;
        }
        for (const QPointer<TSpVoice>& voice :
             std::vector<QPointer<TSpVoice>>(voices_.begin(), voices_.end())) {
            if (voice)
                voice->dispatch(e);
        }
    }

    std::weak_ptr<SpeechBackend> engine_;
    std::vector<TSpVoice*> voices_;
    std::map<std::uint32_t, TSpVoice*> owners_;
};

namespace {

// One engine per process, shared by every voice that asks for a running one.
std::mutex gSharedMutex;
std::weak_ptr<SpeechBackend> gShared;
std::weak_ptr<TVoiceEvents> gSharedEvents;  // UI thread only

}  // namespace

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
    std::shared_ptr<SpeechBackend> engine;
    if (ConnectKind == ckRunningOrNew) {
        std::lock_guard<std::mutex> lock(gSharedMutex);
        engine = gShared.lock();
    }
    if (!engine) {
        if (!factory_)
            throw EEngineError("No speech engine is configured.", VOXA_E_ENGINE_UNAVAILABLE);
        engine = factory_();  // throws with the reason when it cannot start
        if (!engine)
            throw EEngineError("The speech engine could not be created.",
                               VOXA_E_ENGINE_UNAVAILABLE);
        std::lock_guard<std::mutex> lock(gSharedMutex);
        if (ConnectKind == ckRunningOrNew)
            gShared = engine;
    }
    // Events come from the engine's clock thread; they reach us through the
    // event loop, shared with the other voices on the same engine.
    std::shared_ptr<TVoiceEvents> events;
    if (ConnectKind == ckRunningOrNew) {
        events = gSharedEvents.lock();
        if (events && !events->serves(engine))
            events.reset();
    }
    if (!events) {
        events = std::make_shared<TVoiceEvents>(engine);
        if (ConnectKind == ckRunningOrNew)
            gSharedEvents = events;
    }
    events->join(this);
    events_ = std::move(events);
    backend_ = std::move(engine);
}

void TSpVoice::Disconnect() {
    if (!backend_)
        return;
    events_->leave(this);
    events_.reset();  // the last voice's going clears the engine's listener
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
    backend();
    *volume = volume_;
    return S_OK;
}

HRESULT TSpVoice::put_Volume(std::int32_t volume) {
    if (volume < 0 || volume > 100)
        return E_INVALIDARG;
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
    std::uint32_t number = 0;
    const HRESULT hr = backend().speak(text, &number);
    if (!Failed(hr))
        events_->spoke(number, this);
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
    if (skipped)
        *skipped = Failed(hr) ? 0 : count;
    return hr;
}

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
            if (interests_ & SVESentenceBoundary) {
                emit OnSentence(stream, position, e.character, e.length);
            }
            break;
    }
}
