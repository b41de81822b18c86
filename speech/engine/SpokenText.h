// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What the voice is given in place of what the user copied: a link by its
// host, a row of symbols or a run of emoji at most once, the user's own
// pronunciations, and each paragraph in its own language. Nothing shown
// changes; every piece keeps a map from its spoken positions back to the
// shown text, so the word coloured is the shown word being said.

// The user's pronunciations: "written = spoken", one a line.
class Pronunciations {
public:
    // Lines that do not parse are skipped, each described in `problems`
    // (line number and why, never the line's text).
    static std::shared_ptr<const Pronunciations> Parse(QStringView text, QStringList* problems);

    bool empty() const { return byFirstWord_.isEmpty(); }
    std::size_t size() const { return count_; }
    // The longest entry written at `at`, a word's start in `text`, that ends
    // at a word's end: its length in `text` and what is said for it.
    bool match(QStringView text, qsizetype at, qsizetype* length, QString* spoken) const;

private:
    struct Entry {
        QString written;  // apostrophes made plain
        QString spoken;
        bool exactCase;
    };
    // By the first word of the written side, folded; longest first.
    QHash<QString, std::vector<Entry>> byFirstWord_;
    std::size_t count_ = 0;
};

// One stretch of the text given to the voice in one go.
struct SpokenPiece {
    QString text;      // what the voice says
    QString language;  // the paragraph's language when it needs another voice, else empty
    // Where each stretch of `text` comes from: copied unit for unit, or said
    // in place of the shown range as a whole.
    struct Segment {
        std::int32_t spoken;  // start in `text`
        std::int32_t shown;   // start in the shown text
        std::int32_t shownEnd;
        bool copied;
    };
    std::vector<Segment> segments;  // by `spoken`, from 0

    // The shown range a spoken range [start, end) of `text` colours: a word
    // inside a replaced stretch colours all of that stretch.
    void toShown(std::int32_t start, std::int32_t end, std::int32_t* shownStart,
                 std::int32_t* shownLength) const;
};

struct SpokenOptions {
    std::shared_ptr<const Pronunciations> pronunciations;  // may be null
    bool guessLanguage = false;
    QString voiceLanguage;  // the chosen voice's, e.g. "it", "en-gb"
    // Whether a voice is there for a guessed language ("fr").
    std::function<bool(const QString&)> hasVoice;
    // Tests and benchmarks give their own guesser; null takes GuessLanguage.
    std::function<QString(QStringView)> guesser;
};

// Cuts the shown text into pieces as they are needed: the work for a piece
// is bounded whatever the text's size, so the first sound of a long copy
// does not wait for the rest of it.
class SpokenText {
public:
    SpokenText(QString shown, SpokenOptions options);

    // The next piece; false once the text is all given.
    bool next(SpokenPiece* piece);

    // Pieces end at a paragraph end once they hold this much of the shown
    // text; a longer paragraph is cut at a sentence's end or a blank.
    static constexpr qsizetype kPieceUnits = 4000;
    // So much of a paragraph is enough to guess its language.
    static constexpr qsizetype kGuessUnits = 2000;

private:
    QString paragraphLanguage(QStringView paragraph) const;
    qsizetype paragraphEnd(qsizetype from) const;
    void transform(qsizetype from, qsizetype to, SpokenPiece& piece) const;

    QString shown_;
    SpokenOptions options_;
    qsizetype at_ = 0;
    // The paragraph being read when a piece cut it, and its language.
    qsizetype paragraphTo_ = -1;
    QString paragraphLanguage_;
};

// The short form of a link or a mail address ("example.com"), or empty when
// `token` is neither.
QString ShortLink(QStringView token);
