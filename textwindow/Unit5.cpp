#include "Unit5.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTextCursor>

#include "Guard.h"
#include "Unit1.h"
#include "ui_Unit5.h"

TForm5* Form5 = nullptr;

QColor ToQColor(TColor color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

namespace {

struct Scheme {
    TColor back, text, word;
};
constexpr Scheme kSchemes[3] = {
    {clWhite, clBlack, clRed},
    {clBlack, clWhite, clAqua},
    {clMoneyGreen, clGreen, clBlue},
};

// Holds the editor's repaints and its document's layout to one, at the end of
// a change to the whole text, also when a step of the change throws.
class WholeTextChange {
public:
    explicit WholeTextChange(TRichEdit* editor) : editor_(editor), cursor_(editor->document()) {
        editor_->setUpdatesEnabled(false);
        cursor_.beginEditBlock();
        cursor_.select(QTextCursor::Document);
    }
    ~WholeTextChange() {
        cursor_.endEditBlock();
        // The caret stands at the start of the text afterwards. Moving it
        // makes the view lay the whole text out at once, so only when it is
        // elsewhere (after a paste it is already there).
        const QTextCursor caret = editor_->textCursor();
        if (caret.position() != 0 || caret.hasSelection())
            editor_->setTextCursor(QTextCursor(editor_->document()));
        editor_->setUpdatesEnabled(true);
    }
    WholeTextChange(const WholeTextChange&) = delete;
    WholeTextChange& operator=(const WholeTextChange&) = delete;
    QTextCursor& cursor() { return cursor_; }

private:
    TRichEdit* editor_;
    QTextCursor cursor_;
};

}  // namespace

TForm5::TForm5(TForm1* main) : QWidget(nullptr), ui(std::make_unique<Ui::TForm5>()), main_(main) {
    ui->setupUi(this);
    ToolBar1 = ui->ToolBar1;
    Memo1 = ui->Memo1;
    // A tool window of its own, not owned by the main window, kept on top.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);

    Guarded(main_->boxes(), [this] {
        FStyle = static_cast<std::int8_t>(main_->FTextStyle & 0xFF);
        ApplyStyle(static_cast<std::uint8_t>(FStyle));
        FFontSize = main_->FTextFontSize;
        move(main_->FTextLeft, main_->FTextTop);
        resize(main_->FTextWidth, main_->FTextHeight);
    });
}

TForm5::~TForm5() {
    Guarded(main_->boxes(), [this] { FormDestroy(); });
}

void TForm5::FormDestroy() {
    main_->FTextTop = y();
    main_->FTextLeft = x();
    main_->FTextHeight = height();
    main_->FTextWidth = width();
    main_->FTextFontSize = FFontSize;
    main_->FTextStyle = FStyle;
}

void TForm5::ApplyStyle(std::uint8_t scheme) {
    if (scheme < 3) {
        FBackColor = kSchemes[scheme].back;
        FTextColor = kSchemes[scheme].text;
        FWordColor = kSchemes[scheme].word;
    }
    {
        WholeTextChange change(Memo1);
        QPalette palette = Memo1->palette();
        palette.setColor(QPalette::Base, ToQColor(FBackColor));
        palette.setColor(QPalette::Text, ToQColor(FTextColor));
        Memo1->setPalette(palette);
        // All the text in the scheme's colour: the spoken word's colouring
        // goes with the rest.
        QTextCharFormat format;
        format.setForeground(ToQColor(FTextColor));
        change.cursor().mergeCharFormat(format);
    }
    FStyle = static_cast<std::int8_t>(scheme);
}

void TForm5::ApplyFontSize(std::int32_t size) {
    WholeTextChange change(Memo1);
    QTextCharFormat format;
    format.setFontPointSize(size);
    format.setFontFamilies({FontFace()});
    change.cursor().mergeCharFormat(format);
}

QString TForm5::FontFace() {
    static const QString face = [] {
        const QString verdana = QStringLiteral("Verdana");
        if (QFontDatabase::hasFamily(verdana))
            return verdana;
        return QFontInfo(QFont(verdana)).family();
    }();
    return face;
}
