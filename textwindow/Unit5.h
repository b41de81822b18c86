#pragma once

#include <QIcon>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "RichEdit.h"

class TForm1;
class QAction;
class QActionGroup;
class QMenu;
class QToolBar;
class QToolButton;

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

// The text window: shows the text being read, above ordinary windows, in a
// window of its own so it shows also while the main window is hidden.
class TForm5 : public QWidget {
    Q_OBJECT
public:
    // Takes its geometry, font size and scheme from the main window's fields.
    explicit TForm5(TForm1* main);
    // Hands its geometry, font size and scheme back to the main window.
    ~TForm5() override;
    // The same hand-back, for an end of the program that destroys no window.
    void HandBack() { FormDestroy(); }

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

    std::int8_t FStyle = 0;
    std::int32_t FFontSize = 0;
    TColor FBackColor = 0;
    TColor FTextColor = 0;
    TColor FWordColor = 0;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormDestroy();
    void FormClose();
    void BuildToolBar();
    // Grows the whole text's size by `step` points when the size at its start
    // lies within [from, to]; then takes the size at the caret as FFontSize.
    void StepFont(int step, int from, int to);
    // The size the editor shows at its caret, in points.
    std::int32_t CaretFontSize() const;
    void ToolButton1Click();
    void ToolButton2Click();
    void ToolButton4Click();
    void ToolButton6Click();
    void ToolButton5Click();
    void ToolButton8Click();
    void N1s1Click();
    void N2s1Click();
    void N3s1Click();
    void N4s1Click();
    // The close delay of `seconds`, with its picture.
    void DelayClick(int seconds);
    // Shows picture `index` on the delay button; none for an index past the list.
    void ShowDelayPicture(std::int32_t index);

    TForm1* main_;
};

extern TForm5* Form5;
