#pragma once

#include <QTextEdit>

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
    void ClearAndPaste(const QString& html, const QString& text);
};
