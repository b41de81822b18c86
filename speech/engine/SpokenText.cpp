// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpokenText.h"

#include <algorithm>

#include "LanguageGuess.h"

namespace {

// Turns a shown text into pieces to be spoken, each with a map from spoken positions back to shown
// ones. next() gathers paragraphs of one language, has transform() rewrite each stretch and moves
// at_ on, so pieces follow each other without gaps. transform() shortens links through ShortLink,
// replaces words through Pronunciations and records its work as segments, which
// SpokenPiece::toShown() searches and which must therefore stay sorted by spoken start. Positions
// are UTF-16 units, while CodeAt reads a surrogate pair as one character.
char32_t CodeAt(QStringView t, qsizetype i, int* units) {
    const QChar c = t.at(i);
    if (c.isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, t.at(i + 1));
    }
    *units = 1;
    return c.unicode();
}

// Combining marks count as part of the word, so an "e" followed by a separate accent does not
// break it in two.
bool IsWordChar(char32_t c) {
    if (QChar::isLetterOrNumber(c))
        return true;
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
           cat == QChar::Mark_Enclosing;
}

bool IsSpace(char32_t c) {
    return QChar::isSpace(c);
}

bool IsEmoji(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || c == 0x231A ||
           c == 0x231B || (c >= 0x23E9 && c <= 0x23FA) || c == 0x2B50 || c == 0x2B55 ||
           c == 0x2B1B || c == 0x2B1C;
}

// What belongs to the emoji before it: joiners, presentation selectors, skin
// tones, tags, the keycap.
bool IsEmojiPart(char32_t c) {
    return c == 0x200D || c == 0xFE0F || c == 0xFE0E || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F) || c == 0x20E3;
}

bool IsBoxDrawing(char32_t c) {
    return c >= 0x2500 && c <= 0x259F;
}

// Emoji are refused here because transform() tests for rows before it tests for emoji. Brackets
// fall to the default and are copied like other text.
bool IsRowSymbol(char32_t c) {
    if (IsWordChar(c) || IsSpace(c) || IsEmoji(c))
        return false;
    switch (QChar::category(c)) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Other:
        case QChar::Symbol_Math:
        case QChar::Symbol_Currency:
        case QChar::Symbol_Modifier:
        case QChar::Symbol_Other:
            return true;
        default:
            return false;
    }
}

// Said for a row: nothing, but the words on either side stay apart.
const QString kNothing = QStringLiteral(" ");

// Fewer of the same symbol than this is punctuation ("--", "..."): "---",
// "===" and "***" are rules drawn across a text, while dots and marks of
// exclamation and question stand for a tone of voice up to a few more.
int RowLength(char32_t c) {
    // So "!!!!!" (5) is kept and "!!!!!!" (6) is dropped, while "--" is kept and "---" is dropped.
    return c == U'.' || c == U'!' || c == U'?' ? 6 : 3;
}

bool IsApostrophe(QChar c) {
    return c == QLatin1Char('\'') || c == QChar(0x2019) || c == QChar(0x02BC);
}

// Swaps one unit for one unit, so positions in the text stay valid while match() compares.
QChar Plain(QChar c) {
    return IsApostrophe(c) ? QLatin1Char('\'') : c;
}

QString PlainApostrophes(QString s) {
    for (QChar& c : s)
        c = Plain(c);
    return s;
}

// Gives back `i` itself when no word character stands there; match() takes that as "no word here".
qsizetype WordEnd(QStringView t, qsizetype i) {
    int u = 1;
    while (i < t.size() && IsWordChar(CodeAt(t, i, &u)))
        i += u;
    return i;
}

bool ValidMail(QStringView s) {
    const qsizetype at = s.indexOf(QLatin1Char('@'));
    if (at <= 0 || at != s.lastIndexOf(QLatin1Char('@')))
        return false;
    for (QChar c : s.left(at)) {
        if (!(c.isLetterOrNumber() || QStringView(u"._%+-").contains(c)))
            return false;
    }
    const QStringView domain = s.mid(at + 1);
    if (domain.size() < 3 || !domain.contains(QLatin1Char('.')) ||
        domain.contains(QLatin1String("..")) || domain.startsWith(QLatin1Char('.')) ||
        domain.endsWith(QLatin1Char('.')) || domain.startsWith(QLatin1Char('-'))) {
        return false;
    }
    for (QChar c : domain) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')))
            return false;
    }
    return true;
}

