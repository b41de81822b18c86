#pragma once

#include <QString>
#include <QTextEdit>
#include <QTimer>

// The text window's editor. Pasted HTML comes from any program: its images
// and style sheets are never fetched, so a copied `<img src="file:///dev/zero">`
// cannot make the program read files of the user's or hang on a device.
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

    // The editor's plain text as it stands once the paste under way is in
    // whole; the same as toPlainText() when none is under way.
    QString PlainText() const;
    bool Pasting() const { return !rest_.isEmpty(); }

    // What the editor's plain text is after `text` is pasted as plain text:
    // one line break for each line end ("\r\n" included), a line break for
    // the paragraph and line separators, a blank for the no-break space.
    static QString ShownText(const QString& text);

    // After a change that has the document lay out its whole text again:
    // a paste under way lays that out before it goes on.
    void LayoutStartsOver();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One turn's work: the next piece in.
    void Step();

    // Of the paste under way: the whole text as the document is given it,
    // and where the part still to go in starts.
    QString rest_;
    qsizetype restFrom_ = 0;
    QTimer step_;
    // How far the text is known to be laid out, while a paste is under way.
    qsizetype laidOutTo_ = 0;
};
