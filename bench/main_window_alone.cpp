// SPDX-License-Identifier: GPL-3.0-or-later
// A second yardstick for start-up: the main window's own widgets, laid out
// from the same form with the same flags and size, and nothing else: no
// settings, speech engine, clipboard, tray icon or other windows. What the
// program takes beyond this is its own; what this takes beyond the minimal
// window is Qt's for these widgets.
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>

#include "Unit1.h"
#include "ui_Unit1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    Ui::TForm1 ui;
    ui.setupUi(&window);
    window.setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // The reduced mode a first start shows, less the designed frame that the
    // window manager draws instead.
    window.setFixedSize(390, TForm1::kReducedHeight - 29);
    ui.ComboBox1->setEditable(true);
    window.show();
    return QApplication::exec();
}
