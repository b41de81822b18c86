// SPDX-License-Identifier: GPL-3.0-or-later
// The on-line help: "voxanello.chm" from the current folder, as it always was,
// else the copy installed with the program; the same pages as HTML when the
// desktop has no application for compiled help files.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "DesktopOpen.h"
#include "Unit1.h"

namespace {

const QString kHelpFile = QStringLiteral("voxanello.chm");

// Installed beside the program: <prefix>/bin and <prefix>/share/voxanello.
QString Installed(const QString& name) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/" VOXA_HELP_FROM_BIN "/") + name);
}

}  // namespace

void TForm1::ToolButton13Click() {
    QString file = QFileInfo(kHelpFile).absoluteFilePath();
    if (!QFileInfo::exists(file) && QFileInfo::exists(Installed(kHelpFile)))
        file = Installed(kHelpFile);
    OpenWithDesktop(file, Installed(QStringLiteral("html/index.html")), this);
}

void TForm1::Help1Click() {
    ToolButton13Click();
}
