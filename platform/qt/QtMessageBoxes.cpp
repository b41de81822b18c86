#include "QtMessageBoxes.h"

#include <QMessageBox>

namespace {

QMessageBox::StandardButton run(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                QMessageBox::StandardButtons buttons) {
    // No parent: the box must show even while every window of ours is hidden,
    // and application-modal so nothing else of ours reacts until it is answered.
    QMessageBox box(icon, caption, text, buttons);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

MessageBoxes::Answer QtMessageBoxes::question(const QString& caption, const QString& text) {
    switch (run(QMessageBox::Question, caption, text,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            return Answer::Cancel;
    }
}

void QtMessageBoxes::error(const QString& caption, const QString& text) {
    run(QMessageBox::Critical, caption, text, QMessageBox::Ok);
}

void QtMessageBoxes::message(const QString& caption, const QString& text) {
    run(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
}