// "user:pw@www.Example.com:8080" -> "example.com".
QString HostOf(QStringView authority) {
    // The authority ends at whichever of "/", "?" and "#" comes first, so an "@" or ":" in a path
    // or query is not taken for a user or a port.
    const qsizetype end = [&] {
        qsizetype e = authority.size();
        for (QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype at = authority.indexOf(c);
            if (at >= 0 && at < e)
                e = at;
        }
        return e;
    }();
    QStringView host = authority.left(end);
    const qsizetype user = host.lastIndexOf(QLatin1Char('@'));
    if (user >= 0)
        host = host.mid(user + 1);
    // A bracketed IPv6 address has colons of its own, so it is cut after the bracket instead:
    // "[::1]:80" gives "[::1]".
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        host = close < 0 ? QStringView() : host.left(close + 1);
    } else {
        const qsizetype port = host.lastIndexOf(QLatin1Char(':'));
        if (port >= 0)
            host = host.left(port);
    }
    if (host.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        host = host.mid(4);
    for (QChar c : host) {
        // One character that fits no host name makes the whole answer empty, which callers take as
        // "not a link".
        if (!(c.isLetterOrNumber() || QStringView(u".-[]:").contains(c)))
            return {};
    }
    if (host.isEmpty() || !(host.front().isLetterOrNumber() || host.front() == QLatin1Char('[')))
        return {};
    return host.toString().toLower();
}

}  // namespace

QString ShortLink(QStringView token) {
    if (token.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        const QStringView address = token.mid(7).left(token.mid(7).indexOf(QLatin1Char('?')));
        return ValidMail(address) ? address.toString() : QString();
    }
    const qsizetype scheme = token.indexOf(QLatin1String("://"));
    if (scheme > 0) {
        static const QStringList kSchemes = {QStringLiteral("http"), QStringLiteral("https"),
                                             QStringLiteral("ftp"),  QStringLiteral("ftps"),
                                             QStringLiteral("sftp"), QStringLiteral("ws"),
                                             QStringLiteral("wss")};
        if (!kSchemes.contains(token.left(scheme).toString(), Qt::CaseInsensitive))
            return {};
        return HostOf(token.mid(scheme + 3));
    }
    if (token.startsWith(QLatin1String("www."), Qt::CaseInsensitive) && token.size() > 4) {
        const QString host = HostOf(token);
        return host.contains(QLatin1Char('.')) ? host : QString();
    }
    if (token.contains(QLatin1Char('@')) && ValidMail(token))
        return token.toString();
    return {};
}

