// SPDX-License-Identifier: GPL-3.0-or-later
// Every way the program ends: the exit question for each close request (the
// close box, the tray menu's "Esci", the session asking to end), and the
// ending on a termination signal, which asks nothing.
#include "Closing.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QThread>
#include <cstdlib>

#include "Guard.h"
#include "MessageBoxes.h"
#include "TerminationSignals.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Windows.h"

bool TForm1::FormCloseQuery() {
    // One question at a time: a second request while it is up (from the tray
    // menu, or the session) is not a second question.
    if (FAsking || !FrmScegli)
        return false;
    FAsking = true;
    FrmScegli->ShowModal();
    FAsking = false;
    return FrmScegli->FAnswer == TFrmScegli::kYes;
}

void TForm1::Esci1Click() {
    close();
}

bool TForm1::SessionMayEnd(bool mayAsk) {
    return !mayAsk || FormCloseQuery();
}

namespace {

// True while the windows exist and the event loop runs.
bool gRunning = false;

// Qt's X11 platform ends the process with exit(1), from inside the event
// loop, when the X server goes away (a session ended without closing the
// program first). The windows are never destroyed on that road, so the
// settings are saved here, on the way out.
void SaveOnSuddenExit() {
    if (!gRunning || !Form1 || !qApp || QThread::currentThread() != qApp->thread())
        return;
    gRunning = false;
    Form1->SaveAtSuddenEnd();
}

}  // namespace

void TForm1::SaveAtSuddenEnd() {
    // Nobody can answer a box: the display is gone.
    boxes().unattended();
    SaveWindowsSettings();
}

void RunWindows(TOutside outside, TerminationSignals* termination) {
    static const bool exitHook = std::atexit(SaveOnSuddenExit) == 0;
    (void)exitHook;
    bool ending = false;
    MessageBoxes* boxes = outside.boxes;
    QMetaObject::Connection onSignal;
    if (termination) {
        onSignal = QObject::connect(termination, &TerminationSignals::received, [&ending, boxes] {
            ending = true;
            // Nobody will answer: the session is going away. Every event loop
            // ends, the boxes' and the exit question's among them.
            boxes->unattended();
            QCoreApplication::exit(0);
        });
    }
    CreateWindows(std::move(outside), [&ending] {
        // A signal taken while a box of the start-up was up ends it here.
        if (ending)
            return;
        Form1->show();
        // The window manager is asked to map it now, not when the event loop
        // first runs: it puts the window on screen while the other windows
        // are made. Only the requests go out; no event is handled before
        // every window exists.
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr)
            xcb_flush(connection);
    });
    QObject::connect(
        Form1, &TForm1::Closed, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    gRunning = true;
    if (!ending)
        QApplication::exec();
    gRunning = false;
    DestroyWindows();
    QObject::disconnect(onSignal);
}
