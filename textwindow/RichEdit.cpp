// SPDX-License-Identifier: GPL-3.0-or-later
#include "RichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextObjectInterface>
#include <QEvent>
#include <QFontMetricsF>
#include <QHideEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <algorithm>

namespace {

class ClosedDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Where a copied page has a picture, the window shows its place: a frame of
// the size the page gives it (within bounds), else of a line's height. Qt's
// own handler of pictures, finding none among the document's resources,
// opens the picture's name as a file, on the window's thread: a bare or
// relative name in the program's folder, a device, a FIFO, which never
// answers; an address is tried as a file name with every picture extension.
// A copied page must open nothing, so its pictures become objects of a kind
// of our own, which only this handler draws.
constexpr int kPicturePlace = QTextFormat::UserObject + 1;

class PicturePlace final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        const QTextImageFormat picture = format.toImageFormat();
        const qreal line = QFontMetricsF(picture.font()).height();
        auto side = [line](qreal given) {
            return given > 0 ? std::clamp<qreal>(given, 1, kLargestPlace) : line;
        };
        return {side(picture.width()), side(picture.height())};
    }
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                    const QTextFormat&) override {
        painter->save();
        // In the colour of the text around it.
        QPen pen = painter->pen();
        pen.setStyle(Qt::DashLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
    }

private:
    // A place larger than this would only push the words out of view.
    static constexpr qreal kLargestPlace = 256;
};

// Turns the pictures of a page just read into places; whether it had any.
bool PicturesToPlaces(QTextDocument* document) {
    std::vector<std::pair<int, int>> pictures;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().objectType() == QTextFormat::ImageObject)
                pictures.emplace_back(it.fragment().position(), it.fragment().length());
    for (const auto& [at, length] : pictures) {
        QTextCursor picture(document);
        picture.setPosition(at);
        picture.setPosition(at + length, QTextCursor::KeepAnchor);
        QTextCharFormat format = picture.charFormat();
        format.setObjectType(kPicturePlace);
        picture.setCharFormat(format);
    }
    return !pictures.empty();
}

// Gives the document's layout our handler of places. A layout lays its
// document out as it is made, places at no size: those are laid out again.
void ShowPlaces(QTextDocument* document) {
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    if (layout->handlerForObject(kPicturePlace))
        return;
    layout->registerHandler(kPicturePlace, new PicturePlace(layout));
    if (document->property("places").toBool())
        document->markContentsDirty(0, document->characterCount());
}

// Nesting deeper than this takes the HTML reader time that grows with the
// square of the depth (10,000 levels: a second); no page a person reads
// nests so deep.
constexpr int kDeepestHtml = 200;
// A page longer than this is shown in its plain form: the HTML reader takes
// the whole page in one go, about a tenth of a second a megabyte.
constexpr qsizetype kLongestHtml = 512 * 1024;

// A long plain text goes into the document this much at a time: the first
// piece before the paste returns, then one piece each turn of the event
// loop. Laying text out costs far more than taking it in (a microsecond or
// two a character, some tens of microseconds a line), so while the window
// shows, the pieces are what the view lays out in a turn: so many
// characters, and so many lines at most, some milliseconds even where each
// line is a character; while it is hidden nothing is laid out and a piece
// can be larger.
constexpr qsizetype kFirstPiece = 4 * 1024;
constexpr qsizetype kPiece = 8 * 1024;
constexpr int kPieceLines = 1000;
constexpr qsizetype kHiddenPiece = 256 * 1024;

// How tall, in pixels, the text the editor holds may grow. The layout counts
// heights in 64ths of a pixel and takes 2^23 pixels (8 million) for the foot
// of a page that has none: a line below it never fits, and laying the text
// out never ends. Room is left for lines taller than the font's own, where a
// character comes from a taller fallback face.
constexpr qreal kTallest = 6 * 1024 * 1024;
// The most a part holds however small its text: some hours of reading.
constexpr qsizetype kLongestPart = 1024 * 1024;
// A line with no blank to break it at (one long word, a character bearing
// thousands of marks) is laid out whole however little of it shows, and
// again at each change or repaint of it: some tens of milliseconds for a
// thousand letters, ten times that for a thousand marks on one character.
// A part ends this far into such a line; the next part takes it on.
constexpr qsizetype kLongestLine = 1024;

// The layout of a document while its window is hidden: it lays out,
// measures and draws nothing. A hidden window has nothing to show, and the
// document's own layout, once started, goes on laying out in the background
// whatever its page.
class NoLayout final : public QAbstractTextDocumentLayout {
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return 0; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

protected:
    void documentChanged(int, int, int) override {}
};

