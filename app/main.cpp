// The program's entry: one copy per user, four windows created in order and
// destroyed last-first, so the text window hands its geometry back before the
// main window saves the settings.
#include <QApplication>
#include <exception>

#include "Factory.h"
#include "Guard.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit4.h"
#include "Unit5.h"
#include "X11ClipboardSource.h"

int main(int argc, char* argv[]) {
    // Held for the life of the process; the system lets go of it on any exit.
    const SingleInstance instance(QStringLiteral("OneOnlyDemo"));
    if (!instance.acquired())
        return 1;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("voxanello"));
    QApplication::setApplicationDisplayName(kAppTitle);
    // The text window may be up while the main window sits in the tray; only
    // the main window's close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    QtMessageBoxes boxes;
    try {
        // The session ending (or a kill) ends the program as an answered close
        // would, without a question, so nothing the user set is lost.
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::received, &app, &QApplication::quit);
        X11ClipboardSource clipboard;

        Form1 = new TForm1(TOutside{EspeakPulseFactory(), &clipboard, &boxes, {}});
        FrmScegli = new TFrmScegli;
        Form2 = new TForm2;
        Form5 = new TForm5(Form1);
        Form1->show();
        QApplication::exec();

        delete Form5;
        Form5 = nullptr;
        delete Form2;
        Form2 = nullptr;
        delete FrmScegli;
        FrmScegli = nullptr;
        delete Form1;
        Form1 = nullptr;
    } catch (...) {
        ShowException(boxes, std::current_exception());
    }
    return 0;
}
