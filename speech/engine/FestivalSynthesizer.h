// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "FestivalModule.h"
#include "PronunciationFile.h"
#include "SpeechSynthesizer.h"

// Festival's installed voices, spoken through its library on the one thread
// the library may be used from (FestivalThread.cpp). Its sound is brought
// to the sink's rate and its words to the places of the text they came from.
// Each text is said as SpokenText cuts it, as espeak-ng's are; a paragraph
// in another language goes to a Festival voice of that language where one is
// installed, else to the chosen voice.
class FestivalSynthesizer final : public SpeechSynthesizer {
public:
    // Lists the voices found under `dataDir` (Festival's own by default); the
    // library is started only when it is first needed, on its thread.
    explicit FestivalSynthesizer(Output* output, const QString& dataDir = DefaultDataDir());
    ~FestivalSynthesizer() override;
    FestivalSynthesizer(const FestivalSynthesizer&) = delete;
    FestivalSynthesizer& operator=(const FestivalSynthesizer&) = delete;

    const std::vector<VoiceInfo>& voices() const override { return voices_; }
    void submit(std::uint32_t job, const QString& text, int voiceIndex) override;
    void prepare() override;
    void setWordsPerMinute(int wpm) override { wpm_.store(wpm); }
    // From the next text on; any thread.
    void setReadingOptions(const ReadingOptions& options) override;

    static QString DefaultDataDir();
    // The voices installed under dataDir/voices, by language then name: the
    // same installed voices give the same list on every run.
    static std::vector<VoiceInfo> FindVoices(const QString& dataDir);

    // The text as Festival takes it: one byte for each UTF-16 unit, so a
    // byte's place is the unit's. What Latin-1 has not got becomes its
    // nearest (typographic quotes and dashes) or a blank; control
    // characters become blanks.
    static std::string EightBit(QStringView text);
    // Where the piece of text starting at `from` ends: a sentence, or the
    // first clause of a long first sentence, never more than a few hundred
    // units (cut at a blank where there is one).
    static qsizetype PieceEnd(QStringView text, qsizetype from, bool first);
    // Finds each word's token in `text` (8-bit, as given to Festival) from
    // `cursor` on: its range, or length 0 when it is not there.
    struct Place {
        std::int32_t start;
        std::int32_t length;
    };
    static std::vector<Place> PlaceWords(const std::string& text,
                                         const std::vector<FestivalUtterance::Word>& words);

private:
    void synthesise(std::uint32_t job, const QString& text, int voiceIndex);
    // The voice for a paragraph's language ("en"), -1 when there is none.
    int voiceForLanguage(const QString& language) const;

    Output* output_;
    QString dataDir_;
    std::vector<VoiceInfo> voices_;
    std::atomic<int> wpm_{175};
    std::atomic<bool> autoLanguage_{true};
    PronunciationFile pronunciations_;
};