bool LaysOut(QTextDocument* document) {
    return !dynamic_cast<NoLayout*>(document->documentLayout());
}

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
            // Most tags open an element that ends no line: only those that
            // can are compared, which keeps a page of many tags quick.
            const QChar first = tag.isEmpty() ? QChar() : tag.front();
            if (first == QLatin1Char('/') || first == QLatin1Char('b') ||
                first == QLatin1Char('B')) {
                // Two line ends in a row at most: a blank line parts
                // paragraphs, and a page of elements nested a hundred
                // thousand deep is not a hundred thousand empty lines.
                for (const char* b : {"br", "/p", "/div", "/li", "/h", "/tr"})
                    if (tag.startsWith(QLatin1String(b), Qt::CaseInsensitive)) {
                        if (!out.endsWith(QLatin1String("\n\n")))
                            out += QLatin1Char('\n');
                        break;
                    }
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
            // The words up to the next tag or entity, in one go.
            qsizetype next = i + 1;
            while (next < n && html[next] != QLatin1Char('<') && html[next] != QLatin1Char('&'))
                ++next;
            out += QStringView(html).mid(i, next - i);
            i = next;
        }
    }
    return out;
}

// A paragraph longer than this is laid out in pieces: the text layout of one
// paragraph costs more than its length (a 5 MB paragraph never finished),
// each change inside it lays all of it out again, and the view draws the
// whole paragraph of a word it colours: some lines, not a screenful.
constexpr qsizetype kLongestParagraph = 300;

// Breaks paragraphs longer than kLongestParagraph at a blank, the blank
// becoming the line break; returns where, in order. The characters keep
// their places, so the positions the engine reports still fall on the same
// words.
std::vector<qsizetype> BreakLongParagraphs(QString& text) {
    std::vector<qsizetype> breaks;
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
                return breaks;
            if (newline >= 0 && newline < at) {
                start = newline + 1;
                continue;
            }
        }
        text[at] = QLatin1Char('\n');
        breaks.push_back(at);
        start = at + 1;
    }
    return breaks;
}

// Each line end as the document keeps it, a single line feed: "\r\n" is one
// paragraph end to the document, but only when both halves go in together,
// and a long text goes in by pieces.
void OneLineFeedPerLineEnd(QString& text) {
    if (!text.contains(QLatin1Char('\r')))
        return;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Where `to` is, or sooner the end of the `lines`-th line from `from`.
qsizetype AtMostLines(const QString& text, qsizetype from, qsizetype to, int lines) {
    const QStringView piece = QStringView(text).mid(from, to - from);
    qsizetype at = -1;
    for (int line = 0; line < lines; ++line)
        if ((at = piece.indexOf(QLatin1Char('\n'), at + 1)) < 0)
            return to;
    return from + at + 1;
}

// Where the piece of `text` starting at `from` ends: at a line end or else a
// blank near its length, never between the two halves of a character.
qsizetype PieceEnd(const QString& text, qsizetype from, qsizetype length) {
    const qsizetype n = text.size();
    if (n - from <= length)
        return n;
    const qsizetype limit = from + length;
    const QStringView piece = QStringView(text).mid(from + length / 2, length / 2);
    for (QChar end : {QLatin1Char('\n'), QLatin1Char(' ')}) {
        const qsizetype at = piece.lastIndexOf(end);
        if (at >= 0)
            return from + length / 2 + at + 1;
    }
    return text[limit - 1].isHighSurrogate() ? limit - 1 : limit;
}

}  // namespace

TRichEdit::TRichEdit(QWidget* parent) : QTextEdit(parent) {
    setDocument(new ClosedDocument(this));
    step_.setSingleShot(true);
    connect(&step_, &QTimer::timeout, this, &TRichEdit::Step);
}

QString TRichEdit::ShownText(const QString& text) {
    QString shown = text;
    OneLineFeedPerLineEnd(shown);
    auto mapped = [](QChar c) -> QChar {
        switch (c.unicode()) {
            case QChar::ParagraphSeparator:
            case QChar::LineSeparator:
            case 0xFDD0:  // where the document's frames begin and end
            case 0xFDD1:
                return QLatin1Char('\n');
            case QChar::Nbsp:
                return QLatin1Char(' ');
            default:
                return c;
        }
    };
    // Left shared with the text when nothing changes.
    const qsizetype first =
        std::find_if(shown.cbegin(), shown.cend(), [&](QChar c) { return mapped(c) != c; }) -
        shown.cbegin();
    if (first == shown.size())
        return shown;
    for (auto it = shown.begin() + first; it != shown.end(); ++it)
        *it = mapped(*it);
    return shown;
}