// Reads one "written = spoken" entry a line. A bad line is skipped and reported, and the others
// still count, so a table comes back whatever the text holds. `problems` may be null.
std::shared_ptr<const Pronunciations> Pronunciations::Parse(QStringView text,
                                                            QStringList* problems) {
    auto result = std::make_shared<Pronunciations>();
    constexpr int kProblemsTold = 50;
    int bad = 0;
    auto problem = [&](int line, const char* why) {
        // Counting goes on past the limit, so that the closing message can say how many more lines
        // were skipped: 53 bad ones give 50 messages and "3 more lines skipped".
        if (problems && ++bad <= kProblemsTold)
            problems->append(QStringLiteral("line %1: %2").arg(line).arg(QLatin1String(why)));
    };
    int lineNumber = 0;
    for (QStringView line : text.tokenize(QLatin1Char('\n'))) {
        ++lineNumber;
        // A "#" starts a comment wherever it stands, so neither side of an entry can contain one.
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line = line.left(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // The first "=" divides the line; later ones belong to the spoken side.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            problem(lineNumber, "no '=' between the written and the spoken word");
            continue;
        }
        // match() folds the apostrophes of the text in the same way, so an entry typed with a
        // straight one also meets a curly one.
        const QString written = PlainApostrophes(
            line.left(eq).trimmed().toString().normalized(QString::NormalizationForm_C));
        const QString spoken =
            line.mid(eq + 1).trimmed().toString().normalized(QString::NormalizationForm_C);
        if (written.isEmpty()) {
            problem(lineNumber, "nothing written before '='");
            continue;
        }
        int units = 1;
        // Entries are looked up by their first word, so one that begins with a symbol could not be
        // found by match().
        if (!IsWordChar(CodeAt(written, 0, &units))) {
            problem(lineNumber, "the written side does not begin with a letter or a digit");
            continue;
        }
        bool exactCase = false;
        for (qsizetype i = 1; i < written.size(); ++i) {
            // A capital straight after a letter makes the case matter: "NATO" and "iPhone" match
            // just as written, while "Paris" also matches "paris".
            if (written.at(i).isUpper() && written.at(i - 1).isLetter())
                exactCase = true;
        }
        // An entry of several words is filed under its first: "New York" goes under "new", next to
        // "New" itself.
        const QString key = written.left(WordEnd(written, 0)).toCaseFolded();
        auto& entries = result->byFirstWord_[key];
        // A later line for the same written side replaces the earlier one.
        std::erase_if(entries, [&](const Entry& e) {
            // Entries that differ in exactCase live side by side, so "US" and "us" can each have a
            // pronunciation.
            return e.exactCase == exactCase &&
                   e.written.compare(written,
                                     exactCase ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
        });
        entries.push_back(Entry{written, spoken, exactCase});
        ++result->count_;
    }
    if (problems && bad > kProblemsTold)
        problems->append(QStringLiteral("%1 more lines skipped").arg(bad - kProblemsTold));
    // Counted afresh from the finished lists, so a line that replaced an earlier one is not
    // counted twice.
    result->count_ = 0;
    for (auto& entries : result->byFirstWord_) {
        // Longest first; of equal ones, those that name their letter case.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            // match() takes the first entry that fits, so "New York" has to be tried before "New".
            if (a.written.size() != b.written.size())
                return a.written.size() > b.written.size();
            // For the text "US" the entry "US" is tried before "us", which would fit it too.
            return a.exactCase && !b.exactCase;
        });
        result->count_ += entries.size();
    }
    return result;
}

// Tries the entries filed under the word at `at`, which the caller must have found to be a word's
// start. The outputs are set only when it returns true, and `length` counts units of `text`, not
// of what is said.
bool Pronunciations::match(QStringView text, qsizetype at, qsizetype* length,
                           QString* spoken) const {
    const qsizetype wordEnd = WordEnd(text, at);
    if (wordEnd == at)
        return false;
    const auto found = byFirstWord_.constFind(text.mid(at, wordEnd - at).toString().toCaseFolded());
    if (found == byFirstWord_.constEnd())
        return false;
    for (const Entry& e : *found) {
        const qsizetype n = e.written.size();
        if (at + n > text.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < n && same; ++i) {
            const QChar a = Plain(text.at(at + i));
            const QChar b = e.written.at(i);
            // Case is folded unit by unit, not over the whole string, so the matched stretch is
            // exactly as long as the written side.
            same = e.exactCase ? a == b : a.toCaseFolded() == b.toCaseFolded();
        }
        if (!same)
            continue;
        // Whole words only: what follows must not go on with the last word.
        int units = 1;
        int lastUnits = 1;
        // "New York" does not match in "New Yorker". An entry ending in a symbol, such as "C++",
        // has no word to go on with and may be followed by a letter.
        if (at + n < text.size() && IsWordChar(CodeAt(text, at + n, &units)) &&
            IsWordChar(CodeAt(e.written, n - 1, &lastUnits))) {
            continue;
        }
        *length = n;
        *spoken = e.spoken;
        return true;
    }
    return false;
}

