// SPDX-License-Identifier: GPL-3.0-or-later
// The three presentation modes of the main window, the icon in the
// notification area and the way back from it, and the information window.
#include <QAction>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QtTest>

#include "Forms.h"
#include "SettingsFile.h"
#include "SpVoice.h"
#include "Unit2.h"
#include "Unit4.h"

namespace {

// One answer for the three controls, which must be switched together. A mixed state stops the run
// with qFatal, since QVERIFY cannot be used in a function that returns a value.
bool VoiceControlsEnabled(TForm1& f) {
    const bool combo = Child<QComboBox>(&f, "ComboBox1")->isEnabled();
    if (Child<QSlider>(&f, "TrackBar1")->isEnabled() != combo ||
        Child<QSlider>(&f, "TrackBar2")->isEnabled() != combo)
        qFatal("the three voice controls disagree");
    return combo;
}

}  // namespace

// Each test builds its own Forms and, where it needs a starting mode, writes the settings file
// before app.start() reads it. ToolButton10 toggles between reduced and expanded, ToolButton11
// goes to the notification area.
class TestModes : public QObject {
    Q_OBJECT
private slots:
    // Keeps the account's own configuration out of every row: the folder named here does not
    // exist.
    void init() { qputenv("XDG_CONFIG_HOME", "/nonexistent-voxa-config"); }

