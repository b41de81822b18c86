#include "RichEdit.h"

#include <QTextCursor>
#include <algorithm>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

class ClosedDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Nesting deeper than this takes the HTML reader time that grows with the
// square of the depth (10,000 levels: a second); no page a person reads
// nests so deep.
constexpr int kDeepestHtml = 200;

bool IsVoidElement(QStringView name) {
    static const char* const kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr"};
    for (const char* v : kVoid)
        if (name.compare(QLatin1String(v), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// How deep the elements of a page nest, read off its tags.
int HtmlDepth(const QString& html) {
    int depth = 0, deepest = 0;
    const qsizetype n = html.size();
    for (qsizetype i = html.indexOf(QLatin1Char('<')); i >= 0 && i + 1 < n;
         i = html.indexOf(QLatin1Char('<'), i + 1)) {
        const bool closing = html[i + 1] == QLatin1Char('/');
        qsizetype from = i + (closing ? 2 : 1);
        qsizetype to = from;
        while (to < n && (html[to].isLetterOrNumber()))
            ++to;
        if (to == from)
            continue;  // a comment, a declaration or a lone '<'
        const qsizetype end = html.indexOf(QLatin1Char('>'), to);
        if (end < 0)
            break;
        if (closing) {
            depth = std::max(0, depth - 1);
        } else if (html[end - 1] != QLatin1Char('/') &&
                   !IsVoidElement(QStringView(html).mid(from, to - from))) {
            deepest = std::max(deepest, ++depth);
        }
        i = end;
    }
    return deepest;
}

// The words of a page without its markup: tags dropped, the common entities
// read, a line break where a block or a line ends.
QString HtmlWords(const QString& html) {
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = html[i];
        if (c == QLatin1Char('<')) {
            const qsizetype end = html.indexOf(QLatin1Char('>'), i);
            if (end < 0)
                break;
            const QStringView tag = QStringView(html).mid(i + 1, end - i - 1);
            for (const char* b : {"br", "/p", "/div", "/li", "/h", "/tr"})
                if (tag.startsWith(QLatin1String(b), Qt::CaseInsensitive)) {
                    out += QLatin1Char('\n');
                    break;
                }
            i = end + 1;
        } else if (c == QLatin1Char('&')) {
            const qsizetype end = html.indexOf(QLatin1Char(';'), i);
            const QStringView entity =
                end > i && end - i < 10 ? QStringView(html).mid(i + 1, end - i - 1) : QStringView();
            static const std::pair<const char*, char16_t> kNamed[] = {
                {"amp", u'&'},  {"lt", u'<'},    {"gt", u'>'},
                {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u' '}};
            QChar decoded;
            for (const auto& [name, ch] : kNamed)
                if (entity == QLatin1String(name))
                    decoded = QChar(ch);
            if (decoded.isNull() && entity.startsWith(QLatin1Char('#'))) {
                bool ok = false;
                const uint code = entity.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                                      ? entity.mid(2).toUInt(&ok, 16)
                                      : entity.mid(1).toUInt(&ok, 10);
                if (ok && code > 0 && code < 0x10000)
                    decoded = QChar(static_cast<char16_t>(code));
            }
            if (decoded.isNull()) {
                out += c;
                ++i;
            } else {
                out += decoded;
                i = end + 1;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// A paragraph longer than this is laid out in pieces: the text layout of one
// paragraph costs more than its length (a 5 MB paragraph never finished), and
// each change inside it lays all of it out again.
constexpr qsizetype kLongestParagraph = 1000;

// Breaks paragraphs longer than kLongestParagraph at a blank, the blank
// becoming the line break. The characters keep their places, so the positions
// the engine reports still fall on the same words, and a single line break is
// no pause for the voice.
void BreakLongParagraphs(QString& text) {
    const qsizetype n = text.size();
    qsizetype start = 0;  // of the paragraph being measured
    // The next line break at or after `start`; looked for again only once
    // passed, so a text of one line is read once, not once per piece.
    qsizetype newline = text.indexOf(QLatin1Char('\n'));
    while (n - start > kLongestParagraph) {
        if (newline >= 0 && newline < start)
            newline = text.indexOf(QLatin1Char('\n'), start);
        if (newline >= 0 && newline - start <= kLongestParagraph) {
            start = newline + 1;
            continue;
        }
        qsizetype at = start + kLongestParagraph;
        while (at > start && text[at] != QLatin1Char(' '))
            --at;
        if (at == start) {
            // One word longer than a piece: broken at the blank after it,
            // unless its paragraph ends first.
            at = text.indexOf(QLatin1Char(' '), start + kLongestParagraph);
            if (at < 0)
                return;
            if (newline >= 0 && newline < at) {
                start = newline + 1;
                continue;
            }
        }
        text[at] = QLatin1Char('\n');
        start = at + 1;
    }
}

}  // namespace

TRichEdit::TRichEdit(QWidget* parent) : QTextEdit(parent) {
    setDocument(new ClosedDocument(this));
}

void TRichEdit::ClearAndPaste(const QString& html, const QString& text) {
    auto* pasted = new ClosedDocument(this);
    QTextCursor cursor(pasted);
    if (!html.isEmpty() && HtmlDepth(html) <= kDeepestHtml) {
        cursor.insertFragment(QTextDocumentFragment::fromHtml(html, pasted));
    } else {
        QString plain = html.isEmpty() || !text.isEmpty() ? text : HtmlWords(html);
        BreakLongParagraphs(plain);
        cursor.insertText(plain);
    }
    // Colours laid over the old text go with it.
    setExtraSelections({});
    QTextDocument* old = document();
    setDocument(pasted);
    delete old;
}
