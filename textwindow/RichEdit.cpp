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

void TRichEdit::ClearAndPaste(const QString& html, const QString& text) {
    auto* pasted = new ClosedDocument(this);
    QTextCursor cursor(pasted);
    if (!html.isEmpty())
        cursor.insertFragment(QTextDocumentFragment::fromHtml(html, pasted));
    else
        cursor.insertText(text);
    QTextDocument* old = document();
    setDocument(pasted);
    delete old;
}