    // The stored mode, then clicks on the tool bar, and what each leaves.
    void modeTable_data() {
        QTest::addColumn<QString>("stored");  // empty: none stored
        QTest::addColumn<QString>("clicks");  // r: ToolButton10, i: icon and back by double click
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("hint");
        // What ModeToSave gives: 0 reduced (barra), 1 expanded (dialogo), 2 icon (icona). It can
        // differ from what is seen: a stored "icona" opens at full height and still gives 2.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("saved");
        QTest::newRow("first start: reduced")
            << ""
            << "" << 80 << "Modalità espansa" << 0 << true << "barra";
        QTest::newRow("barra") << "barra"
                               << "" << 80 << "Modalità espansa" << 0 << true << "barra";
        QTest::newRow("dialogo") << "dialogo"
                                 << "" << 290 << "Modalità ridotta" << 1 << true << "dialogo";
        QTest::newRow("icona: shown, expanded, no icon, stays stored")
            << "icona"
            << "" << 290 << "Modalità ridotta" << 2 << true << "icona";
        // The comparison is exact, so "Dialogo" matches no mode: the window keeps its full height
        // of 290 while the mode stays 0, and the exit saves "barra".
        QTest::newRow("other letter case selects nothing")
            << "Dialogo"
            << "" << 290 << "Modalità ridotta" << 0 << true << "barra";
        QTest::newRow("reduced, toggled: expanded")
            << "barra"
            << "r" << 290 << "Modalità ridotta" << 1 << true << "dialogo";
        // Going to reduced by the button turns the voice controls off, while starting reduced
        // leaves them on. That is why this row and the "barra" row differ only in `enabled`.
        QTest::newRow("expanded, toggled: reduced, controls off")
            << "dialogo"
            << "r" << 80 << "Modalità espansa" << 0 << false << "barra";
        // The toggle looks at the height and not at the mode: the window is 290 high, so it
        // shrinks to 80 and mode 2 becomes 0.
        QTest::newRow("icona toggles by its height: reduced")
            << "icona"
            << "r" << 80 << "Modalità espansa" << 0 << false << "barra";
        QTest::newRow("toggled twice") << "barra"
                                       << "rr" << 80 << "Modalità espansa" << 0 << false << "barra";
        QTest::newRow("tray and back from reduced: reduced, controls on")
            << "barra"
            << "i" << 80 << "Modalità espansa" << 0 << true << "barra";
        QTest::newRow("tray and back from expanded: expanded")
            << "dialogo"
            << "i" << 290 << "Modalità ridotta" << 1 << true << "dialogo";
        // Traced: "dialogo" opens at 290; r shrinks it to 80, mode 0, controls off; i hides it and
        // brings it back at 80, and the return turns the controls on again. So the row ends with
        // 80, 0, true and "barra".
        QTest::newRow("reduced by toggle, tray and back: the mode in use is saved")
            << "dialogo"
            << "ri" << 80 << "Modalità espansa" << 0 << true << "barra";
        QTest::newRow("back from the tray, then expanded")
            << "barra"
            << "ir" << 290 << "Modalità ridotta" << 1 << true << "dialogo";
    }
    void modeTable() {
        QFETCH(QString, stored);
        QFETCH(QString, clicks);
        QFETCH(int, height);
        QFETCH(QString, hint);
        QFETCH(int, mode);
        QFETCH(bool, enabled);
        QFETCH(QString, saved);
        Forms app;
        // The stored position: stPosBarra is the top and slPosBarra the left, which is why the
        // window is expected at QPoint(140, 120) after all the clicks.
        QStringList values{R"("stPosBarra"="120")", R"("slPosBarra"="140")"};
        if (!stored.isEmpty())
            values << QStringLiteral(R"("sStatoVoxa"="%1")").arg(stored);
        QVERIFY(WriteFile(app.settingsFile(), Stored(values)));
        app.start();
        TForm1& f = *Form1;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QVERIFY(VoiceControlsEnabled(f));  // every start: enabled
        for (QChar c : clicks) {
            if (c == 'r') {
                Child(&f, "ToolButton10")->trigger();
            } else {
                Child(&f, "ToolButton11")->trigger();
                QVERIFY(!f.isVisible());
                QVERIFY(f.TrayIcon1->isVisible());
                // The signal is emitted by hand in place of a real double click on the icon.
                emit f.TrayIcon1->activated(QSystemTrayIcon::DoubleClick);
                QVERIFY(f.isVisible());
                QVERIFY(!f.TrayIcon1->isVisible());
            }
        }
        QCOMPARE(f.OuterHeight(), height);
        QCOMPARE(Child(&f, "ToolButton10")->toolTip(), hint);
        QCOMPARE(ModeToSave(f), mode);
        QCOMPARE(VoiceControlsEnabled(f), enabled);
        // Out of sight in the reduced window, the voice controls take no
        // focus: the list's edit part would blink there unseen.
        const QList<QWidget*> voiceControls{
            Child<QComboBox>(&f, "ComboBox1"), Child<QComboBox>(&f, "ComboBox1")->lineEdit(),
            Child<QSlider>(&f, "TrackBar1"), Child<QSlider>(&f, "TrackBar2")};
        // The combo box's edit part is a widget with a focus policy of its own, so it is checked
        // apart from the box. The four may take the focus just when the window has its expanded
        // height.
        for (QWidget* w : voiceControls)
            QCOMPARE(w->focusPolicy() != Qt::NoFocus, height == TForm1::kExpandedHeight);
        // Activating the window gives the focus a chance to land somewhere; in the reduced window
        // that must not be inside Panel1.
        f.activateWindow();
        QVERIFY(!Child<QFrame>(&f, "Panel1")->isAncestorOf(QApplication::focusWidget()) ||
                height == TForm1::kExpandedHeight);
        QCOMPARE(f.pos(), QPoint(140, 120));  // a change of height keeps top and left
        QVERIFY(!f.TrayIcon1->isVisible());
        QVERIFY(app.boxes.errors.isEmpty());
        // The mode is written when the program stops, so the file is read only after this.
        app.stop();
        QCOMPARE(Saved(app.settingsFile(), "sStatoVoxa"), saved);
    }

