// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadingFile.h"

#include <sndfile.h>

#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numbers>
#include <vector>

#include "AudioSink.h"
#include "EspeakEngine.h"
#include "SpeechResult.h"
#include "Factory.h"
#include "SpeechSynthesizer.h"

namespace {

struct FileType {
    const char* ending;
    int format;
    int sampleRate;
};

// Opus takes only a few rates: the voice's 22050 Hz goes out at 24000.
constexpr int kOpusRate = 24000;

constexpr FileType kTypes[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, AudioSink::kSampleRate},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, AudioSink::kSampleRate},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, AudioSink::kSampleRate},
    {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, AudioSink::kSampleRate},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, kOpusRate},
};

const FileType* TypeOf(const QString& path) {
    const QString ending = QFileInfo(path).suffix().toLower();
    for (const FileType& t : kTypes) {
        if (ending == QLatin1String(t.ending))
            return &t;
    }
    return nullptr;
}

// libsndfile writes through the save file, so that the file is made beside
// its name and renamed over it once whole.
struct Device {
    QSaveFile* file;
    bool failed = false;
};

sf_count_t Length(void* user) {
    return static_cast<Device*>(user)->file->size();
}
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    QSaveFile* f = static_cast<Device*>(user)->file;
    const qint64 base = whence == SEEK_CUR ? f->pos() : whence == SEEK_END ? f->size() : 0;
    return f->seek(base + offset) ? f->pos() : -1;
}
sf_count_t Read(void* to, sf_count_t count, void* user) {
    return static_cast<Device*>(user)->file->read(static_cast<char*>(to), count);
}
sf_count_t Write(const void* from, sf_count_t count, void* user) {
    auto* d = static_cast<Device*>(user);
    const qint64 written = d->file->write(static_cast<const char*>(from), count);
    if (written != count)
        d->failed = true;
    return std::max<qint64>(written, 0);
}
sf_count_t Tell(void* user) {
    return static_cast<Device*>(user)->file->pos();
}

// 22050 Hz to 24000 Hz, 147 samples in for 160 out, through a windowed sinc
// cut off below the lower rate's half, a piece at a time.
class Resampler {
public:
    static constexpr int kIn = 147;
    static constexpr int kOut = 160;
    static constexpr int kTaps = 24;  // each side

    Resampler() {
        // One filter per output phase: phase p sits p*kIn/kOut input samples on.
        constexpr double cutoff = 0.45;  // of the input rate
        filters_.resize(kOut);
        for (int p = 0; p < kOut; ++p) {
            const double frac = double(p * kIn % kOut) / kOut;
            std::vector<double>& f = filters_[static_cast<std::size_t>(p)];
            f.resize(2 * kTaps);
            double sum = 0;
            for (int k = 0; k < 2 * kTaps; ++k) {
                const double x = k - (kTaps - 1) - frac;
                const double sinc = x == 0 ? 1.0
                                           : std::sin(2 * std::numbers::pi * cutoff * x) /
                                                 (std::numbers::pi * 2 * cutoff * x);
                const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / kTaps) +
                                 0.08 * std::cos(2 * std::numbers::pi * x / kTaps);
                f[static_cast<std::size_t>(k)] = sinc * std::max(w, 0.0);
                sum += f[static_cast<std::size_t>(k)];
            }
            for (double& v : f)
                v /= sum;
        }
        // The filter looks ahead: it starts with the taps before the first sample silent.
        input_.assign(kTaps - 1, 0);
    }

    // Takes input samples; appends the output they complete.
    void push(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& out) {
        taken_ += count;
        input_.insert(input_.end(), samples, samples + count);
        produce(out);
    }
    // The end: the last samples, the filter run out on silence.
    void finish(std::vector<std::int16_t>& out) {
        const std::uint64_t wanted = (taken_ * kOut + kIn - 1) / kIn;
        input_.insert(input_.end(), 2 * kTaps, 0);
        produce(out, wanted);
    }

private:
    void produce(std::vector<std::int16_t>& out, std::uint64_t most = UINT64_MAX) {
        for (;;) {
            if (made_ >= most)
                break;
            // Output sample made_ lies at input position made_*kIn/kOut.
            // The taps start at its whole part (input_ leads with silence).
            const std::uint64_t first = made_ * kIn / kOut;
            if (first + 2 * kTaps > base_ + input_.size())
                break;
            const auto& f = filters_[static_cast<std::size_t>(made_ % kOut)];
            double acc = 0;
            const std::size_t at = static_cast<std::size_t>(first - base_);
            for (int k = 0; k < 2 * kTaps; ++k)
                acc += f[static_cast<std::size_t>(k)] * input_[at + static_cast<std::size_t>(k)];
            out.push_back(static_cast<std::int16_t>(std::clamp(std::lround(acc), -32768L, 32767L)));
            ++made_;
        }
        // Forget what no later output needs.
        const std::uint64_t need = made_ * kIn / kOut;
        if (need > base_ + 4096) {
            const std::uint64_t drop = need - base_;
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop));
            base_ += drop;
        }
    }

    std::vector<std::vector<double>> filters_;
    std::vector<std::int16_t> input_;
    std::uint64_t base_ = 0;  // input position of input_[0], the silence before counted
    std::uint64_t made_ = 0;
    std::uint64_t taken_ = 0;  // real input samples
};

