#include "Windows.h"

#include <QApplication>
#include <QIcon>

#include "Unit2.h"
#include "Unit4.h"
#include "Unit5.h"

void CreateWindows(TOutside outside, const std::function<void()>& mainWindowMade) {
    // Every window is the program's: its icon on each (the window manager
    // and the task bar show it), not only on those whose layout names it.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/voxanello.svg")));
    Form1 = new TForm1(std::move(outside));
    if (mainWindowMade)
        mainWindowMade();
    FrmScegli = new TFrmScegli;
    Form2 = new TForm2;
    Form5 = new TForm5(Form1);
}

void DestroyWindows() {
    delete Form5;
    Form5 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete FrmScegli;
    FrmScegli = nullptr;
    delete Form1;
    Form1 = nullptr;
}