qsizetype TRichEdit::PartLength() const {
    // A line holds a character at least: at the size the text has, or the
    // largest it can be given, this many lines stay within the height.
    QFont font = QTextCursor(document()).charFormat().font();
    font.setPointSizeF(std::max({largestPoints_, font.pointSizeF(), this->font().pointSizeF()}));
    const qreal line = std::max<qreal>(1, QFontMetricsF(font, this).lineSpacing());
    return std::clamp(static_cast<qsizetype>(kTallest / line), kFirstPiece, kLongestPart);
}

qsizetype TRichEdit::PartEnd(qsizetype from) const {
    const qsizetype length = std::min(PartLength(), text_.size() - from);
    // The first line of the part too long to lay out quickly ends it.
    const QStringView part = QStringView(text_).mid(from, length);
    for (qsizetype line = 0; line < length;) {
        qsizetype end = part.indexOf(QLatin1Char('\n'), line);
        if (end < 0)
            end = length;
        if (end - line > kLongestLine)
            return PieceEnd(text_, from, line + kLongestLine);
        line = end + 1;
    }
    return PieceEnd(text_, from, length);
}

void TRichEdit::PastePart(QTextDocument* doc, qsizetype from) {
    partFrom_ = from;
    partTo_ = PartEnd(from);
    restFrom_ = AtMostLines(text_, from, std::min(PieceEnd(text_, from, kFirstPiece), partTo_),
                            kPieceLines);
    // In the format of the text it replaces: the size and colours given to
    // the whole text hold for the part that comes next.
    QTextCursor all(doc);
    const QTextCharFormat format = all.charFormat();
    all.select(QTextCursor::Document);
    // The pieces still to come, and the parts, are no change of the user's
    // to undo.
    doc->setUndoRedoEnabled(false);
    setExtraSelections({});
    all.insertText(text_.sliced(from, restFrom_ - from), format);
    LayoutStartsOver();
    if (Pasting())
        step_.start(0);
}

bool TRichEdit::HoldPartAt(qsizetype position) {
    if (!HoldsPart() || position < 0 || position > text_.size())
        return false;
    if (position >= partFrom_ && (position < partTo_ || partTo_ == text_.size()))
        return false;
    // From the start of its line, unless that is far back.
    qsizetype from = position > 0 ? text_.lastIndexOf(QLatin1Char('\n'), position - 1) + 1 : 0;
    if (position - from > kFirstPiece / 2)
        from = position;
    if (from > 0 && text_[from].isLowSurrogate())
        --from;
    PastePart(document(), from);
    return true;
}

TPaste::TPaste() = default;
TPaste::TPaste(TPaste&&) noexcept = default;
TPaste& TPaste::operator=(TPaste&&) noexcept = default;
TPaste::~TPaste() = default;

void TRichEdit::ClearAndPaste(const QString& html, const QString& text) {
    Show(Prepare(html, text));
}

TPaste TRichEdit::Prepare(const QString& html, const QString& text) const {
    TPaste paste;
    const bool rich =
        !html.isEmpty() && html.size() <= kLongestHtml && HtmlDepth(html) <= kDeepestHtml;
    // Where the editor shows a plain form: the one offered, else the page's words.
    QString plain = text;
    if (rich) {
        auto page = std::make_unique<ClosedDocument>();
        QTextCursor(page.get()).insertFragment(QTextDocumentFragment::fromHtml(html, page.get()));
        page->setProperty("places", PicturesToPlaces(page.get()));
        // A page is pasted whole, not by parts: one with more characters
        // than a part holds could be too tall to lay out, and is shown as
        // its plain form instead, a part at a time.
        if (page->characterCount() - 1 <= PartLength()) {
            paste.text = page->toPlainText();
            paste.page_ = std::move(page);
            return paste;
        }
        if (plain.isEmpty())
            plain = page->toPlainText();
    } else if (plain.isEmpty() && !html.isEmpty()) {
        plain = HtmlWords(html);
    }
    OneLineFeedPerLineEnd(plain);
    paste.text = ShownText(plain);
    paste.breaks_ = BreakLongParagraphs(plain);
    paste.plain_ = std::move(plain);
    return paste;
}

