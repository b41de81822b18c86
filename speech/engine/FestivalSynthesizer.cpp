// SPDX-License-Identifier: GPL-3.0-or-later
#include "FestivalSynthesizer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "AudioSink.h"
#include "Logging.h"
#include "SpokenText.h"

namespace {

// Festival's Scheme is process-global, keeps its collector's roots on the
// stack of the thread that started it and is not thread-safe: one thread
// for the whole process starts it and makes every call, for every engine.
// It is never stopped: Festival cannot be started twice.
class FestivalThread {
public:
    using Task = std::function<void()>;

    static FestivalThread& get() {
        // Made once and left for the process's end: the thread may be in the
        // middle of a text when the program exits.
        static FestivalThread* thread = new FestivalThread;
        return *thread;
    }

    void post(const void* owner, Task task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back({owner, std::move(task)});
        }
        wake_.notify_all();
    }

    // Drops the owner's waiting tasks and waits for its running one.
    void forget(const void* owner) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::erase_if(tasks_, [&](const auto& t) { return t.first == owner; });
        done_.wait(lock, [&] { return running_ != owner; });
    }

    // On the thread: the library, or null with the reason in error().
    FestivalModule* module() {
        if (!tried_) {
            tried_ = true;
            module_ = open();
        }
        return module_;
    }
    const QString& error() const { return error_; }

    // What Festival was last set to, for every engine alike: the library has
    // one voice and one rate. On the thread only.
    std::string voice;
    double stretch = 1.0;

private:
    FestivalThread() : thread_([this] { run(); }) { thread_.detach(); }

    void run() {
        for (;;) {
            std::pair<const void*, Task> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
                running_ = task.first;
            }
            task.second();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                running_ = nullptr;
            }
            done_.notify_all();
        }
    }

    static QString exeDir() {
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0)
            return {};
        return QFileInfo(QString::fromLocal8Bit(path, n)).absolutePath();
    }

    FestivalModule* open() {
        // Installed beside the program, else where this build made it.
        const QStringList candidates{
            exeDir() + QStringLiteral("/../lib/voxanello/festival/libvoxa_festival.so"),
            QStringLiteral(VOXA_FESTIVAL_MODULE_BUILT)};
        void* handle = nullptr;
        QString why;
        for (const QString& candidate : candidates) {
            if (!QFileInfo::exists(candidate))
                continue;
            handle = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
            why = QString::fromLocal8Bit(dlerror());
        }
        if (!handle) {
            error_ = why.isEmpty() ? QStringLiteral("the Festival module is not installed") : why;
            return nullptr;
        }
        auto start = reinterpret_cast<FestivalStartFunction>(dlsym(handle, "voxa_festival_start"));
        if (!start) {
            error_ = QStringLiteral("the Festival module has no entry point");
            return nullptr;
        }
        std::string reason;
        static const QByteArray libdir = QFile::encodeName(FestivalSynthesizer::DefaultDataDir());
        FestivalModule* module = start(libdir.constData(), &reason);
        if (!module)
            error_ = QString::fromStdString(reason);
        return module;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::pair<const void*, Task>> tasks_;
    const void* running_ = nullptr;
    // On the thread only.
    bool tried_ = false;
    FestivalModule* module_ = nullptr;
    QString error_;
    std::thread thread_;
};

// Latin-1's nearest for what a copied text often holds beyond it.
char Nearest(char16_t c) {
    switch (c) {
        case u'\u2018':
        case u'\u2019':
        case u'\u201A':
        case u'\u2032':
            return '\'';
        case u'\u201C':
        case u'\u201D':
        case u'\u201E':
        case u'\u2033':
            return '"';
        case u'\u2010':
        case u'\u2011':
        case u'\u2012':
        case u'\u2013':
        case u'\u2014':
        case u'\u2212':
            return '-';
        case u'\u2026':
            return '.';
        default:
            return ' ';
    }
}