// The engine's sound for the one text, into the file, on the synthesis thread.
class FileOutput final : public SpeechSynthesizer::Output {
public:
    FileOutput(SNDFILE* file, int volume, bool resample, qsizetype units)
        : file_(file), volume_(volume), units_(units) {
        if (resample)
            resampler_ = std::make_unique<Resampler>();
    }

    bool audio(std::uint32_t, const std::int16_t* samples, std::size_t count,
               const std::vector<SpeechSynthesizer::Mark>& marks) override {
        for (const auto& m : marks) {
            if (m.kind == SpeechSynthesizer::Mark::Word)
                read_.store(std::min<qsizetype>(m.start + m.length, units_));
        }
        scaled_.clear();
        AppendScaled(samples, count, volume_, scaled_);
        written_.fetch_add(count);
        if (resampler_) {
            out_.clear();
            resampler_->push(scaled_.data(), scaled_.size(), out_);
            return put(out_);
        }
        return put(scaled_);
    }

    void finished(std::uint32_t) override {
        if (resampler_ && !failed_.load()) {
            out_.clear();
            resampler_->finish(out_);
            put(out_);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }

    // Waits for the end, telling the progress meanwhile.
    void wait(const TReadingFile::Progress& progress) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!changed_.wait_for(lock, std::chrono::milliseconds(200), [&] { return done_; })) {
            if (progress) {
                lock.unlock();
                progress(read_.load(), units_, double(written_.load()) / AudioSink::kSampleRate);
                lock.lock();
            }
        }
    }

    bool failed() const { return failed_.load(); }
    double seconds() const { return double(written_.load()) / AudioSink::kSampleRate; }

private:
    bool put(const std::vector<std::int16_t>& pcm) {
        if (pcm.empty())
            return true;
        const auto n = static_cast<sf_count_t>(pcm.size());
        if (sf_write_short(file_, pcm.data(), n) != n)
            failed_.store(true);
        return !failed_.load();
    }

    SNDFILE* file_;
    int volume_;
    qsizetype units_;  // of the text, in UTF-16 units
    std::unique_ptr<Resampler> resampler_;
    std::vector<std::int16_t> scaled_;
    std::vector<std::int16_t> out_;
    std::atomic<bool> failed_{false};
    std::atomic<qsizetype> read_{0};
    std::atomic<std::uint64_t> written_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

}  // namespace

const char* const TReadingFile::kKnownEndings = ".wav, .flac, .ogg, .oga or .opus";

bool TReadingFile::KnownType(const QString& path) {
    return TypeOf(path) != nullptr;
}

bool TReadingFile::Write(const QString& path, const QString& text, const Options& options,
                         const Progress& progress, QString* error) {
    const FileType* type = TypeOf(path);
    if (!type) {
        *error = QStringLiteral("cannot tell the sound file type of %1: name it %2")
                     .arg(path, QLatin1String(kKnownEndings));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    Device device{&file};
    SF_VIRTUAL_IO io{Length, Seek, Read, ::Write, Tell};
    SF_INFO info{};
    info.samplerate = type->sampleRate;
    info.channels = 1;
    info.format = type->format;
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &device);
    if (!sound) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(path, QString::fromUtf8(sf_strerror(nullptr)));
        return false;
    }
    if (type->format == (SF_FORMAT_OGG | SF_FORMAT_VORBIS)) {
        // Speech at a quality that keeps every sound of the voice clear.
        double quality = 0.5;
        sf_command(sound, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof(quality));
    }

    bool failed = false;
    try {
        FileOutput output(sound, options.volume, type->sampleRate != AudioSink::kSampleRate,
                          text.size());
        // Every voice the list shows, so that a voice's index saves with
        // the engine that says it.
        const std::unique_ptr<SpeechSynthesizer> synth = AllVoices(&output);
        synth->setWordsPerMinute(options.wordsPerMinute);
        synth->setReadingOptions(options.reading);
        const int voices = static_cast<int>(synth->voices().size());
        synth->submit(1, text, options.voice >= 0 && options.voice < voices ? options.voice : 0);
        output.wait(progress);
        failed = output.failed();
        if (progress && !failed)
            progress(text.size(), text.size(), output.seconds());
    } catch (const EEngineError& e) {
        sf_close(sound);
        *error = QString::fromStdString(e.what());
        return false;
    }
    // Compressed types write their last pages as they close.
    const int closed = sf_close(sound);
    if (failed || closed != 0 || device.failed) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(path, file.error() != QFileDevice::NoError
                                    ? file.errorString()
                                    : QStringLiteral("the sound could not be encoded"));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
