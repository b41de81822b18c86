// SPDX-License-Identifier: GPL-3.0-or-later
// How long voxanello --save takes for a reading of ten minutes, in each
// file type, beside espeak-ng's own command line writing the same text, in
// the same voice, to a WAV file.
#include <sndfile.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Synthesizer.h"

namespace {

// Seconds of sound in a file, as libsndfile reads it.
double SoundSeconds(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!f)
        return -1;
    sf_close(f);
    return info.samplerate > 0 ? double(info.frames) / info.samplerate : -1;
}

// The median of `runs` runs of a command, in seconds; -1 when it fails.
double Timed(const QString& program, const QStringList& args, int runs = 3) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        // The progress lines are for a user watching, not for the figures.
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return -1;
        times.push_back(t.nsecsElapsed() / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QString Minutes(double seconds) {
    return QStringLiteral("%1:%2")
        .arg(int(seconds) / 60)
        .arg(int(seconds) % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The program reads in the first voice of its list where the settings
    // name none: espeak-ng is given that voice by name.
    QString voice;
    {
        class None final : public Synthesizer::Output {
            bool audio(std::uint32_t, const std::int16_t*, std::size_t,
                       const std::vector<Synthesizer::Mark>&) override {
                return false;
            }
            void finished(std::uint32_t) override {}
        } none;
        Synthesizer synth(&none);
        voice = synth.voices().at(0).identifier;
    }
    // Ten minutes of this sentence in that voice at the normal rate.
    QString text;
    for (int i = 1; text.count(QLatin1Char(' ')) < 2270; ++i)
        text += QStringLiteral(
                    "This is sentence number %1 of a long text, read to a file to be "
                    "heard later, with a pause at each comma. ")
                    .arg(i);
    const QString textFile = dir.filePath("text.txt");
    QFile f(textFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
        return 1;
    f.close();
    // The settings of a first start: the first voice, volume 100, rate 0.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());

    std::printf("a text of %lld characters, voice %s\n", static_cast<long long>(text.size()),
                qPrintable(voice));
    for (const char* ending : {"wav", "flac", "ogg", "opus"}) {
        const QString out = dir.filePath(QStringLiteral("reading.") + QLatin1String(ending));
        const double s = Timed(QStringLiteral(VOXA_PROGRAM), {"--save", out, textFile});
        const double sound = SoundSeconds(out);
        std::printf("voxanello --save .%-4s  %s of sound in %6.3f s (%.0f times real time)\n",
                    ending, qPrintable(Minutes(sound)), s, s > 0 ? sound / s : 0);
    }
    const QString wav = dir.filePath("espeak.wav");
    const double e = Timed(QStringLiteral("espeak-ng"), {"-v", voice, "-w", wav, "-f", textFile});
    const double sound = SoundSeconds(wav);
    std::printf("espeak-ng -w .wav        %s of sound in %6.3f s (%.0f times real time)\n",
                qPrintable(Minutes(sound)), e, e > 0 ? sound / e : 0);
    return 0;
}
