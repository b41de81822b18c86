#include "Unit4.h"

TFrmScegli* FrmScegli = nullptr;

TFrmScegli::TFrmScegli(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Voxanello"));
}
