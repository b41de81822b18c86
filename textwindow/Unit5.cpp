// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit5.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <limits>

#include "Guard.h"
#include "MessageBoxes.h"
#include "Timer.h"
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
// The pictures of ImageList1, in index order.
const char* const kImages[9] = {
    ":/icons/t0-font-larger.svg", ":/icons/t1-font-smaller.svg", ":/icons/t2-scheme-1.svg",
    ":/icons/t3-scheme-2.svg",    ":/icons/t4-scheme-3.svg",     ":/icons/t5-delay-1s.svg",
    ":/icons/t6-delay-2s.svg",    ":/icons/t7-delay-3s.svg",     ":/icons/t8-delay-4s.svg"};

// The pictures of ImageList1 by what they show.
constexpr std::size_t kFontLargerPicture = 0;
constexpr std::size_t kFontSmallerPicture = 1;
constexpr std::size_t kSchemePictures[3] = {2, 3, 4};
// The picture of a close delay of N seconds is N past this one.
constexpr std::int32_t kDelayPictureBase = 4;
constexpr std::size_t kDefaultDelayPicture = kDelayPictureBase + 2;

// Font sizes move in steps of 2 between these.
constexpr int kGrowUpTo = 60;
constexpr int kShrinkFrom = 14;

constexpr Scheme kSchemes[3] = {
    {clWhite, clBlack, clRed},
    {clBlack, clWhite, clAqua},
    {clMoneyGreen, clGreen, clBlue},
};

// Holds the editor's repaints and its document's layout to one, at the end of
// a change to the whole text, also when a step of the change throws.
class WholeTextChange {
public:
    explicit WholeTextChange(TRichEdit* editor)
        : editor_(editor), cursor_(editor->document()), page_(editor->document()->pageSize()) {
        editor_->setUpdatesEnabled(false);
        // A document with a null page lays nothing out: a change to the
        // whole text would otherwise lay all of it out before it returns.
        // Given its page back, the document is laid out again as it was
        // after a paste: what the view shows first, the rest in the background.
        editor_->document()->setPageSize(QSizeF(0, 0));
        cursor_.beginEditBlock();
        cursor_.select(QTextCursor::Document);
    }
    ~WholeTextChange() {
        cursor_.endEditBlock();
        editor_->document()->setPageSize(page_);
        editor_->LayoutStartsOver();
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
    QSizeF page_;
};

}  // namespace

TForm5::TForm5(MessageBoxes& boxes, const TTextWindowSettings& settings)
    : QWidget(nullptr), boxes_(boxes), ui(std::make_unique<Ui::TForm5>()) {
    ui->setupUi(this);
    ToolBar1 = ui->ToolBar1;
    Memo1 = ui->Memo1;
    Memo1->SetLargestPointSize(kGrowUpTo + 2);
    Memo1->installEventFilter(this);
    Memo1->viewport()->installEventFilter(this);
    // A sizeable window of its own, not owned by the main window (it shows
    // also while that one is in the tray), with the usual frame and buttons,
    // kept on top.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    // It comes up with each text the user copies, while they work in the
    // program they copied from: it shows on top without taking the focus
    // from them, so their typing stays where it was (and an unwanted caret
    // does not blink in it for the whole reading). A click activates it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The designed face, or the nearest the system has.
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    for (std::size_t i = 0; i < ImageList1.size(); ++i)
        ImageList1[i] = QIcon(QString::fromLatin1(kImages[i]));
    BuildToolBar();
    Timer1 = new TTimer(this);
    Timer1->SetEnabled(false);
    connect(Timer1, &TTimer::OnTimer, this, GuardedSlot(boxes_, this, &TForm5::Timer1Timer));

    Guarded(boxes_, [this, &settings] {
        FStyle = static_cast<std::int8_t>(settings.style & 0xFF);
        ApplyStyle(static_cast<std::uint8_t>(FStyle));
        FFontSize = settings.fontSize;
        ToolButton8->setChecked(settings.traceParagraph);
        // Seconds to milliseconds in the timer's unsigned 32 bits, wrapping.
        Timer1->SetInterval(static_cast<std::uint32_t>(settings.closeDelay) * 1000u);
        // Counted wide: a stored delay near the largest integer has no picture.
        ShowDelayPicture(std::int64_t{settings.closeDelay} + kDelayPictureBase);
        move(settings.left, settings.top);
        resize(settings.width, settings.height);
        firstPlaceDue_ = !settings.placeStored;
        // From the program: no click handler runs.
        if (FStyle == 0)
            ToolButton4->setChecked(true);
        else if (FStyle == 1)
            ToolButton6->setChecked(true);
        else if (FStyle == 2)
            ToolButton5->setChecked(true);
    });
}

