// SPDX-License-Identifier: GPL-3.0-or-later
// The presentation of the main window: its heights and the faces of the
// expanded/reduced switch, the icon in the notification area and the way
// back from it, and the wiring of the controls that present the program.
#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <QLineEdit>
#include <QMenu>
#include <QSessionManager>
#include <QSlider>
#include <QSystemTrayIcon>
#include <stdexcept>

#include "Guard.h"
#include "TrayArea.h"
#include "Unit1.h"
#include "Unit2.h"
#include "ui_Unit1.h"

namespace {

// How often, and how many times, the main window is shown again while it is
// meant to be in view and is not on screen: for half a minute.
constexpr int kInViewInterval = 500;
constexpr int kInViewTries = 60;

// Takes Enter away from the voice list: in its edit part Enter would pick
// the voice whose name was typed.
class IgnoreEnter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void TForm1::ConnectPresentation() {
    // The list has an edit part, but only a pick or typing is a change: an
    // index set by the program is not.
    ui->ComboBox1->setEditable(true);
    ui->ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // Typed text is never compared with the voices: nothing completes it
    // into a voice's name, and Enter picks none.
    ui->ComboBox1->setCompleter(nullptr);
    auto* enter = new IgnoreEnter(ui->ComboBox1);
    ui->ComboBox1->installEventFilter(enter);
    ui->ComboBox1->lineEdit()->installEventFilter(enter);
    connect(ui->ComboBox1, &QComboBox::activated, this,
            GuardedSlot(boxes(), this, &TForm1::ComboBox1Change));
    connect(ui->ComboBox1->lineEdit(), &QLineEdit::textEdited, this,
            GuardedSlot(boxes(), this, &TForm1::ComboBox1Change));
    connect(ui->TrackBar1, &QSlider::valueChanged, this,
            GuardedSlot(boxes(), this, &TForm1::TrackBar1Change));
    connect(ui->TrackBar2, &QSlider::valueChanged, this,
            GuardedSlot(boxes(), this, &TForm1::TrackBar2Change));

    connect(ui->ToolButton10, &QAction::triggered, this,
            GuardedSlot(boxes(), this, &TForm1::ToolButton10Click));
    connect(ui->ToolButton11, &QAction::triggered, this,
            GuardedSlot(boxes(), this, &TForm1::ToolButton11Click));
    connect(ui->ToolButton8, &QAction::triggered, this,
            GuardedSlot(boxes(), this, &TForm1::ToolButton8Click));
    connect(ui->Mostra1, &QAction::triggered, this,
            GuardedSlot(boxes(), this, &TForm1::Mostra1Click));
    connect(ui->Info1, &QAction::triggered, this, GuardedSlot(boxes(), this, &TForm1::Info1Click));
    connect(ui->Esci1, &QAction::triggered, this, GuardedSlot(boxes(), this, &TForm1::Esci1Click));

    // Only a double click brings the program back; the single click that
    // comes before it does nothing. The right button opens PopupMenu1, which
    // the icon (or, on an X11 tray, the area) does by itself.
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    RestoreFromTray();
            });
    if (out_.tray) {
        connect(out_.tray, &TrayArea::changed, this,
                GuardedSlot(boxes(), this, &TForm1::TrayAreaChanged));
        // A double click with any button, where the area tells it apart.
        connect(out_.tray, &TrayArea::doubleClicked, this, [this] {
            if (TrayIcon1->isVisible())
                RestoreFromTray();
        });
    }
    FBackInView = new QTimer(this);
    FBackInView->setInterval(kInViewInterval);
    connect(FBackInView, &QTimer::timeout, this, GuardedSlot(boxes(), this, &TForm1::KeepInView));

    // The desktop session asking to end is a close request like the others.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        Guarded(boxes(), [&] {
            if (SessionMayEnd(manager.allowsInteraction()))
                manager.release();
            else
                manager.cancel();
        });
    });
}

