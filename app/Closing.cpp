// Every way the program ends: the exit question for each close request (the
// close box, the tray menu's "Esci", the session asking to end), and the
// ending on a termination signal, which asks nothing.
#include "Closing.h"

#include <QApplication>

#include "MessageBoxes.h"
#include "TerminationSignals.h"
#include "Unit4.h"
#include "Windows.h"

bool TForm1::FormCloseQuery() {
    // One question at a time: a second request while it is up (from the tray
    // menu, or the session) is not a second question.
    if (FAsking || !FrmScegli)
        return false;
    FAsking = true;
    FrmScegli->ShowModal();
    FAsking = false;
    return FrmScegli->FAnswer == 1;
}

void TForm1::Esci1Click() {
    close();
}

bool TForm1::SessionMayEnd(bool mayAsk) {
    return !mayAsk || FormCloseQuery();
}

void RunWindows(TOutside outside, TerminationSignals* termination) {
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
    CreateWindows(std::move(outside));
    QObject::connect(
        Form1, &TForm1::Closed, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    // A signal taken while a box of the start-up was up ends it here.
    if (!ending)
        Form1->show();
    if (!ending)
        QApplication::exec();
    DestroyWindows();
    QObject::disconnect(onSignal);
}
