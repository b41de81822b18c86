// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QUrl>
#include <functional>

namespace {

// A relative URL reaches xdg-open as a name it cannot open.
void OpenUrl(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

// Runs `xdg-mime args` without waiting and hands its first line of output
// (empty when it failed or could not start) to `done`, on `context`'s thread.
void AskXdgMime(const QStringList& args, QObject* context,
                std::function<void(const QString&)> done) {
    auto* process = new QProcess(context);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A process that fails to start reports only that; any other reports its end.
    auto finish = [process, done = std::move(done)](bool ok) {
        const QString answer = ok ? QString::fromLocal8Bit(process->readAllStandardOutput())
                                        .section(QLatin1Char('\n'), 0, 0)
                                        .trimmed()
                                  : QString();
        process->deleteLater();
        done(answer);
    };
    QObject::connect(process, &QProcess::finished, context,
                     [finish](int code, QProcess::ExitStatus status) {
                         finish(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [finish](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             finish(false);
                     });
    process->start(QStringLiteral("xdg-mime"), args);
}

}  // namespace

void OpenWithDesktop(const QString& file, const QString& fallback, QObject* context) {
    const QString path = QFileInfo(file).absoluteFilePath();
    const bool haveFallback = !fallback.isEmpty() && QFileInfo::exists(fallback);
    if (!haveFallback || !QFileInfo::exists(path)) {
        // Nothing to choose between; a missing file is the desktop's to report.
        OpenUrl(haveFallback ? fallback : path);
        return;
    }
    // The same two questions xdg-open asks before it picks an application.
    AskXdgMime({QStringLiteral("query"), QStringLiteral("filetype"), path}, context,
               [path, fallback, context](const QString& type) {
                   if (type.isEmpty()) {
                       OpenUrl(fallback);
                       return;
                   }
                   AskXdgMime({QStringLiteral("query"), QStringLiteral("default"), type}, context,
                              [path, fallback](const QString& application) {
                                  OpenUrl(application.isEmpty() ? fallback : path);
                              });
               });
}