// Whether the voice controls, out of sight in the reduced window, may have
// the focus: the voice list's edit part would blink its cursor there unseen,
// waking the program twice a second for as long as the window is active.
// Each control's own policy is kept aside meanwhile.
static void LetVoiceControlsFocus(QWidget* panel, bool may) {
    static const char* const kOwn = "voxaOwnFocusPolicy";
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        const QVariant own = w->property(kOwn);
        if (may && own.isValid()) {
            w->setFocusPolicy(static_cast<Qt::FocusPolicy>(own.toInt()));
            w->setProperty(kOwn, QVariant());
        } else if (!may && !own.isValid() && w->focusPolicy() != Qt::NoFocus) {
            w->setProperty(kOwn, static_cast<int>(w->focusPolicy()));
            w->setFocusPolicy(Qt::NoFocus);
        }
    }
    if (!may && panel->isAncestorOf(QApplication::focusWidget()))
        QApplication::focusWidget()->clearFocus();
}

void TForm1::ShowReducedMode() {
    SetOuterHeight(kReducedHeight);
    LetVoiceControlsFocus(ui->Panel1, false);
    ui->ToolButton10->setIcon(ImageList1[kExpandPicture]);
    ui->ToolButton10->setToolTip(QStringLiteral("Modalità espansa"));
}

void TForm1::ShowExpandedMode() {
    SetOuterHeight(kExpandedHeight);
    LetVoiceControlsFocus(ui->Panel1, true);
    ui->ToolButton10->setIcon(ImageList1[kReducePicture]);
    ui->ToolButton10->setToolTip(QStringLiteral("Modalità ridotta"));
}

void TForm1::EnableVoiceControls() {
    ui->ComboBox1->setEnabled(true);
    ui->TrackBar1->setEnabled(true);
    ui->TrackBar2->setEnabled(true);
}

void TForm1::DisableVoiceControls() {
    ui->ComboBox1->setEnabled(false);
    ui->TrackBar1->setEnabled(false);
    ui->TrackBar2->setEnabled(false);
}

void TForm1::ToolButton10Click() {
    // The height decides, not FWindowMode.
    if (OuterHeight() == kExpandedHeight) {
        ShowReducedMode();
        FWindowMode = TWindowMode::Reduced;
        DisableVoiceControls();
    } else {
        ShowExpandedMode();
        FWindowMode = TWindowMode::Expanded;
        EnableVoiceControls();
    }
}

void TForm1::ToolButton11Click() {
    FWindowMode = TWindowMode::Icon;
    // The hidden window takes its task-bar button with it.
    hide();
    if (!Guarded(boxes(), [this] { TrayIcon1Minimize(); })) {
        // The icon was refused: nothing of the program would be in view.
        show();
        SetModeFromHeight();
    }
}

void TForm1::TrayIcon1Minimize() {
    hide();
    SetTrayIconVisible(true);
    DisableVoiceControls();
}

void TForm1::RestoreFromTray() {
    show();
    raise();
    activateWindow();
    Guarded(boxes(), [this] { TrayIcon1Restore(); });
}

void TForm1::TrayIcon1Restore() {
    show();
    SetModeFromHeight();
    SetTrayIconVisible(false);
    EnableVoiceControls();
}

void TForm1::Mostra1Click() {
    RestoreFromTray();
}

void TForm1::TrayAreaChanged() {
    // The area went away with the icon in it (a panel that crashed or
    // restarted): the main window comes back, so the program stays in reach.
    if (TrayIcon1->isVisible() && !out_.tray->available()) {
        RestoreFromTray();
        // The area often goes with the window manager that drew it; one
        // that is ending may take the request to show the window and never
        // carry it out. Asked again until the window is on screen.
        FBackInView->start();
    }
}

void TForm1::KeepInView() {
    const QWindow* window = windowHandle();
    if (!isVisible() || !window || window->isExposed() || ++FInViewTries > kInViewTries) {
        FBackInView->stop();
        FInViewTries = 0;
        return;
    }
    hide();
    show();
}

void TForm1::SetModeFromHeight() {
    FWindowMode = OuterHeight() == kExpandedHeight ? TWindowMode::Expanded : TWindowMode::Reduced;
}

void TForm1::SetTrayIconVisible(bool visible) {
    if (visible == TrayIcon1->isVisible())
        return;
    // Without an area the icon is never shown, so there is none to remove.
    if (visible && !(out_.tray && out_.tray->add(*TrayIcon1)))
        throw std::runtime_error("Cannot Create System Shell Notification Icon");
    if (!visible && !(out_.tray && out_.tray->remove(*TrayIcon1)))
        throw std::runtime_error("Cannot Remove System Shell Notification Icon");
}

void TForm1::ToolButton8Click() {
    Form2->ShowInFront();
}

void TForm1::Info1Click() {
    ToolButton8Click();
}