void SpokenPiece::toShown(std::int32_t start, std::int32_t end, std::int32_t* shownStart,
                          std::int32_t* shownLength) const {
    auto containing = [&](std::int32_t at) {
        // Finds the last segment that starts at or before `at`; a position before the first is
        // given to the first.
        auto it = std::upper_bound(segments.begin(), segments.end(), at,
                                   [](std::int32_t v, const Segment& s) { return v < s.spoken; });
        return it == segments.begin() ? segments.begin() : it - 1;
    };
    if (segments.empty()) {
        *shownStart = 0;
        *shownLength = 0;
        return;
    }
    const auto first = containing(start);
    if (end <= start) {
        // An empty range (a sentence start) stays where it is.
        *shownStart = first->copied ? first->shown + (start - first->spoken) : first->shown;
        *shownLength = 0;
        return;
    }
    // `end` is exclusive, so the last unit inside the range decides; `end` itself may already
    // belong to the next segment.
    const auto last = containing(end - 1);
    const std::int32_t s = first->copied ? first->shown + (start - first->spoken) : first->shown;
    const std::int32_t e = last->copied ? last->shown + (end - last->spoken) : last->shownEnd;
    *shownStart = s;
    *shownLength = std::max(e - s, 0);
}

SpokenText::SpokenText(QString shown, SpokenOptions options)
    : shown_(std::move(shown)), options_(std::move(options)) {
    // A guesser given by the caller is kept; this fills the gap, so paragraphLanguage() can call
    // it without a test.
    if (!options_.guesser)
        options_.guesser = [](QStringView text) { return GuessLanguage(text); };
}

// The run of line breaks after a paragraph belongs to it, so paragraphs meet without gaps. From a
// position inside the text the answer lies at least one unit further on, which keeps next()
// moving.
qsizetype SpokenText::paragraphEnd(qsizetype from) const {
    const qsizetype n = shown_.size();
    qsizetype i = from;
    auto isBreak = [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2029);
    };
    while (i < n && !isBreak(shown_.at(i)))
        ++i;
    while (i < n && isBreak(shown_.at(i)))
        ++i;
    return i;
}

