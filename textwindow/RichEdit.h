// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTextEdit>
#include <QTimer>
#include <memory>
#include <vector>

class QTextDocument;

// A copied text made ready for the text window, before it is shown: the text
// is known at once, to be compared and spoken, and the window shows it only
// when its reading starts.
struct TPaste {
    TPaste();
    TPaste(TPaste&&) noexcept;
    TPaste& operator=(TPaste&&) noexcept;
    ~TPaste();

    // The text as the window counts its characters, a line end being one
    // line feed: what is compared and spoken, so the engine's positions
    // fall on the window's words.
    QString text;

private:
    friend class TRichEdit;
    // A page read from HTML, whole; else the plain text, as it goes in.
    std::unique_ptr<QTextDocument> page_;
    QString plain_;
    // Where a paragraph too long to lay out in one piece is broken, for the
    // layout only: blanks of `text` that are line breaks in the window.
    std::vector<qsizetype> breaks_;
};

// The text window's editor. Pasted HTML comes from any program: nothing it
// names is ever opened or fetched, pictures and style sheets alike, so a
// copied `<img src="/dev/zero">` or one naming a FIFO cannot make the program
// read the user's files or hang on a device.
class TRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent = nullptr);

    // Clears the editor and pastes the richer form when there is one, else
    // the plain one. The new text is built off-screen and handed to the view
    // in one step, so the view lays out what it shows as it shows it, instead
    // of laying out a long text whole before anything else can happen. The
    // caret stands at the start afterwards.
    //
    // A long plain text goes in a piece at a time: its beginning at once,
    // the rest from the event loop, a piece a turn, so that a text of many
    // megabytes is shown, compared and spoken at once and the window answers
    // the user while the rest goes in. Each piece takes the format of the
    // text before it, so a size or colour given to the whole text meanwhile
    // holds for all of it.
    void ClearAndPaste(const QString& html, const QString& text);
    // The two halves of that: the text made ready (the page read, the plain
    // form chosen), and shown.
    TPaste Prepare(const QString& html, const QString& text) const;
    void Show(TPaste paste);

    // The text shown, as its paste gave it (TPaste::text): what toPlainText()
    // is once the paste under way is in, but for the layout's line breaks,
    // and when the editor holds a part of the text, the whole of which that
    // part is.
    const QString& PlainText() const { return shown_; }
    bool Pasting() const { return restFrom_ < partTo_; }

    // A text taller than the editor can lay out is held a part at a time: so
    // many characters that, a line each at the largest size the text can
    // take, the part stays within the height the layout can count. The
    // part starts at the beginning of the text, and moves when asked.
    bool HoldsPart() const { return !text_.isEmpty() && (partFrom_ > 0 || partTo_ < text_.size()); }
    // Where the editor's text starts in the whole text: a position of the
    // whole text less this is a position of the editor's.
    qsizetype PartFrom() const { return partFrom_; }
    // Brings the position of the whole text into the part held, the part
    // then starting at the line it stands on. Whether the part moved.
    bool HoldPartAt(qsizetype position);
    // The largest size, in points, the window lets its text grow to.
    void SetLargestPointSize(qreal points) { largestPoints_ = points; }

    // What the editor's plain text is after `text` is pasted as plain text:
    // one line break for each line end ("\r\n" included), a line break for
    // the paragraph and line separators, a blank for the no-break space.
    static QString ShownText(const QString& text);

    // After a change that has the document lay out its whole text again:
    // a paste under way lays that out before it goes on.
    void LayoutStartsOver();

protected:
    // What the user pastes or drops into the editor goes in as plain text:
    // a page's pictures would be opened as files.
    void insertFromMimeData(const QMimeData* source) override;
    // A selection copied out is the text as it was copied in: the layout's
    // line breaks are blanks again.
    QMimeData* createMimeDataFromSelection() const override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One turn's work: the next piece in.
    void Step();

    // How many characters a part holds at most.
    qsizetype PartLength() const;
    // The part of text_ to hold from `from`: where it ends.
    qsizetype PartEnd(qsizetype from) const;
    // Replaces the editor's text with the part of text_ from `from`, in the
    // format of the text it replaces; its beginning at once, the rest by
    // pieces.
    void PastePart(QTextDocument* doc, qsizetype from);
    // Once a text held whole is in, forgets the copy kept of it.
    void EndPasteWhenWhole(QTextDocument* doc);

    // The whole text as the document is given it, while a paste is under way
    // or the editor holds a part of it; else empty. Of it, the part the
    // editor holds, [partFrom_, partTo_), and where the piece still to go
    // in starts.
    QString text_;
    // The text shown, and where the layout breaks its paragraphs (positions
    // of the whole text, in order).
    QString shown_;
    std::vector<qsizetype> breaks_;
    qsizetype partFrom_ = 0;
    qsizetype partTo_ = 0;
    qsizetype restFrom_ = 0;
    qreal largestPoints_ = 0;
    QTimer step_;
    // How far the text is known to be laid out, while a paste is under way.
    qsizetype laidOutTo_ = 0;
};
