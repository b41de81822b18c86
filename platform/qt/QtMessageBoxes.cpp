// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtMessageBoxes.h"

#include <QFileDialog>

#include <QMessageBox>
#include <cstdio>

namespace {

void ToStandardError(const QString& caption, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(),
                 text.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

// Blocks in a nested event loop until the box closes, so another call to run, or to unattended(),
// can arrive meanwhile. Icon and buttons are QMessageBox enum values passed as plain ints.
int QtMessageBoxes::run(int icon, const QString& caption, const QString& text, int buttons) {
    if (unattended_) {
        ToStandardError(caption, text);
        return 0;
    }
    // No parent: the box must show even while every window of ours is hidden,
    // and application-modal so nothing else of ours reacts until it is answered.
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), caption, text,
                    static_cast<QMessageBox::StandardButtons>(buttons));
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The box lives on this stack frame, so its pointer may stay listed only while exec runs.
    // Nested calls return first, which makes the last entry this one again.
    open_.push_back(&box);
    const int answer = box.exec();
    open_.pop_back();
    // Read again, since unattended() may have been called while exec was waiting.
    return unattended_ ? 0 : answer;
}

MessageBoxes::Answer QtMessageBoxes::question(const QString& caption, const QString& text) {
    switch (run(QMessageBox::Question, caption, text,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes:
            return Answer::Yes;
        // Escape counts as Cancel in Qt when that button is present; the 0 of an unattended run
        // goes to No.
        case QMessageBox::Cancel:
            return Answer::Cancel;
        default:
            // Closed unanswered, or nobody is there to answer: carry on.
            return Answer::No;
    }
}

void QtMessageBoxes::error(const QString& caption, const QString& text) {
    run(QMessageBox::Critical, caption, text, QMessageBox::Ok);
}

QString QtMessageBoxes::saveFileName(const QString& caption, const QString& suggested,
                                     const QString& filter) {
    // Empty is also what a cancelled dialog returns, so callers need one check.
    if (unattended_)
        return {};
    return QFileDialog::getSaveFileName(nullptr, caption, suggested, filter);
}

void QtMessageBoxes::message(const QString& caption, const QString& text) {
    run(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
}

void QtMessageBoxes::unattended() {
    // Set before closing, so that each interrupted run returns 0 and later ones open no box.
    unattended_ = true;
    for (QMessageBox* box : open_)
        box->done(0);
}
