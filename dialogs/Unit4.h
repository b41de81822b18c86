// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <cstdint>

class MessageBoxes;
class QFrame;
class QLabel;
class QPushButton;
class QShowEvent;

// The exit question. Created once at start-up and kept hidden until asked for.
class TFrmScegli : public QDialog {
    Q_OBJECT
public:
    // Errors of its handlers go to `boxes`.
    explicit TFrmScegli(MessageBoxes& boxes, QWidget* parent = nullptr);

    // Shows the question and returns once it is closed. Only the program's
    // visible windows are disabled meanwhile: the event loop goes on
    // dispatching the clipboard, the speech events and the timer, and the
    // tray icon and its menu stay usable.
    void ShowModal();

    // FAnswer's value when the user confirmed; anything else is no.
    static constexpr std::int32_t kYes = 1;
    std::int32_t FAnswer = 0;

    QPushButton* BitBtn1 = nullptr;  // "Sì"
    QPushButton* BitBtn2 = nullptr;  // "No"
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;

private:
    MessageBoxes& boxes_;
    void FormShow();
    void BitBtn1Click();
    void BitBtn2Click();
    void showEvent(QShowEvent* event) override;
};

extern TFrmScegli* FrmScegli;