bool IsBlank(QChar c) {
    return c.isSpace();
}

// Where a sentence ends: after . ! ? and the closing marks that follow,
// before a blank; a line break always ends one.
bool EndsSentence(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\n'))
        return true;
    if (c != QLatin1Char('.') && c != QLatin1Char('!') && c != QLatin1Char('?') &&
        c != QLatin1Char(';') && c != QChar(0x2026)) {
        return false;
    }
    qsizetype j = i + 1;
    while (j < text.size() && (text[j] == QLatin1Char('"') || text[j] == QLatin1Char(')') ||
                               text[j] == QChar(0x201D) || text[j] == QChar(0x00BB)))
        ++j;
    return j >= text.size() || IsBlank(text[j]);
}

constexpr qsizetype kLongestPiece = 400;
// A first sentence longer than this is said a clause first.
constexpr qsizetype kLongFirst = 60;
constexpr qsizetype kShortestClause = 12;

}  // namespace

QString FestivalSynthesizer::DefaultDataDir() {
    return QStringLiteral("/usr/share/festival");
}

std::vector<VoiceInfo> FestivalSynthesizer::FindVoices(const QString& dataDir) {
    // Festival's folders of languages, as tags like espeak-ng's.
    static const std::pair<const char*, const char*> kLanguages[] = {
        {"italian", "it"}, {"english", "en"},           {"us", "en-us"},  {"british", "en-gb"},
        {"spanish", "es"}, {"castilian_spanish", "es"}, {"welsh", "cy"},  {"finnish", "fi"},
        {"czech", "cs"},   {"russian", "ru"},           {"german", "de"}, {"french", "fr"}};
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_]+$"));
    std::vector<VoiceInfo> found;
    const QDir voices(dataDir + QStringLiteral("/voices"));
    for (const QString& language : voices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString tag = language;
        for (const auto& [folder, code] : kLanguages) {
            if (language == QLatin1String(folder))
                tag = QLatin1String(code);
        }
        const QDir folder(voices.filePath(language));
        for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // A voice is what Festival can load: its festvox file, named as
            // the folder is.
            if (!kName.match(name).hasMatch() ||
                !QFileInfo::exists(folder.filePath(name) + QStringLiteral("/festvox/") + name +
                                   QStringLiteral(".scm"))) {
                continue;
            }
            // "cmu_us_slt_arctic_hts" is "slt", "lp_diphone" is "lp".
            QString shown = name;
            const QStringList parts = name.split(QLatin1Char('_'));
            if (parts.size() >= 3 && parts[0] == QLatin1String("cmu"))
                shown = parts[2];
            else if (parts.size() >= 2)
                shown = parts[0];
            found.push_back(VoiceInfo{shown, tag, name, QStringLiteral("Festival")});
        }
    }
    std::sort(found.begin(), found.end(), [](const VoiceInfo& a, const VoiceInfo& b) {
        return a.language != b.language ? a.language < b.language : a.identifier < b.identifier;
    });
    return found;
}

std::string FestivalSynthesizer::EightBit(QStringView text) {
    std::string out(static_cast<std::size_t>(text.size()), ' ');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        char b;
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xA0)
            b = ' ';
        else if (c < 0x100)
            b = static_cast<char>(c);
        else
            b = Nearest(c);
        out[static_cast<std::size_t>(i)] = b;
    }
    return out;
}

qsizetype FestivalSynthesizer::PieceEnd(QStringView text, qsizetype from, bool first) {
    const qsizetype limit = std::min(text.size(), from + kLongestPiece);
    qsizetype lastBlank = -1;
    qsizetype clause = -1;
    for (qsizetype i = from; i < limit; ++i) {
        if (EndsSentence(text, i))
            return i + 1;
        if (IsBlank(text[i]))
            lastBlank = i;
        if (first && clause < 0 && text[i] == QLatin1Char(',') && i - from >= kShortestClause &&
            i + 1 < text.size() && IsBlank(text[i + 1])) {
            clause = i + 1;
        }
        if (clause >= 0 && i - from >= kLongFirst)
            return clause;
    }
    if (limit == text.size())
        return limit;
    return lastBlank > from ? lastBlank + 1 : limit;
}