void TForm5::BuildToolBar() {
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Each is named as its field, for those that look for it by name.
    auto button = [&](const char* name, const QIcon& picture, const char* hint, bool checkable,
                      void (TForm5::*h)()) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setIcon(picture);
        action->setToolTip(QString::fromUtf8(hint));
        action->setCheckable(checkable);
        if (h)
            connect(action, &QAction::triggered, this, GuardedSlot(boxes_, this, h));
        ToolBar1->addAction(action);
        return action;
    };
    ToolButton1 = button("ToolButton1", ImageList1[kFontLargerPicture],
                         "Aumenta dimensione carattere", false, &TForm5::ToolButton1Click);
    ToolButton2 = button("ToolButton2", ImageList1[kFontSmallerPicture],
                         "Diminuisce dimensione carattere", false, &TForm5::ToolButton2Click);
    ToolBar1->addSeparator();
    ToolButton4 = button("ToolButton4", ImageList1[kSchemePictures[0]], "stile 1 finestra", true,
                         &TForm5::ToolButton4Click);
    ToolButton6 = button("ToolButton6", ImageList1[kSchemePictures[1]], "stile 2 finestra", true,
                         &TForm5::ToolButton6Click);
    ToolButton5 = button("ToolButton5", ImageList1[kSchemePictures[2]], "stile 3 finestra", true,
                         &TForm5::ToolButton5Click);
    // Pressing one releases the others; a pressed one stays pressed.
    auto* schemes = new QActionGroup(this);
    schemes->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (QAction* a : {ToolButton4, ToolButton6, ToolButton5})
        schemes->addAction(a);
    ToolBar1->addSeparator();
    // The paragraph flag, kept between runs; nothing else reads it.
    ToolButton8 = button("ToolButton8", QIcon(), "Evidenzia paragrafo", true, nullptr);
    ToolButton8->setChecked(true);
    ToolButton8->setVisible(false);

    PopupMenu1 = new QMenu(this);
    auto item = [&](const char* name, int seconds, void (TForm5::*h)()) {
        QAction* a =
            PopupMenu1->addAction(ImageList1[static_cast<std::size_t>(seconds + kDelayPictureBase)],
                                  QStringLiteral("%1s").arg(seconds));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, GuardedSlot(boxes_, this, h));
        return a;
    };
    N1s1 = item("N1s1", 1, &TForm5::N1s1Click);
    N2s1 = item("N2s1", 2, &TForm5::N2s1Click);
    N3s1 = item("N3s1", 3, &TForm5::N3s1Click);
    N4s1 = item("N4s1", 4, &TForm5::N4s1Click);
    ToolButton9 = new QToolButton(this);
    ToolButton9->setObjectName(QStringLiteral("ToolButton9"));
    ToolButton9->setIcon(ImageList1[kDefaultDelayPicture]);
    ToolButton9->setToolTip(QStringLiteral("Ritardo nella chiusura"));
    ToolButton9->setMenu(PopupMenu1);
    ToolButton9->setPopupMode(QToolButton::MenuButtonPopup);
    ToolBar1->addWidget(ToolButton9);
}

void TForm5::ShowDelayPicture(std::int64_t index) {
    const bool known = index >= 0 && static_cast<std::size_t>(index) < ImageList1.size();
    ToolButton9->setIcon(known ? ImageList1[static_cast<std::size_t>(index)] : QIcon());
}

void TForm5::ToolButton1Click() {
    GrowFont();
}

void TForm5::ToolButton2Click() {
    ShrinkFont();
}

void TForm5::ToolButton4Click() {
    if (ToolButton4->isChecked())
        ApplyStyle(0);
}

void TForm5::ToolButton6Click() {
    if (ToolButton6->isChecked())
        ApplyStyle(1);
}

void TForm5::ToolButton5Click() {
    if (ToolButton5->isChecked())
        ApplyStyle(2);
}

void TForm5::N1s1Click() {
    DelayClick(1);
}

void TForm5::N2s1Click() {
    DelayClick(2);
}

void TForm5::N3s1Click() {
    DelayClick(3);
}

void TForm5::N4s1Click() {
    DelayClick(4);
}

void TForm5::DelayClick(int seconds) {
    ShowDelayPicture(seconds + kDelayPictureBase);
    // A new length restarts a running countdown; the same one leaves it be.
    const auto interval = static_cast<std::uint32_t>(seconds) * 1000u;
    if (Timer1->Interval() != interval)
        Timer1->SetInterval(interval);
}

void TForm5::StartCloseCountdown() {
    if (isVisible())
        Timer1->SetEnabled(true);
}

void TForm5::StopCloseCountdown() {
    Timer1->SetEnabled(false);
}

bool TForm5::CloseCountdownRunning() const {
    return Timer1->Running();
}