    void iconModeHidesAndOnlyADoubleClickRestores() {
        Forms app;
        app.engine->voiceList = {VoiceInfo{"Italian", "it", {}}};
        app.start();
        TForm1& f = *Form1;
        f.show();
        Child(&f, "ToolButton11")->trigger();
        QVERIFY(!f.isVisible());
        QVERIFY(f.TrayIcon1->isVisible());
        QCOMPARE(ModeToSave(f), 2);
        // Entering icon mode turns the voice controls off; coming back is what turns them on.
        QVERIFY(!VoiceControlsEnabled(f));
        QCOMPARE(f.TrayIcon1->contextMenu(), f.PopupMenu1);
        // A single click, the right button, the middle one: still in the tray.
        for (auto reason :
             {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick})
            emit f.TrayIcon1->activated(reason);
        QVERIFY(!f.isVisible());
        QVERIFY(f.TrayIcon1->isVisible());
        // An exit now keeps the mode stored before.
        app.stop();
        // No settings file was written before the start, so there was no mode to keep: leaving
        // from the notification area must not add one, not even "icona".
        QCOMPARE(Saved(app.settingsFile(), "sStatoVoxa"), QStringLiteral("<missing>"));
    }

    void mostraRestoresAndReadsTheSlidersAgain() {
        Forms app;
        app.engine->voiceList = {VoiceInfo{"Italian", "it", {}}};
        QVERIFY(WriteFile(app.settingsFile(), Stored({R"("sStatoVoxa"="dialogo")"})));
        app.start();
        TForm1& f = *Form1;
        f.show();
        Child(&f, "ToolButton11")->trigger();
        // Volume and rate are changed on the voice itself while the window is hidden. The sliders
        // must take these values on the way back, or they would show the old ones.
        f.SpVoice1->put_Volume(30);
        f.SpVoice1->put_Rate(-2);
        Child(&f, "Mostra1")->trigger();
        QVERIFY(f.isVisible());
        QVERIFY(!f.TrayIcon1->isVisible());
        QCOMPARE(Child<QSlider>(&f, "TrackBar1")->value(), 30);
        QCOMPARE(Child<QSlider>(&f, "TrackBar2")->value(), -2);
        // The mode in use before the icon comes back too: "dialogo" was stored, so 1.
        QCOMPARE(ModeToSave(f), 1);
        QVERIFY(VoiceControlsEnabled(f));
    }