std::vector<FestivalSynthesizer::Place> FestivalSynthesizer::PlaceWords(
    const std::string& text, const std::vector<FestivalUtterance::Word>& words) {
    std::vector<Place> places;
    places.reserve(words.size());
    std::size_t cursor = 0;
    std::string lastToken;
    Place last{0, 0};
    for (const auto& word : words) {
        // The words of one token ("2024": "due", "mila", "ventiquattro")
        // share its place.
        if (!word.token.empty() && word.token == lastToken && last.length > 0) {
            places.push_back(last);
            continue;
        }
        Place place{0, 0};
        if (!word.token.empty()) {
            const std::size_t at = text.find(word.token, cursor);
            if (at != std::string::npos) {
                place = Place{static_cast<std::int32_t>(at),
                              static_cast<std::int32_t>(word.token.size())};
                cursor = at + word.token.size();
            }
        }
        lastToken = word.token;
        last = place;
        places.push_back(place);
    }
    return places;
}

FestivalSynthesizer::FestivalSynthesizer(Output* output, const QString& dataDir)
    : output_(output), dataDir_(dataDir), voices_(FindVoices(dataDir)) {}

FestivalSynthesizer::~FestivalSynthesizer() {
    FestivalThread::get().forget(this);
}

void FestivalSynthesizer::prepare() {
    if (voices_.empty())
        return;
    // Starting Festival reads its Scheme files: on its thread, now that the
    // window is up, rather than with the first text.
    FestivalThread::get().post(this, [] { (void)FestivalThread::get().module(); });
}

void FestivalSynthesizer::submit(std::uint32_t job, const QString& text, int voiceIndex) {
    FestivalThread::get().post(
        this, [this, job, text, voiceIndex] { synthesise(job, text, voiceIndex); });
}

void FestivalSynthesizer::setReadingOptions(const ReadingOptions& options) {
    autoLanguage_.store(options.autoLanguage);
    pronunciations_.setPath(options.pronunciationFile);
}

int FestivalSynthesizer::voiceForLanguage(const QString& language) const {
    // One of that language, else one of its variants ("en-us" for "en").
    for (const auto& by : {0, 1}) {
        for (std::size_t i = 0; i < voices_.size(); ++i) {
            const VoiceInfo& v = voices_[i];
            const bool match =
                by == 0 ? v.language.compare(language, Qt::CaseInsensitive) == 0
                        : v.language.startsWith(language + QLatin1Char('-'), Qt::CaseInsensitive);
            if (match)
                return static_cast<int>(i);
        }
    }
    return -1;
}