void TRichEdit::Show(TPaste paste) {
    text_.clear();
    partFrom_ = partTo_ = restFrom_ = 0;
    shown_ = std::move(paste.text);
    breaks_ = std::move(paste.breaks_);

    QTextDocument* pasted = paste.page_.release();
    if (pasted) {
        pasted->setParent(this);
    } else {
        pasted = new ClosedDocument(this);
        text_ = std::move(paste.plain_);
        // The part's length follows the size of the text just shown, which
        // the new text is about to be given.
        PastePart(pasted, 0);
        EndPasteWhenWhole(pasted);
    }
    if (!isVisible())
        pasted->setDocumentLayout(new NoLayout(pasted));
    else
        ShowPlaces(pasted);
    // Colours laid over the old text go with it.
    setExtraSelections({});
    QTextDocument* old = document();
    setDocument(pasted);
    // Taking a long text apart takes time too: not before it is spoken.
    old->deleteLater();
    LayoutStartsOver();
    if (Pasting())
        step_.start(0);
}

QMimeData* TRichEdit::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    const qsizetype from = partFrom_ + selection.selectionStart();
    const qsizetype to = partFrom_ + selection.selectionEnd();
    auto at = std::lower_bound(breaks_.begin(), breaks_.end(), from);
    if (at == breaks_.end() || *at >= to)
        return QTextEdit::createMimeDataFromSelection();
    // Positions run alike in the selection's plain text and the document's
    // (a picture is one character in both).
    QString text = selection.selection().toPlainText();
    for (; at != breaks_.end() && *at < to; ++at)
        if (text[*at - from] == QLatin1Char('\n'))
            text[*at - from] = QLatin1Char(' ');
    auto* copied = new QMimeData;
    copied->setText(text);
    return copied;
}

void TRichEdit::LayoutStartsOver() {
    laidOutTo_ = 0;
}

void TRichEdit::Step() {
    if (!Pasting())
        return;
    QTextDocument* doc = document();
    const bool laysOut = LaysOut(doc);
    if (laysOut) {
        // A piece that goes in is laid out at once, and with it all the text
        // before it that is not laid out yet: after a change to the whole
        // text, that can be megabytes. That text is laid out first, a piece
        // a turn.
        const qsizetype end = doc->characterCount() - 1;
        if (laidOutTo_ < end) {
            QTextBlock block = doc->findBlock(static_cast<int>(laidOutTo_));
            for (int lines = 1; lines < kPieceLines && block.next().isValid() &&
                                block.position() + block.length() <= laidOutTo_ + kPiece;
                 ++lines)
                block = block.next();
            (void)doc->documentLayout()->blockBoundingRect(block);
            laidOutTo_ = std::max(laidOutTo_ + 1, qsizetype{block.position()} + block.length());
            step_.start(0);
            return;
        }
    }
    // The size the text was given since the part began may make it shorter.
    partTo_ = std::max(restFrom_, std::min(partTo_, PartEnd(partFrom_)));
    const qsizetype piece = laysOut ? kPiece : kHiddenPiece;
    qsizetype to = partTo_ - restFrom_ <= piece ? partTo_ : PieceEnd(text_, restFrom_, piece);
    if (laysOut)
        to = AtMostLines(text_, restFrom_, to, kPieceLines);
    if (to > restFrom_) {
        // At the end of the text, in the format of the text before it.
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text_.sliced(restFrom_, to - restFrom_));
        laidOutTo_ = doc->characterCount() - 1;
        restFrom_ = to;
    }
    if (Pasting()) {
        step_.start(0);
        return;
    }
    EndPasteWhenWhole(doc);
}

void TRichEdit::EndPasteWhenWhole(QTextDocument* doc) {
    if (Pasting() || HoldsPart())
        return;
    // The whole text is in: the editor's own text is all there is to know,
    // and the user's changes to it can be undone again.
    text_.clear();
    partTo_ = restFrom_ = 0;
    doc->setUndoRedoEnabled(true);
}

void TRichEdit::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText())
        insertPlainText(source->text());
}

void TRichEdit::resizeEvent(QResizeEvent* event) {
    // A new width has the document lay out its whole text again.
    QTextEdit::resizeEvent(event);
    LayoutStartsOver();
}

void TRichEdit::changeEvent(QEvent* event) {
    // So has a new font.
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        LayoutStartsOver();
}

void TRichEdit::hideEvent(QHideEvent* event) {
    QTextEdit::hideEvent(event);
    // The lines laid out so far go too.
    if (LaysOut(document()))
        document()->setDocumentLayout(new NoLayout(document()));
}

void TRichEdit::showEvent(QShowEvent* event) {
    // With its own layout back, the document lays out what the view shows
    // first, the rest in the background.
    if (!LaysOut(document())) {
        document()->setDocumentLayout(nullptr);
        ShowPlaces(document());
        LayoutStartsOver();
    }
    QTextEdit::showEvent(event);
}

#include "RichEdit.moc"
