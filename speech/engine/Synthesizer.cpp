// SPDX-License-Identifier: GPL-3.0-or-later
#include "Synthesizer.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "Libraries.h"

namespace {

// The library has one callback for the whole process, and the first buffer of
// a text can come with no user data on its events: this is who it is for.
// Written and read only on the synthesis thread.
Synthesizer* gRunning = nullptr;

// The library is started once per process and never stopped: it does not
// survive being terminated and started again. Whichever synthesis thread uses
// it holds gLibrary while it does. Starting it and its voice list have a lock
// of their own, so a second engine starts at once even while the first one
// is in the middle of a text.
std::mutex gLibrary;
std::mutex gStart;
bool gStarted = false;
// The library's output buffer, made under gLibrary once the engine is
// prepared and the server has answered, or before the first text.
bool gOutputReady = false;
std::vector<VoiceInfo> gVoices;
// The early start, waited for at exit at the latest.
std::future<void> gEarly;

QString userLanguage() {
    // The same precedence the C library uses for messages.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return QString::fromLocal8Bit(value);
    }
    return {};
}

// "it_IT.UTF-8@euro" -> "it-it"; "C" and "POSIX" name no language.
QString languageTag(const QString& locale) {
    QString tag = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (tag.isEmpty() || tag == QLatin1String("C") || tag == QLatin1String("POSIX"))
        return {};
    return tag.replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
}

}  // namespace

// espeak-ng 1.51 makes an audio device of its own (libpcaudio) every time its
// output is made, whatever the output mode: it opens a stream on the sound
// server and closes it again, and on a server that takes the connection and
// never answers it waits there for good, holding the synthesis thread and so
// the program's end. The library's own playback is never used here (it runs
// in synchronous mode, and the sound goes out through the engine's own
// stream), so it gets no device: the program exports this definition (see
// the engine's CMakeLists.txt), which the library, loaded later, finds
// before libpcaudio's. The library only touches its device when it plays
// sound itself.
struct audio_object;
extern "C" __attribute__((visibility("default"))) audio_object* create_audio_device_object(
    const char* /*device*/, const char* /*application*/, const char* /*description*/) {
    return nullptr;
}

void Synthesizer::orderVoices(std::vector<VoiceInfo>& voices, const QString& localeName) {
    std::stable_sort(voices.begin(), voices.end(), [](const VoiceInfo& a, const VoiceInfo& b) {
        return a.description().compare(b.description(), Qt::CaseInsensitive) < 0;
    });
    auto find = [&](auto&& pred) { return std::find_if(voices.begin(), voices.end(), pred); };
    auto first = voices.end();
    const QString tag = languageTag(localeName);
    if (!tag.isEmpty()) {
        const QString base = tag.section(QLatin1Char('-'), 0, 0);
        first = find([&](const VoiceInfo& v) { return v.language == tag; });
        if (first == voices.end())
            first = find([&](const VoiceInfo& v) { return v.language == base; });
        if (first == voices.end()) {
            first = find(
                [&](const VoiceInfo& v) { return v.language.startsWith(base + QLatin1Char('-')); });
        }
    }
    // No language of the user's: the engine's own default, English.
    if (first == voices.end())
        first = find([](const VoiceInfo& v) { return v.language == QLatin1String("en"); });
    if (first == voices.end())
        first = find([](const VoiceInfo& v) { return v.language == QLatin1String("en-gb"); });
    if (first == voices.end())
        first = find([](const VoiceInfo& v) { return v.language.startsWith(QLatin1String("en")); });
    if (first != voices.end())
        std::rotate(voices.begin(), first, first + 1);
}

void Synthesizer::ListVoicesEarly() {
    if (gEarly.valid())
        return;
    // A failure is found again, and reported, by the engine that needs it.
    gEarly = std::async(std::launch::async, [] { (void)ensureStarted(); });
}

QString Synthesizer::ensureStarted() {
    std::lock_guard<std::mutex> start(gStart);
    if (gStarted)
        return {};
    // Nobody can be using the library before it is started.
    std::lock_guard<std::mutex> library(gLibrary);
    const QString error = startLibrary();
    if (!error.isEmpty())
        return error;
    // Without its callback the library would synthesise into nowhere.
    EspeakLibrary::get()->SetSynthCallback(&Synthesizer::callback);
    gStarted = true;
    return {};
}

Synthesizer::Synthesizer(Output* output) : output_(output) {
    std::promise<QString> started;
    std::future<QString> result = started.get_future();
    thread_ = std::thread(&Synthesizer::run, this, &started);
    const QString error = result.get();
    if (!error.isEmpty()) {
        thread_.join();
        throw EEngineError(error.toStdString(), VOXA_E_ENGINE_UNAVAILABLE);
    }
}

Synthesizer::~Synthesizer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Synthesizer::submit(std::uint32_t job, const QString& text, int voiceIndex) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(Job{job, text, voiceIndex});
    }
    wake_.notify_one();
}

void Synthesizer::prepare() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        preparing_ = true;
    }
    wake_.notify_one();
}