void FestivalSynthesizer::synthesise(std::uint32_t job, const QString& text, int voiceIndex) {
    FestivalThread& thread = FestivalThread::get();
    FestivalModule* festival = thread.module();
    bool go = true;
    std::uint64_t written = 0;
    auto finish = [&] {
        // Every text has a moment of sound, so its stream starts and ends.
        if (go && written == 0) {
            const std::int16_t silence = 0;
            output_->audio(job, &silence, 1, {});
        }
        output_->finished(job);
    };
    if (!festival) {
        qCWarning(lcSound, "Festival cannot start: %s", qUtf8Printable(thread.error()));
        finish();
        return;
    }
    if (voiceIndex < 0 || voiceIndex >= static_cast<int>(voices_.size())) {
        finish();
        return;
    }
    // Festival has one voice at a time; a paragraph's own is chosen when
    // it differs from the last one set.
    auto useVoice = [&](int index) {
        const std::string voice = voices_[static_cast<std::size_t>(index)].identifier.toStdString();
        if (voice == thread.voice)
            return true;
        std::string error;
        if (!festival->selectVoice(voice, &error)) {
            qCWarning(lcSound, "Festival voice %s: %s", voice.c_str(), error.c_str());
            return false;
        }
        thread.voice = voice;
        // A voice sets its own rate when it is chosen.
        thread.stretch = -1;
        return true;
    };
    if (!useVoice(voiceIndex)) {
        finish();
        return;
    }
    SpokenOptions options;
    options.pronunciations = pronunciations_.current();
    options.guessLanguage = autoLanguage_.load();
    options.voiceLanguage = voices_[static_cast<std::size_t>(voiceIndex)].language;
    options.hasVoice = [this](const QString& language) { return voiceForLanguage(language) >= 0; };
    SpokenText spoken(text, std::move(options));
    SpokenPiece said;
    constexpr std::size_t kChunk = AudioSink::kSampleRate / 20;  // 50 ms
    FestivalUtterance utterance;
    std::vector<Mark> marks;
    while (go && spoken.next(&said)) {
        const int paragraphVoice =
            said.language.isEmpty() ? voiceIndex : voiceForLanguage(said.language);
        if (paragraphVoice >= 0 && !useVoice(paragraphVoice))
            continue;
        const QString& words = said.text;
        for (qsizetype from = 0; go && from < words.size();) {
            const qsizetype end = PieceEnd(words, from, written == 0);
            const std::string piece = EightBit(QStringView(words).mid(from, end - from));
            const qsizetype pieceStart = from;
            from = end;
            if (std::all_of(piece.begin(), piece.end(), [](char c) { return c == ' '; }))
                continue;
            // The rate is read at each piece: a change is heard from the next.
            const double stretch = 175.0 / std::max(wpm_.load(), 1);
            if (std::abs(stretch - thread.stretch) > 1e-6) {
                festival->setDurationStretch(stretch);
                thread.stretch = stretch;
            }
            std::string error;
            if (!festival->synthesise(piece, AudioSink::kSampleRate, &utterance, &error)) {
                // Read on: the piece is left out, the rest is said.
                qCWarning(lcSound, "Festival left out %lld characters: %s",
                          static_cast<long long>(piece.size()), error.c_str());
                continue;
            }
            // The pause a wave starts with is cut: the one the last piece
            // ended with is the voice's own between sentences.
            const auto cut = std::min<std::size_t>(
                static_cast<std::size_t>(
                    std::lround(utterance.leadingSilence * AudioSink::kSampleRate)),
                utterance.samples.size());
            const std::vector<Place> places = PlaceWords(piece, utterance.words);
            marks.clear();
            for (std::size_t w = 0; w < utterance.words.size(); ++w) {
                if (places[w].length <= 0)
                    continue;
                const auto at = static_cast<std::uint64_t>(
                    std::max<long>(std::lround(utterance.words[w].start * AudioSink::kSampleRate) -
                                       static_cast<long>(cut),
                                   0));
                // The place in what was said, then in the shown text.
                const auto saidStart = static_cast<std::int32_t>(pieceStart) + places[w].start;
                Mark mark{Mark::Word, written + at, 0, 0};
                said.toShown(saidStart, saidStart + places[w].length, &mark.start, &mark.length);
                marks.push_back(mark);
            }
            std::size_t next = 0;  // the next mark to hand over
            for (std::size_t i = cut; go && i < utterance.samples.size(); i += kChunk) {
                const std::size_t n = std::min(kChunk, utterance.samples.size() - i);
                const std::uint64_t chunkEnd = written + n;
                std::vector<Mark> these;
                while (next < marks.size() && marks[next].sample < chunkEnd)
                    these.push_back(marks[next++]);
                go = output_->audio(job, utterance.samples.data() + i, n, these);
                written = chunkEnd;
            }
        }
    }
    finish();
}