std::uint32_t TForm5::CloseInterval() const {
    return Timer1->Interval();
}

void TForm5::Timer1Timer() {
    hide();
    // Each further expiry would only hide the hidden window again: stopped,
    // so an idle program does not wake up every few seconds.
    Timer1->SetEnabled(false);
}

void TForm5::closeEvent(QCloseEvent* event) {
    // Hidden, as any window but the main one is when closed.
    event->accept();
    Guarded(boxes_, [this] { FormClose(); });
}

void TForm5::FormClose() {
    StopCloseCountdown();
}

void TForm5::GrowFont() {
    StepFont(2, 0, kGrowUpTo);
}

void TForm5::ShrinkFont() {
    StepFont(-2, kShrinkFrom, std::numeric_limits<int>::max());
}

void TForm5::StepFont(int step, int from, int to) {
    // Once the update has ended, the size at the caret is the size in force,
    // also when a step below fails.
    const auto measure = qScopeGuard([this] { FFontSize = CaretFontSize(); });
    WholeTextChange change(Memo1);
    // The size of the selection, as the control reports it: that of its
    // first character; an empty window's is the size its next text takes.
    const int size = SizeAt(0);
    if (size < from || size > to)
        return;
    if (Memo1->document()->isEmpty()) {
        FFontSize = size + step;
        return;
    }
    QTextCharFormat format;
    format.setFontPointSize(size + step);
    change.cursor().mergeCharFormat(format);
}

std::int32_t TForm5::CaretFontSize() const {
    return SizeAt(Memo1->textCursor().position());
}

std::int32_t TForm5::SizeAt(int position) const {
    // A cursor of its own: the editor's caret may carry a format of its own
    // for what is typed next (after a paste it does, without a size), which
    // is not the size of the text that stands there.
    QTextCursor at(Memo1->document());
    at.setPosition(std::clamp(position, 0, std::max(0, Memo1->document()->characterCount() - 1)));
    const double size = at.charFormat().fontPointSize();
    // An empty window, or a text with no size of its own: the size the next
    // text is given.
    return size > 0 && !Memo1->document()->isEmpty() ? static_cast<std::int32_t>(size) : FFontSize;
}

void TForm5::ColorRange(std::int32_t start, std::int32_t length, TColor color) {
    QTextDocument* doc = Memo1->document();
    // The last position is the end of the text: the control keeps the range
    // within it.
    const std::int64_t end = std::max(0, doc->characterCount() - 1);
    // Positions are the whole text's; the editor may hold a part of it, and
    // a range outside that part has nothing on screen to colour.
    const std::int64_t first = std::int64_t{start} - Memo1->PartFrom();
    const std::int64_t last = first + length;
    if (Memo1->HoldsPart() && (last <= 0 || first >= end))
        return;
    const std::int64_t from = std::clamp<std::int64_t>(first, 0, end);
    const std::int64_t to = std::clamp<std::int64_t>(last, from, end);
    if (from == to)
        return;
    // The colour lies over the text as the view draws it, not in the
    // document: a change to the document's formats lays out again every
    // paragraph after the one changed, so a word would cost more the longer
    // the text. The whole text's colour (ApplyStyle) clears these.
    QList<QTextEdit::ExtraSelection> marks = Memo1->extraSelections();
    marks.removeIf([&](const QTextEdit::ExtraSelection& m) {
        return m.cursor.document() != doc ||
               (m.cursor.selectionStart() >= from && m.cursor.selectionEnd() <= to);
    });
    const bool overlaps = std::any_of(marks.begin(), marks.end(), [&](const auto& m) {
        return m.cursor.selectionStart() < to && m.cursor.selectionEnd() > from;
    });
    // The text's own colour needs a mark only over what another still colours.
    if (color != FTextColor || overlaps) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(doc);
        mark.cursor.setPosition(static_cast<int>(from));
        mark.cursor.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
        mark.format.setForeground(ToQColor(color));
        marks.append(mark);
    }
    Memo1->setExtraSelections(marks);
}

void TForm5::ShowWord(std::int32_t start, std::int32_t length) {
    if (!isVisible())
        return;
    // A word past the part of the text the editor holds brings in the part
    // it stands in, where it is coloured anew.
    if (Memo1->HoldPartAt(start))
        ColorRange(start, length, FWordColor);
    QTextDocument* doc = Memo1->document();
    const int end = std::max(0, doc->characterCount() - 1);
    const std::int64_t first = std::int64_t{start} - Memo1->PartFrom();
    QTextCursor word(doc);
    word.setPosition(static_cast<int>(std::clamp<std::int64_t>(first, 0, end)));
    QRect rect = Memo1->cursorRect(word);
    word.setPosition(
        static_cast<int>(std::clamp<std::int64_t>(first + length, word.position(), end)));
    rect = rect.united(Memo1->cursorRect(word));
    const QRect view = Memo1->viewport()->rect();
    if (rect.top() < view.top() || rect.bottom() > view.bottom()) {
        // Out of view: the word's line goes to the top, so that what follows
        // it can be read on.
        QScrollBar* bar = Memo1->verticalScrollBar();
        const int before = bar->value();
        bar->setValue(before + rect.top() - view.top());
        rect.translate(0, before - bar->value());
    }
    // The word's line, whole, so a word that wraps is painted too.
    Memo1->viewport()->repaint(QRect(view.left(), rect.top(), view.width(), rect.height()));
}

