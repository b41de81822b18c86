#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

#include "RichEdit.h"

class TForm1;
class QToolBar;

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

    void ApplyStyle(std::uint8_t scheme);
    void ApplyFontSize(std::int32_t size);
    // "Verdana" where it is installed, else the face the system offers for it.
    static QString FontFace();

    std::unique_ptr<Ui::TForm5> ui;
    QToolBar* ToolBar1 = nullptr;
    TRichEdit* Memo1 = nullptr;

    std::int8_t FStyle = 0;
    std::int32_t FFontSize = 0;
    TColor FBackColor = 0;
    TColor FTextColor = 0;
    TColor FWordColor = 0;

private:
    void FormDestroy();

    TForm1* main_;
};

extern TForm5* Form5;
