// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "Unit5.h"

class MessageBoxes;
class TRegIniFile;

// The main window's three presentation modes, as the settings number them.
enum class TWindowMode : std::uint8_t { Reduced = 0, Expanded = 1, Icon = 2 };

// The section beside the thirteen values that holds the reading's own choices.
inline const char* const kReadingSection = "VoxaLettura";

// The thirteen settings kept between runs, as one value: loaded once at
// start, each window given its part, and taken back from them at the end.
struct TSettings {
    TTextWindowSettings text;  // stPos, slPos, shW, swW, sdimFont,
                               // sstileFinestra, sRitardoFinestra, tracciaParagrafo
    std::int32_t barTop = 0;   // stPosBarra
    std::int32_t barLeft = 0;  // slPosBarra
    // sStatoVoxa; none when the stored text names no mode.
    std::optional<TWindowMode> mode;
    bool textWindowOn = false;    // sFinestraTestoOn
    std::int32_t voiceIndex = 0;  // stIdxVoce
    // Kept in a section of its own, beside the thirteen values, which it
    // leaves as they are: each paragraph read in its own language.
    bool autoLanguage = true;
};

// The settings file. The load reports, in `boxes`, a file that cannot be
// read and the first value that does not load (which takes its default);
// the save writes all the values in one replacement of the file.
// The user's pronunciations ("pronuncia.txt"), kept beside the settings file.
QString PronunciationFileBeside(const QString& settingsFile);

class TSettingsFile {
public:
    explicit TSettingsFile(QString path);
    ~TSettingsFile();

    TSettings Load(MessageBoxes& boxes);
    // Throws when the file cannot be written; the old file is then kept.
    void Save(const TSettings& settings);

private:
    QString path_;
    // The store the load read, kept for the save: while the file stays as it
    // was, the end of the program need not read it again.
    std::shared_ptr<TRegIniFile> kept_;
};