void Synthesizer::run(std::promise<QString>* started) {
    const QString error = ensureStarted();
    if (!error.isEmpty()) {
        started->set_value(error);
        return;
    }
    {
        std::lock_guard<std::mutex> start(gStart);
        voices_ = gVoices;
    }
    orderVoices(voices_, userLanguage());
    started->set_value(QString());

    for (;;) {
        Job job;
        bool haveJob = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || preparing_ || !jobs_.empty(); });
            if (stopping_)
                break;
            preparing_ = false;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
                haveJob = true;
            }
        }
        std::lock_guard<std::mutex> library(gLibrary);
        makeOutput();
        if (!haveJob)
            continue;
        gRunning = this;
        synthesise(job);
        gRunning = nullptr;
    }
}

QString Synthesizer::startLibrary() {
    const EspeakLibrary* espeak = EspeakLibrary::get();
    if (!espeak)
        return QStringLiteral("The speech engine could not start: ") + EspeakLibrary::error();
    espeak->InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    const espeak_ng_STATUS status = espeak->Initialize(&context);
    espeak->ClearErrorContext(&context);
    if (status != ENS_OK || espeak->GetSampleRate() != AudioSink::kSampleRate) {
        return QStringLiteral(
            "The speech engine could not start: espeak-ng found no voice data "
            "(install the package espeak-ng-data).");
    }
    // The list is read, not tried: loading each voice to see that it loads
    // took most of the start-up. What the library lists in its own data
    // loads; only the mbrola voices need a program that may not be here.
    std::set<QString> languages;
    for (const espeak_VOICE* const* v = espeak->ListVoices(nullptr); v && *v; ++v) {
        const espeak_VOICE* voice = *v;
        if (!voice->name || !voice->languages || !voice->languages[0])
            continue;
        const QString identifier = QString::fromUtf8(voice->identifier ? voice->identifier : "");
        if (identifier.startsWith(QLatin1String("mb/")))
            continue;
        // languages: a priority byte, then the language; one voice per language.
        const QString language = QString::fromUtf8(voice->languages + 1);
        if (!languages.insert(language).second)
            continue;
        gVoices.push_back(VoiceInfo{QString::fromUtf8(voice->name), language, identifier});
    }
    return {};
}

void Synthesizer::makeOutput() {
    if (gOutputReady)
        return;
    EspeakLibrary::get()->InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    gOutputReady = true;
}

void Synthesizer::synthesise(const Job& job) {
    const EspeakLibrary* espeak = EspeakLibrary::get();
    if (job.voice != appliedVoice_ && job.voice >= 0 &&
        job.voice < static_cast<int>(voices_.size())) {
        espeak->SetVoiceByName(voices_[static_cast<size_t>(job.voice)].name.toUtf8().constData());
        appliedVoice_ = job.voice;
    }
    appliedWpm_ = wpm_.load();
    espeak->SetParameter(espeakRATE, appliedWpm_, 0);
    currentJob_ = job.id;
    positions_ = std::make_unique<TextPositions>(job.text);
    leadingSilence_ = true;
    trimmed_ = 0;
    // Plain text only: no SSML, no phoneme input, so markup is read as written.
    // The library stops at a NUL; a blank in its place is one code point as
    // well, so every word is read and the positions stay those of the text.
    QString text = job.text;
    if (text.contains(QChar(0)))
        text.replace(QChar(0), QLatin1Char(' '));
    const QByteArray utf8 = text.toUtf8();
    espeak->Synth(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                  espeakCHARS_UTF8, nullptr, nullptr);
    // A text with no sound at all (blank, or stopped before any) still has
    // one sample, so its stream has a moment to start and end.
    if (leadingSilence_) {
        const std::int16_t silence = 0;
        output_->audio(job.id, &silence, 1, {});
    }
    output_->finished(job.id);
}

int Synthesizer::callback(short* wav, int count, espeak_EVENT* events) {
    Synthesizer* self = gRunning;
    if (!self)
        return 0;
    size_t n = wav && count > 0 ? static_cast<size_t>(count) : 0;
    // A text's sound starts with up to 50 ms of digital silence (the closure
    // of a first "p", for one). Nobody hears it, but it delays the first
    // sound of every copy: it is left out, and the marks move with it.
    if (self->leadingSilence_) {
        size_t zeros = 0;
        while (zeros < n && wav[zeros] == 0)
            ++zeros;
        if (zeros < n)
            self->leadingSilence_ = false;
        self->trimmed_ += zeros;
        wav += zeros;
        n -= zeros;
    }
    self->marks_.clear();
    for (const espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type == espeakEVENT_WORD || e->type == espeakEVENT_SENTENCE) {
            const auto at = static_cast<std::uint64_t>(std::max(e->sample, 0));
            Mark mark{e->type == espeakEVENT_WORD ? Mark::Word : Mark::Sentence,
                      at > self->trimmed_ ? at - self->trimmed_ : 0, 0, 0};
            if (mark.kind == Mark::Word) {
                if (!self->positions_->mapWord(e->text_position, e->length, &mark.start,
                                               &mark.length))
                    continue;
            } else {
                self->positions_->mapSentence(e->text_position, e->length, &mark.start,
                                              &mark.length);
            }
            self->marks_.push_back(mark);
        }
    }
    // A new rate takes effect from the next clause the library starts.
    const int wpm = self->wpm_.load();
    if (wpm != self->appliedWpm_) {
        EspeakLibrary::get()->SetParameter(espeakRATE, wpm, 0);
        self->appliedWpm_ = wpm;
    }
    const bool go = self->output_->audio(self->currentJob_, wav, n, self->marks_);
    return go ? 0 : 1;
}
