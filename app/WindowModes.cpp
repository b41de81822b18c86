// The presentation of the main window: its heights and the faces of the
// expanded/reduced switch.
#include <QAction>

#include "Unit1.h"
#include "ui_Unit1.h"

void TForm1::ShowReducedMode() {
    SetOuterHeight(kReducedHeight);
    ui->ToolButton10->setIcon(ImageList1[10]);
    ui->ToolButton10->setToolTip(QStringLiteral("Modalità espansa"));
}

void TForm1::ShowExpandedMode() {
    SetOuterHeight(kExpandedHeight);
    ui->ToolButton10->setIcon(ImageList1[5]);
    ui->ToolButton10->setToolTip(QStringLiteral("Modalità ridotta"));
}