// An empty answer means the chosen voice reads the paragraph: guessing is off, nothing was
// guessed, the guess is the voice's own language, or hasVoice refuses it.
QString SpokenText::paragraphLanguage(QStringView paragraph) const {
    if (!options_.guessLanguage)
        return {};
    // The guess is made on the paragraph's words: a link's letters are no
    // language's, and would sway the guess of a short paragraph.
    QString words;
    // The guess looks at no more than the first kGuessUnits units, however long the paragraph is.
    const QStringView window = paragraph.left(kGuessUnits);
    for (QStringView token : window.tokenize(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if ((token.contains(QLatin1Char('.')) || token.contains(QLatin1Char('@'))) &&
            !ShortLink(token).isEmpty()) {
            continue;
        }
        if (!words.isEmpty())
            words += QLatin1Char(' ');
        words += token;
    }
    const QString guess = options_.guesser(words);
    if (guess.isEmpty())
        return {};
    // Compared without the region: for a voice of "en-gb" a guess of "en" changes nothing.
    const QString chosen = options_.voiceLanguage.section(QLatin1Char('-'), 0, 0);
    if (guess.compare(chosen, Qt::CaseInsensitive) == 0)
        return {};
    if (options_.hasVoice && !options_.hasVoice(guess))
        return {};
    return guess;
}

// Fills the next piece and returns true, or returns false at the end of the text and leaves
// `piece` alone. at_, paragraphTo_ and paragraphLanguage_ carry the state from one call to the
// next.
bool SpokenText::next(SpokenPiece* piece) {
    const qsizetype n = shown_.size();
    if (at_ >= n)
        return false;
    *piece = SpokenPiece{};
    const qsizetype start = at_;
    // Each paragraph is guessed once: a piece gathers a bounded number of
    // them, so that its guesses stay well inside the first sound's time.
    constexpr int kParagraphsPerPiece = 16;
    int paragraphs = 0;
    while (at_ < n) {
        // A paragraph cut by the size limit is not guessed again: on the next call at_ is still
        // before paragraphTo_, and its language carries over.
        if (paragraphTo_ < 0 || at_ >= paragraphTo_) {
            if (paragraphs == kParagraphsPerPiece && options_.guessLanguage)
                break;
            paragraphTo_ = paragraphEnd(at_);
            paragraphLanguage_ =
                paragraphLanguage(QStringView(shown_).mid(at_, paragraphTo_ - at_));
            ++paragraphs;
            // A change of language ends the piece before this paragraph is added. Its end and
            // language are already stored, so the next call begins with them and makes no second
            // guess.
            if (at_ > start && paragraphLanguage_ != piece->language)
                break;
        }
        piece->language = paragraphLanguage_;
        qsizetype end = paragraphTo_;
        if (end - start > kPieceUnits) {
            // Cut at a sentence's end, else at a blank, never inside a link
            // or a word; a text without blanks at a code point's edge.
            const QStringView rest = QStringView(shown_).mid(start + kPieceUnits);
            // A sentence's end is looked for in the quarter of a piece after the limit; failing
            // that, a blank within one further piece length.
            const qsizetype look = std::min<qsizetype>(rest.size(), kPieceUnits / 4);
            qsizetype cut = -1;
            for (qsizetype i = 0; i + 1 < look && cut < 0; ++i) {
                if (QStringView(u".!?").contains(rest.at(i)) && rest.at(i + 1).isSpace())
                    cut = i + 2;
            }
            for (qsizetype i = 0; i < rest.size() && cut < 0 && i < kPieceUnits; ++i) {
                if (rest.at(i).isSpace())
                    cut = i + 1;
            }
            // If the limit falls between the halves of a surrogate pair, one more unit keeps the
            // pair whole. The rest has at least one unit here, because the paragraph reaches past
            // the limit.
            if (cut < 0)
                cut = rest.front().isLowSurrogate() ? 1 : 0;
            // The search may have run on into the next paragraph, whose language can differ, so
            // the cut stops at this one's end.
            end = std::min(paragraphTo_, start + kPieceUnits + cut);
        }
        transform(at_, end, *piece);
        at_ = end;
        // Stopping here also keeps at_ below the limit whenever the loop goes on, so that a cut
        // made there lies after at_.
        if (at_ - start >= kPieceUnits)
            break;
    }
    return true;
}

// Adds the shown range from `from` up to `to` to the piece. Each turn handles one run (blanks,
// link, box drawing, symbol row, emoji, word, or a lone character) and moves `i` past it. The
// order matters: a link must be seen whole before its dots and letters are taken singly.
void SpokenText::transform(qsizetype from, qsizetype to, SpokenPiece& piece) const {
    const QStringView t(shown_);
    auto append = [&](qsizetype a, qsizetype b, QStringView said, bool copied) {
        if (b <= a)
            return;
        const auto spoken = static_cast<std::int32_t>(piece.text.size());
        auto& segs = piece.segments;
        // Touching copied ranges become one segment. That is right because both sides grow by the
        // same number of units; a replaced range has no such match and stays separate.
        if (copied && !segs.empty() && segs.back().copied && segs.back().shownEnd == a) {
            segs.back().shownEnd = static_cast<std::int32_t>(b);
        } else {
            segs.push_back(SpokenPiece::Segment{spoken, static_cast<std::int32_t>(a),
                                                static_cast<std::int32_t>(b), copied});
        }
        piece.text.append(said);
    };
    auto copy = [&](qsizetype a, qsizetype b) { append(a, b, t.mid(a, b - a), true); };
    auto replace = [&](qsizetype a, qsizetype b, QStringView said) {
        // With nothing to say, as for a pronunciation left empty after "=", a blank is said, so
        // the words on either side do not run together.
        append(a, b, said.isEmpty() ? QStringView(kNothing) : said, false);
    };
    const bool pronounce = options_.pronunciations && !options_.pronunciations->empty();
    static const QStringView kLead(u"([{<\"'\u00AB\u201C\u2018");
    static const QStringView kTrail(u".,;:!?)]}>\"'\u00BB\u201D\u2019");

    qsizetype i = from;
    int u = 1;
    while (i < to) {
        const char32_t c = CodeAt(t, i, &u);
        if (IsSpace(c)) {
            qsizetype j = i + u;
            while (j < to && IsSpace(CodeAt(t, j, &u)))
                j += u;
            copy(i, j);
            i = j;
            continue;
        }
        // A link is a whole blank-separated token, give or take the
        // punctuation around it.
        if (i == from || IsSpace(t.at(i - 1).unicode())) {
            qsizetype te = i;
            while (te < to && !t.at(te).isSpace())
                ++te;
            qsizetype ca = i;
            qsizetype cb = te;
            while (ca < cb && kLead.contains(t.at(ca)))
                ++ca;
            while (cb > ca && kTrail.contains(t.at(cb - 1)))
                --cb;
            const QStringView core = t.mid(ca, cb - ca);
            if (core.size() > 4 &&
                (core.contains(QLatin1Char('@')) || core.contains(QLatin1Char('.')) ||
                 core.contains(QLatin1String("://")))) {
                const QString link = ShortLink(core);
                if (!link.isEmpty()) {
                    copy(i, ca);
                    replace(ca, cb, link);
                    i = cb;
                    continue;
                }
            }
        }
        if (IsBoxDrawing(c)) {
            qsizetype j = i + u;
            // Blanks between box characters go with the run; blanks after the last one do not,
            // since `j` moves on only when another box character follows them. A single box
            // character is enough to be dropped.
            for (;;) {
                qsizetype k = j;
                while (k < to && t.at(k) == QLatin1Char(' '))
                    ++k;
                if (k < to && IsBoxDrawing(CodeAt(t, k, &u)))
                    j = k + u;
                else
                    break;
            }
            replace(i, j, kNothing);
            i = j;
            continue;
        }
        if (IsRowSymbol(c)) {
            // The same symbol again and again, perhaps spaced: "=====", "- - - -".
            int count = 1;
            qsizetype j = i + u;
            int w = 1;
            for (;;) {
                qsizetype k = j;
                // At most one blank may stand between two symbols of a row, where box drawing and
                // emoji allow several.
                if (k < to && t.at(k) == QLatin1Char(' '))
                    ++k;
                if (k < to && CodeAt(t, k, &w) == c) {
                    j = k + w;
                    ++count;
                } else {
                    break;
                }
            }
            if (count >= RowLength(c)) {
                replace(i, j, kNothing);
            } else {
                // A run too short to be a row gives up just its first symbol. The rest come round
                // again with a smaller count, so they are copied as well.
                copy(i, i + u);
                j = i + u;
            }
            i = j;
            continue;
        }
        if (IsEmoji(c)) {
            // A run of emoji, perhaps spaced, is said by its first alone.
            auto cluster = [&](qsizetype k) {
                int w = 1;
                CodeAt(t, k, &w);
                k += w;
                while (k < to && IsEmojiPart(CodeAt(t, k, &w))) {
                    k += w;
                    // A joiner takes the emoji after it into the same picture.
                    if (t.at(k - w).unicode() == 0x200D && k < to && IsEmoji(CodeAt(t, k, &w)))
                        k += w;
                }
                return k;
            };
            const qsizetype firstEnd = cluster(i);
            qsizetype j = firstEnd;
            int count = 1;
            for (;;) {
                qsizetype k = j;
                while (k < to && t.at(k) == QLatin1Char(' '))
                    ++k;
                int w = 1;
                if (k < to && IsEmoji(CodeAt(t, k, &w))) {
                    j = cluster(k);
                    ++count;
                } else {
                    break;
                }
            }
            if (count > 1)
                replace(i, j, t.mid(i, firstEnd - i));
            else
                copy(i, j);
            i = j;
            continue;
        }
        if (IsWordChar(c)) {
            int pu = 1;
            const bool wordStart =
                i == 0 || !IsWordChar(CodeAt(t, i - 1, &pu)) ||
                (i >= 2 && t.at(i - 1).isLowSurrogate() && !IsWordChar(CodeAt(t, i - 2, &pu)));
            if (pronounce && wordStart) {
                qsizetype length = 0;
                QString said;
                // The text is cut at `to`, so an entry of several words cannot match across the
                // end of this stretch and have its tail said again by the next.
                if (options_.pronunciations->match(t.left(to), i, &length, &said)) {
                    replace(i, i + length, said);
                    i += length;
                    continue;
                }
            }
            // WordEnd looks at the whole text; the limit keeps a word that was cut at `to` from
            // being copied twice.
            const qsizetype j = std::min(WordEnd(t, i), to);
            copy(i, j);
            i = j;
            continue;
        }
        // What no rule above claims, such as a bracket, is copied as it stands, which also makes
        // sure that the loop moves on.
        copy(i, i + u);
        i += u;
    }
}
