#pragma once

#include <QTextEdit>

// The text window's editor. Pasted HTML comes from any program: its images
// and style sheets are never fetched, so a copied `<img src="file:///dev/zero">`
// cannot make the program read files of the user's or hang on a device.
class TRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent = nullptr);

    // Inserts at the caret the richer form when there is one, else the plain
    // one, as a paste from the clipboard would.
    void PasteOffer(const QString& html, const QString& text);
};
