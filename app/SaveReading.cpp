// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveReading.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <cstdio>

#include "CommandLine.h"
#include "MessageBoxes.h"
#include "ReadingFile.h"
#include "RegIniFile.h"
#include "Settings.h"
#include "SpVoice.h"

namespace {

// A save runs without windows: what the settings' load would show in a box
// goes to standard error.
class StandardErrorBoxes final : public MessageBoxes {
public:
    Answer question(const QString&, const QString& text) override {
        say(text);
        return Answer::No;
    }
    void error(const QString&, const QString& text) override { say(text); }
    void message(const QString&, const QString& text) override { say(text); }
    void unattended() override {}

private:
    static void say(const QString& text) {
        std::fprintf(stderr, "voxanello: %s\n", qUtf8Printable(text));
    }
};

// Only a reading this long gets a progress line: a short one is written
// before anyone could read it.
constexpr double kProgressAfterSeconds = 5;

QString Duration(double seconds) {
    const int whole = static_cast<int>(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

int SaveReading(int argc, char* argv[], const CommandLine& line) {
    const QCoreApplication app(argc, argv);
    auto fail = [](const QString& why) {
        std::fprintf(stderr, "voxanello: %s\n", qUtf8Printable(why));
        return 1;
    };
    // Said before the text is read: a name that cannot be written is not
    // found out after minutes of typing into standard input.
    if (!TReadingFile::KnownType(line.soundFile)) {
        return fail(QStringLiteral("cannot tell the sound file type of %1: name it %2")
                        .arg(line.soundFile, QLatin1String(TReadingFile::kKnownEndings)));
    }
    QFile input(line.textFile);
    const bool opened = line.textFile.isEmpty() ? input.open(stdin, QIODevice::ReadOnly)
                                                : input.open(QIODevice::ReadOnly);
    if (!opened)
        return fail(QStringLiteral("cannot read %1: %2").arg(line.textFile, input.errorString()));
    const QByteArray bytes = input.readAll();
    if (input.error() != QFileDevice::NoError) {
        return fail(
            QStringLiteral("cannot read %1: %2")
                .arg(line.textFile.isEmpty() ? QStringLiteral("standard input") : line.textFile,
                     input.errorString()));
    }
    const QString text = QString::fromUtf8(bytes);
    if (text.trimmed().isEmpty())
        return fail(QStringLiteral("the text is empty: there is nothing to read"));

    StandardErrorBoxes boxes;
    const QString settingsFile = TRegIniFile::DefaultFile();
    const TSettings settings = TSettingsFile(settingsFile).Load(boxes);
    TReadingFile::Options options;
    options.reading.autoLanguage = settings.autoLanguage;
    options.reading.pronunciationFile = PronunciationFileBeside(settingsFile);
    options.voice = line.voice.value_or(settings.voiceIndex);
    options.volume = line.volume.value_or(100);
    options.wordsPerMinute = WordsPerMinuteForRate(line.rate.value_or(0));

    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    bool shown = false;
    int lastPercent = -1;
    auto progress = [&](qsizetype read, qsizetype of, double seconds) {
        if (seconds < kProgressAfterSeconds && !shown)
            return;
        const int percent = of > 0 ? static_cast<int>(read * 100 / of) : 100;
        // On a terminal the line is redrawn; in a log, a line each tenth.
        if (percent == lastPercent || (!terminal && percent / 10 == lastPercent / 10))
            return;
        lastPercent = percent;
        shown = true;
        std::fprintf(stderr,
                     terminal ? "\rvoxanello: saving %s: %d%%, %s of sound"
                              : "voxanello: saving %s: %d%%, %s of sound\n",
                     qUtf8Printable(line.soundFile), percent, qUtf8Printable(Duration(seconds)));
        std::fflush(stderr);
    };
    QString error;
    const bool written = TReadingFile::Write(line.soundFile, text, options, progress, &error);
    if (shown && terminal)
        std::fputc('\n', stderr);
    if (!written)
        return fail(error);
    return 0;
}