TForm5::~TForm5() = default;

TPaste TForm5::Prepare(const QString& html, const QString& plain) const {
    return Memo1->Prepare(html, plain);
}

void TForm5::ShowText(TPaste paste) {
    Memo1->Show(std::move(paste));
    ApplyFontSize(FFontSize);
    ApplyStyle(static_cast<std::uint8_t>(FStyle));
}

const QString& TForm5::ShownText() const {
    return Memo1->PlainText();
}

void TForm5::SpeakWord(std::int32_t start, std::int32_t length) {
    ColorRange(FWordStart, FWordLength, FTextColor);
    if (length <= 0)
        return;
    ColorRange(start, length, FWordColor);
    ShowWord(start, length);
    FWordStart = start;
    FWordLength = length;
}

bool TForm5::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo1 && event->type() == QEvent::KeyPress && FSentenceMoves) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int direction = key->key() == Qt::Key_Right ? 1 : key->key() == Qt::Key_Left ? -1 : 0;
        if (direction != 0 && key->modifiers() == Qt::ControlModifier && FSentenceMoves(direction))
            return true;
    }
    if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            QTextCursor word = Memo1->cursorForPosition(mouse->position().toPoint());
            word.select(QTextCursor::WordUnderCursor);
            const qsizetype at = word.hasSelection() ? word.selectionStart() : word.position();
            Guarded(boxes_, [&] { emit WordDoubleClicked(at + Memo1->PartFrom()); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm5::event(QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) && isVisible()) {
        // Shown again soon after it was hidden, the window may be placed
        // before the window manager has framed it anew; Qt then takes it to
        // have no frame until it next moves. A frame once measured stays.
        if (const QWindow* window = windowHandle()) {
            const QMargins frame = window->frameMargins();
            if (!frame.isNull())
                frame_ = frame;
        }
    }
    return QWidget::event(event);
}

void TForm5::KeepClearOnFirstShow(std::function<QRect()> area) {
    keepClear_ = std::move(area);
}

void TForm5::setVisible(bool visible) {
    if (visible && !isVisible() && firstPlaceDue_ && keepClear_) {
        firstPlaceDue_ = false;
        PlaceClearOf(keepClear_());
    }
    QWidget::setVisible(visible);
}

void TForm5::PlaceClearOf(const QRect& area) {
    if (area.isEmpty())
        return;
    // Room between the two, and for the frame the window manager will add
    // (not known before the window is first shown): a title bar and borders.
    constexpr int kGap = 8;
    const QMargins frame = frame_.isNull() ? QMargins(4, 28, 4, 4) : frame_;
    const QSize outer = size().grownBy(frame);
    const QScreen* on = QGuiApplication::screenAt(area.center());
    const QRect screen = on ? on->availableGeometry() : QRect();
    const QPoint places[] = {
        {area.left(), area.bottom() + 1 + kGap},            // below
        {area.left(), area.top() - kGap - outer.height()},  // above
        {area.right() + 1 + kGap, area.top()},              // to the right
        {area.left() - kGap - outer.width(), area.top()},   // to the left
    };
    for (const QPoint& place : places) {
        if (screen.isNull() || screen.contains(QRect(place, outer))) {
            move(place);
            return;
        }
    }
    // No room anywhere whole: below, as far as the screen goes.
    move(places[0]);
}

QPoint TForm5::FrameOrigin() const {
    // The client area's place is always known; the frame is the one measured.
    if (frame_.isNull())
        return pos();
    return geometry().topLeft() - QPoint(frame_.left(), frame_.top());
}

TTextWindowSettings TForm5::Settings() const {
    const QPoint origin = FrameOrigin();
    TTextWindowSettings settings;
    settings.top = origin.y();
    settings.left = origin.x();
    settings.height = height();
    settings.width = width();
    settings.fontSize = FFontSize;
    settings.style = FStyle;
    settings.closeDelay = static_cast<std::int32_t>(Timer1->Interval() / 1000u);
    settings.traceParagraph = ToolButton8->isChecked();
    return settings;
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
        Memo1->setExtraSelections({});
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