    // The desktop's notification area misbehaving: the program stays in view.
    void aRefusedIconBringsTheWindowBack_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("no notification area") << false;
        QTest::newRow("the area refuses the icon") << true;
    }
    void aRefusedIconBringsTheWindowBack() {
        QFETCH(bool, present);
        Forms app;
        app.tray.present = present;
        // Set in both rows, so that adding the icon fails either way; `present` only decides
        // whether there is an area to refuse it.
        app.tray.refuseAdd = true;
        QVERIFY(WriteFile(app.settingsFile(), Stored({R"("sStatoVoxa"="dialogo")"})));
        app.start();
        TForm1& f = *Form1;
        f.show();
        Child(&f, "ToolButton11")->trigger();
        QCOMPARE(app.boxes.errors,
                 QStringList{"Voxanello|Cannot Create System Shell Notification Icon"});
        // Hidden without an icon, the program would be out of reach, so a failed add must end with
        // the window in view and the mode as before.
        QVERIFY(f.isVisible());
        QVERIFY(!f.TrayIcon1->isVisible());
        QCOMPARE(ModeToSave(f), 1);
        QVERIFY(VoiceControlsEnabled(f));  // the disabling step was never reached
    }

    // The opposite failure: the icon goes in, and only its removal is refused. The refusal is
    // therefore switched on after the window has gone to the notification area.
    void anIconThatCannotBeRemoved() {
        Forms app;
        app.start();
        TForm1& f = *Form1;
        f.show();
        Child(&f, "ToolButton11")->trigger();
        app.tray.refuseRemove = true;
        emit f.TrayIcon1->activated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(app.boxes.errors,
                 QStringList{"Voxanello|Cannot Remove System Shell Notification Icon"});
        // The window is back and the mode is 0 again although the removal failed: the error stops
        // only what comes after it, which is turning the controls on.
        QVERIFY(f.isVisible());
        QVERIFY(!VoiceControlsEnabled(f));  // the enabling step was never reached
        QCOMPARE(ModeToSave(f), 0);
    }

    // Here nobody clicks: the area itself disappears while it holds the icon. The window must come
    // back as after a double click, with its controls on, and without an error box.
    void theAreaGoingAwayBringsTheWindowBack() {
        Forms app;
        app.start();
        TForm1& f = *Form1;
        f.show();
        Child(&f, "ToolButton11")->trigger();
        QVERIFY(!f.isVisible());
        app.tray.goAway();
        QVERIFY(f.isVisible());
        QVERIFY(!f.TrayIcon1->isVisible());
        QVERIFY(VoiceControlsEnabled(f));
        QCOMPARE(ModeToSave(f), 0);
        QVERIFY(app.boxes.errors.isEmpty());
        // Out of icon mode, the area's comings and goings change nothing.
        Child(&f, "ToolButton10")->trigger();
        // The button has just expanded the window from 80 to 290. A way back run by mistake would
        // show in the height or in the visibility.
        app.tray.goAway();
        QCOMPARE(f.OuterHeight(), 290);
        QVERIFY(f.isVisible());
    }

    // Every label of every window shows the whole of its text, whatever face
    // it is given: the label, the boxes around it or the window grow rather
    // than cut it. The text is measured as it is drawn, in the label's face.
    void everyLabelShowsItsWholeText_data() {
        QTest::addColumn<QString>("face");  // empty: the designed one, as the system gives it
        QTest::newRow("designed") << QString();
        for (const char* face : {"DejaVu Sans", "DejaVu Serif", "Liberation Serif",
                                 "DejaVu Sans Mono", "Liberation Mono"})
            QTest::newRow(face) << QString::fromLatin1(face);
    }
    void everyLabelShowsItsWholeText() {
        QFETCH(QString, face);
        Forms app;
        // Expanded: the main window shows its panel whole.
        QVERIFY(WriteFile(app.settingsFile(), Stored({R"("sStatoVoxa"="dialogo")"})));
        app.start();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        int labels = 0;
        for (QWidget* window : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(FrmScegli),
                                static_cast<QWidget*>(Form2), static_cast<QWidget*>(Form5)}) {
            QList<QLabel*> texts = window->findChildren<QLabel*>();
            // Labels without text, such as one that holds a picture, have nothing to measure and
            // would upset the count at the end.
            texts.removeIf([](const QLabel* l) { return l->text().isEmpty(); });
            if (!face.isEmpty()) {
                for (QLabel* label : texts) {
                    QFont font = label->font();
                    font.setFamilies({face});
                    label->setFont(font);
                    // QFontInfo gives the face really used. If the face is not installed the
                    // system puts another in its place, and the row would measure the wrong one;
                    // the check makes it fail instead.
                    QCOMPARE(QFontInfo(label->font()).family(), face);
                }
            }
            for (QLabel* label : texts) {
                ++labels;
                const QByteArray where = (window->windowTitle() + ": " + label->text()).toUtf8();
                // contentsRect() leaves out the frame but not the label's margin, so the margin is
                // taken off by hand to get the area where the text is drawn.
                const int m = label->margin();
                const QRect inside = label->contentsRect().marginsRemoved(QMargins(m, m, m, m));
                // The height offered, 1 << 20 (1048576) pixels, is no limit, so the result is the
                // height the text really needs at this width. A label that does not wrap gives its
                // full line width, which the first check below compares.
                const QRect needs =
                    QFontMetrics(label->font())
                        .boundingRect(QRect(inside.topLeft(), QSize(inside.width(), 1 << 20)),
                                      (label->wordWrap() ? Qt::TextWordWrap : 0) | Qt::AlignLeft |
                                          Qt::AlignTop,
                                      label->text());
                QVERIFY2(needs.width() <= inside.width(), where.constData());
                QVERIFY2(needs.height() <= inside.height(), where.constData());
                // Within each box around it, up to the window, and under no
                // other widget.
                for (QWidget* w = label; !w->isWindow(); w = w->parentWidget()) {
                    // Each step compares a widget with its own parent, in the parent's
                    // coordinates, and then moves up. A label that fits its panel still fails if
                    // the panel sticks out of the window.
                    const QRect box = w->parentWidget()->rect();
                    const QRect at = w->geometry();
                    QVERIFY2(box.contains(at),
                             qPrintable(QStringLiteral("%1: %2 %3,%4 %5x%6 outside %7x%8")
                                            .arg(QString::fromUtf8(where), w->objectName())
                                            .arg(at.x())
                                            .arg(at.y())
                                            .arg(at.width())
                                            .arg(at.height())
                                            .arg(box.width())
                                            .arg(box.height())));
                }
                // Siblings only, since their geometries share one coordinate system. isHidden()
                // and not !isVisible(): only the main window has been shown, so in the other
                // windows no child is visible and every overlap would be skipped.
                for (QWidget* other :
                     label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    if (other != label && !other->isHidden())
                        QVERIFY2(!other->geometry().intersects(label->geometry()),
                                 where.constData());
            }
        }
        // Guards the loops above: if a search found no labels, they would check nothing and still
        // pass.
        QCOMPARE(labels, 4);  // "Voci disponibili", "Volume", "Velocità di lettura", the question
    }

    // The information window exists from the start, hidden and without a parent, which lets it
    // appear while the main window is in the notification area.
    void informationWindow() {
        Forms app;
        app.start();
        TForm2& info = *Form2;
        QCOMPARE(info.windowTitle(), QStringLiteral("Info"));
        QVERIFY(info.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(info.parentWidget() == nullptr);
        QCOMPARE(info.size(), QSize(219, 156));
        QCOMPARE(info.Panel1->geometry(), QRect(4, 5, 210, 145));
        // The picture's label leaves one pixel of the panel free on each side: 210 - 2 = 208 and
        // 145 - 2 = 143.
        QCOMPARE(info.Image1->geometry(), QRect(1, 1, 208, 143));
        QVERIFY(!info.isVisible());

        // From the tray menu while the main window is hidden, centred.
        Child(Form1, "ToolButton11")->trigger();
        Child(Form1, "Info1")->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&info));
        const QPixmap picture = info.Image1->pixmap();
        QCOMPARE(picture.size(), QSize(210, 145));
        // Drawn: not one flat colour.
        const QImage image = picture.toImage();
        // Two pairs of points are compared and one difference is enough, as a single pair might
        // happen to share a colour in a picture that is properly drawn.
        QVERIFY(image.pixel(5, 5) != image.pixel(100, 40) ||
                image.pixel(5, 5) != image.pixel(30, 125));
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // The distance is the horizontal and vertical offsets added together. Up to 4 pixels are
        // allowed, because centring in whole pixels rounds; on failure the message gives both
        // centres.
        QVERIFY2((info.geometry().center() - centre).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2 / %3,%4")
                                .arg(info.geometry().center().x())
                                .arg(info.geometry().center().y())
                                .arg(centre.x())
                                .arg(centre.y())));
        // A second "Info" brings the same window forward, where it is.
        info.move(10, 10);
        Child(Form1, "ToolButton8")->trigger();
        // The window was moved to 10,10 while open, so a second request that centred it again
        // would be seen here.
        QCOMPARE(info.pos(), QPoint(10, 10));
        QVERIFY(info.isVisible());
        const QWidgetList windows = QApplication::topLevelWidgets();
        // topLevelWidgets() lists hidden windows too, so a count of 1 shows that no second TForm2
        // was made, not even one out of sight.
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](QWidget* w) { return qobject_cast<TForm2*>(w) != nullptr; }),
                 1);
        // A click on the picture hides it.
        QTest::mouseClick(info.Image1, Qt::LeftButton);
        QVERIFY(!info.isVisible());
        QVERIFY(app.boxes.errors.isEmpty());
    }
};

// Makes the QApplication and runs the slots; the moc output follows because the Q_OBJECT class is
// in this .cpp.
QTEST_MAIN(TestModes)
#include "tst_modes.moc"
