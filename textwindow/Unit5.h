// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QMargins>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "RichEdit.h"

class MessageBoxes;
class QAction;
class QActionGroup;
class QMenu;
class QToolBar;
class QToolButton;
class TTimer;

namespace Ui {
class TForm5;
}

// Colours as 0x00BBGGRR, red in the low byte.
using TColor = std::uint32_t;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clGreen = 0x008000;
constexpr TColor clBlue = 0xFF0000;
QColor ToQColor(TColor color);

// What the text window keeps between runs: its frame's place and size, its
// font size, scheme, close delay and the paragraph flag of its hidden button.
struct TTextWindowSettings {
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t fontSize = 0;
    std::int32_t style = 0;
    std::int32_t closeDelay = 2;  // seconds
    bool traceParagraph = false;
    // Whether top and left came from an earlier run; on the first start
    // they are the defaults, which put the window over the main window.
    bool placeStored = true;
};

// The text window: shows the text being read, above ordinary windows, in a
// window of its own so it shows also while the main window is hidden. It
// owns what it shows: the text, its size and scheme, the word being heard
// and the countdown that hides it after a reading.
class TForm5 : public QWidget {
    Q_OBJECT
public:
    // Errors of its handlers go to `boxes`; it starts from `settings`.
    TForm5(MessageBoxes& boxes, const TTextWindowSettings& settings);
    ~TForm5() override;

    // Where the window must not stand when it is first shown, on a start
    // with no stored place: the main window's frame, on the screen. The
    // window then goes below it (or above or beside it where the screen
    // has no room), and keeps that place from then on.
    void KeepClearOnFirstShow(std::function<QRect()> area);

    // Its part of the settings as it stands now, for the save.
    TTextWindowSettings Settings() const;

    // A clipboard offer made ready to show; its text is what is spoken, so
    // the engine's word positions and the window agree character for character.
    TPaste Prepare(const QString& html, const QString& plain) const;
    // Shows a text prepared by Prepare, in the window's own size and scheme.
    void ShowText(TPaste paste);
    // The whole text shown, as its paste gave it.
    const QString& ShownText() const;

    // The word being heard: coloured and brought into view, and the word
    // heard before it given the text's colour back. A word of no length
    // only gives the previous one its colour back.
    void SpeakWord(std::int32_t start, std::int32_t length);

    // The close delay's countdown: started when a reading ends while the
    // window is in view, hides the window when it runs out; stopped when a
    // reading starts or the window is closed.
    void StartCloseCountdown();
    void StopCloseCountdown();
    bool CloseCountdownRunning() const;
    std::uint32_t CloseInterval() const;

    void ApplyStyle(std::uint8_t scheme);
    void ApplyFontSize(std::int32_t size);
    // "Verdana" where it is installed, else the face the system offers for it.
    static QString FontFace();

    // Gives the characters from `start` on the colour; a range reaching past
    // the end of the text colours what exists. Costs the same whatever the
    // text's length: nothing is laid out again.
    void ColorRange(std::int32_t start, std::int32_t length, TColor color);
    // Paints the word at once where it is on screen, scrolling first when it
    // would be out of view. Does nothing while the window is hidden.
    void ShowWord(std::int32_t start, std::int32_t length);
    void GrowFont();
    void ShrinkFont();

    // Ctrl+Right and Ctrl+Left in the text ask `moves` to move the reading a
    // sentence on (1) or back (-1); where it moves nothing (no reading is
    // heard) the keys move the caret a word, as in any editor. The plain
    // arrows always move the caret.
    void SetSentenceMoves(std::function<bool(int direction)> moves) {
        FSentenceMoves = std::move(moves);
    }

    std::int8_t Style() const { return FStyle; }
    std::int32_t FontSize() const { return FFontSize; }
    TColor BackColor() const { return FBackColor; }
    TColor TextColor() const { return FTextColor; }
    TColor WordColor() const { return FWordColor; }

    void setVisible(bool visible) override;

signals:
    // A word of the text was double-clicked: where it starts in the whole
    // text. The editor selects it as usual; a single click only places the
    // caret.
    void WordDoubleClicked(qsizetype position);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormClose();
    void BuildToolBar();
    // Grows the whole text's size by `step` points when the size at its start
    // lies within [from, to]; then takes the size at the caret as FFontSize.
    void StepFont(int step, int from, int to);
    // The size the editor shows at its caret, in points.
    std::int32_t CaretFontSize() const;
    // The size of the text at `position`, in points; FFontSize where the
    // window has no text or the text no size of its own.
    std::int32_t SizeAt(int position) const;
    void ToolButton1Click();
    void ToolButton2Click();
    void ToolButton4Click();
    void ToolButton6Click();
    void ToolButton5Click();
    void N1s1Click();
    void N2s1Click();
    void N3s1Click();
    void N4s1Click();
    void Timer1Timer();
    // The close delay of `seconds`, with its picture.
    void DelayClick(int seconds);
    // Shows picture `index` on the delay button; none for an index past the list.
    void ShowDelayPicture(std::int64_t index);

    // The top-left corner of the window's frame on the screen.
    QPoint FrameOrigin() const;

    MessageBoxes& boxes_;
    std::unique_ptr<Ui::TForm5> ui;
    QToolBar* ToolBar1 = nullptr;
    TRichEdit* Memo1 = nullptr;
    std::array<QIcon, 9> ImageList1;
    QAction* ToolButton1 = nullptr;
    QAction* ToolButton2 = nullptr;
    QAction* ToolButton4 = nullptr;
    QAction* ToolButton6 = nullptr;
    QAction* ToolButton5 = nullptr;
    QAction* ToolButton8 = nullptr;
    QToolButton* ToolButton9 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N1s1 = nullptr;
    QAction* N2s1 = nullptr;
    QAction* N3s1 = nullptr;
    QAction* N4s1 = nullptr;
    // The close delay's countdown; its interval is the delay.
    TTimer* Timer1 = nullptr;

    std::int8_t FStyle = 0;
    std::int32_t FFontSize = 0;
    TColor FBackColor = 0;
    TColor FTextColor = 0;
    TColor FWordColor = 0;
    // The word coloured last, to give its colour back.
    std::int32_t FWordStart = 0;
    std::int32_t FWordLength = 0;

    std::function<bool(int)> FSentenceMoves;

    // The frame the window manager last drew around the window, as measured
    // while it was on screen; none before it was first shown.
    QMargins frame_;

    // The first place's rule, while the window has not yet been shown on a
    // start with no stored place.
    void PlaceClearOf(const QRect& area);
    bool firstPlaceDue_ = false;
    std::function<QRect()> keepClear_;
};

extern TForm5* Form5;
