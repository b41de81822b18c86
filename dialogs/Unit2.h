// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class MessageBoxes;
class QFrame;
class QLabel;

// The information window: the credits picture. Created once at start-up and
// kept hidden until asked for; never modal.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    // Errors of its handlers go to `boxes`.
    explicit TForm2(MessageBoxes& boxes, QWidget* parent = nullptr);

    // Shows it centred on the screen; when it is already up, brings it to
    // the front where it is.
    void ShowInFront();

    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;

private:
    MessageBoxes& boxes_;
    void Image1Click();
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TForm2* Form2;
