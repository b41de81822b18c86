// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for start-up: the least a Qt 6 Widgets program does to put a
// window on screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(390, 80);
    window.show();
    return QApplication::exec();
}
