#include "RichEdit.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

class ClosedDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

TRichEdit::TRichEdit(QWidget* parent) : QTextEdit(parent) {
    setDocument(new ClosedDocument(this));
}

void TRichEdit::PasteOffer(const QString& html, const QString& text) {
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    if (!html.isEmpty())
        cursor.insertFragment(QTextDocumentFragment::fromHtml(html, document()));
    else
        cursor.insertText(text);
    cursor.endEditBlock();
    setTextCursor(cursor);
}
