// SPDX-License-Identifier: GPL-3.0-or-later
// The thirteen settings: what each stored text loads, what a failing load
// leaves undone, and what the save at the end writes back.
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include "Forms.h"
#include "RegIniFile.h"
#include "SettingsFile.h"
#include "SpVoice.h"

// Drives the program through a settings file and back: a test puts registry text in the file (or
// leaves it missing), starts the forms, checks what they took over, stops them and reads the file
// again. A Forms object supplies the surroundings: the file's path, the scripted engine, the
// clipboard and the recorded message boxes. The running windows are reached through the globals
// Form1 and Form5, so one Forms must be stopped before another is started. The file has to be
// written before the start that should read it, and widgets can be checked only before the stop
// that deletes them. The data-driven tests pair a bad or odd stored text with the text that the
// save must write for it.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // No file is written first, so every value checked here is a default. The voice shows that the
    // save does not merely echo what was loaded: index 0 is loaded, but with no voice listed -1 is
    // written.
    void firstRunUsesTheDefaultsAndSavesThemAtExit() {
        Forms app;
        app.start();
        TForm1& f = *Form1;
        // QPoint takes x first: the 400 is the default of slPosBarra and the 300 that of
        // stPosBarra. The text window keeps the same pairing, with slPos as left and stPos as top.
        QCOMPARE(f.pos(), QPoint(400, 300));
        QCOMPARE(f.OuterHeight(), 80);
        QCOMPARE(ModeToSave(f), 0);
        // The hint names the mode a click leads to, not the current one: the reduced bar offers
        // "Modalità espansa", and the expanded window offers "Modalità ridotta".
        QCOMPARE(Child(&f, "ToolButton10")->toolTip(), QStringLiteral("Modalità espansa"));
        QCOMPARE(Form5->Settings().top, 300);
        QCOMPARE(Form5->Settings().left, 400);
        QCOMPARE(Form5->Settings().height, 400);
        QCOMPARE(Form5->Settings().width, 400);
        QCOMPARE(Form5->Settings().fontSize, 12);
        QCOMPARE(Form5->Settings().style, 0);
        QCOMPARE(Form5->Settings().closeDelay, 2);
        // The delay is stored in seconds and the timer runs in milliseconds, so the default of 2
        // gives 2000.
        QCOMPARE(Form5->CloseInterval(), 2000u);
        QVERIFY(Child(&f, "ToolButton14")->isChecked());
        QVERIFY(Form5->Settings().traceParagraph);
        QCOMPARE(f.LoadedSettings().voiceIndex, 0);
        QVERIFY(app.boxes.errors.isEmpty());
        // This has to come before the stop, because the save at the end does create the file.
        QVERIFY2(!QFile::exists(app.settingsFile()), "reading creates nothing");

        app.stop();
        const QString file = app.settingsFile();
        const QList<std::pair<const char*, const char*>> expected = {
            {"tracciaParagrafo", "on"},
            {"stPosBarra", "300"},
            {"slPosBarra", "400"},
            {"sStatoVoxa", "barra"},
            {"stPos", "300"},
            {"slPos", "400"},
            {"shW", "400"},
            {"swW", "400"},
            {"sdimFont", "12"},
            {"sFinestraTestoOn", "on"},
            {"sRitardoFinestra", "2"},
            {"sstileFinestra", "0"},
            {"stIdxVoce", "-1"}};  // no voice listed
        for (const auto& [name, value] : expected)
            QCOMPARE(Saved(file, name), QString::fromLatin1(value));
    }

    // A stored text, what it loads, and what the save writes back for it.
    void storedValues_data() {
        // A row gives the lines placed in the settings section, the one value to look up after the
        // run, and the text expected for it. Values not named in the lines load their defaults.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("savedBack");
        QTest::newRow("icona is kept") << QStringList{R"("sStatoVoxa"="icona")"} << "sStatoVoxa"
                                       << "icona";
        QTest::newRow("dialogo") << QStringList{R"("sStatoVoxa"="dialogo")"} << "sStatoVoxa"
                                 << "dialogo";
        // Mode names are matched with their letter case. An unmatched name raises no error and
        // leaves the window in the reduced bar, so "barra" replaces the stored text.
        QTest::newRow("Dialogo selects nothing")
            << QStringList{R"("sStatoVoxa"="Dialogo")"} << "sStatoVoxa"
            << "barra";
        // Only the exact text "on" switches a flag on. "ON" here and "1" in the next row load as
        // off, even though a flag that is missing altogether defaults to on.
        QTest::newRow("flag ON") << QStringList{R"("sFinestraTestoOn"="ON")"} << "sFinestraTestoOn"
                                 << "off";
        QTest::newRow("flag 1") << QStringList{R"("tracciaParagrafo"="1")"} << "tracciaParagrafo"
                                << "off";
        // Zero is a delay in its own right and is not replaced by the default of 2.
        QTest::newRow("delay 0") << QStringList{R"("sRitardoFinestra"="0")"} << "sRitardoFinestra"
                                 << "0";
        // The interval is a 32-bit unsigned count of milliseconds: 4294968 * 1000 = 4294968000,
        // less 4294967296 leaves 704. The text written back is whole seconds again, and 704 / 1000
        // is 0.
        QTest::newRow("delay wraps")
            << QStringList{R"("sRitardoFinestra"="4294968")"} << "sRitardoFinestra"
            << "0";  // 704 ms
        // A blank before the digits is accepted when the number is read. The save writes the
        // number and not the stored text, so the blank is gone afterwards.
        QTest::newRow("font blank") << QStringList{R"("sdimFont"=" 14")"} << "sdimFont"
                                    << "14";
        // Hexadecimal is accepted with the prefix 0x as well as with $ in the next row, and both
        // are saved in decimal: 0x10 becomes 16 and $0A becomes 10.
        QTest::newRow("font hex") << QStringList{R"("sdimFont"="0x10")"} << "sdimFont"
                                  << "16";
        QTest::newRow("font dollar") << QStringList{R"("sdimFont"="$0A")"} << "sdimFont"
                                     << "10";
        // The position is not moved onto the screen, neither when it is loaded nor when it is
        // saved.
        QTest::newRow("position off screen")
            << QStringList{R"("stPosBarra"="-5000")"} << "stPosBarra"
            << "-5000";
        // The stored line is none of the known settings, so stPos gets its default. That the line
        // itself survives is checked separately at the end of the test function.
        QTest::newRow("unknown values stay") << QStringList{R"("altro"=dword:00000007)"} << "stPos"
                                             << "300";
    }
    void storedValues() {
        QFETCH(QStringList, stored);
        QFETCH(QString, name);
        QFETCH(QString, savedBack);
        Forms app;
        QVERIFY(WriteFile(app.settingsFile(), Stored(stored)));
        app.start();
        // The list of errors is joined into the failure message, so a failing row shows which box
        // came up.
        QVERIFY2(app.boxes.errors.isEmpty(), qPrintable(app.boxes.errors.join('\n')));
        app.stop();
        QCOMPARE(Saved(app.settingsFile(), qPrintable(name)), savedBack);
        // Only the row with the unknown value gets here. The raw bytes are searched because the
        // dword must keep its type and its digits, which a comparison of loaded texts would not
        // show.
        if (stored[0].startsWith(R"("altro")")) {
            QFile f(app.settingsFile());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll().contains(R"("altro"=dword:00000007)"));
        }
    }

    void modesAndFlagsAsLoaded() {
        Forms app;
        QVERIFY(WriteFile(app.settingsFile(),
                          Stored({R"("sStatoVoxa"="icona")", R"("sFinestraTestoOn"="On")",
                                  R"("sRitardoFinestra"="0")", R"("stIdxVoce"="-1")"})));
        app.start();
        // The numbers for the mode are 0 for "barra", 1 for "dialogo" and 2 for "icona".
        QCOMPARE(ModeToSave(*Form1), 2);
        QCOMPARE(Form1->OuterHeight(), 290);  // icon mode applies no height
        QVERIFY(!Child(Form1, "ToolButton14")->isChecked());
        QCOMPARE(Form5->CloseInterval(), 0u);
        Form5->show();
        Form5->StartCloseCountdown();
        QVERIFY2(!Form5->CloseCountdownRunning(), "an interval of 0 never fires");
        // A stored -1 is a valid number meaning that no voice was chosen. It is loaded as it is
        // and not turned into the default of 0.
        QCOMPARE(Form1->LoadedSettings().voiceIndex, -1);

        // The second Forms has a settings file of its own, so the save made by the first one does
        // not touch it. The first is stopped before the second starts because both use the same
        // Form1 and Form5.
        Forms expanded;
        QVERIFY(WriteFile(expanded.settingsFile(), Stored({R"("sStatoVoxa"="dialogo")"})));
        app.stop();
        expanded.start();
        QCOMPARE(Form1->OuterHeight(), 290);
        QCOMPARE(Child(Form1, "ToolButton10")->toolTip(), QStringLiteral("Modalità ridotta"));
        QCOMPARE(ModeToSave(*Form1), 1);
    }

    // Every stored value in turn is one that does not load: a text that is no
    // number, or a value of another type. The box says so as the failing
    // load always did, then the run goes on: that value takes its default,
    // every other value is loaded, the voices are listed and the clipboard is
    // read, and the save writes the good values back as they were.
    void aBadValueTakesItsDefaultAndSpoilsNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");  // the bad value's line
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("savedBack");  // its default
        // For the settings read as integers. "12pt" begins with digits but is refused as a whole,
        // not cut down to 12. The expected box is written as its title, a bar and its text.
        auto notANumber = [](const char* name, const char* def) {
            QTest::newRow(name) << name << QStringLiteral(R"("%1"="12pt")").arg(name)
                                << "Voxanello|'12pt' is not a valid integer value" << def;
        };
        // For the settings read as text, where no wording could fail to load. A dword in place of
        // a string makes the read itself fail, and the message names the value.
        auto anotherType = [](const char* name, const char* def) {
            QTest::newRow(name) << name << QStringLiteral(R"("%1"=dword:00000001)").arg(name)
                                << QStringLiteral("Voxanello|Invalid data type for '%1'").arg(name)
                                << def;
        };
        anotherType("tracciaParagrafo", "on");
        notANumber("stPosBarra", "300");
        notANumber("slPosBarra", "400");
        anotherType("sStatoVoxa", "barra");
        notANumber("stPos", "300");
        notANumber("slPos", "400");
        notANumber("shW", "400");
        notANumber("swW", "400");
        notANumber("sdimFont", "12");
        anotherType("sFinestraTestoOn", "on");
        notANumber("sRitardoFinestra", "2");
        notANumber("sstileFinestra", "0");
        // The expected default is 0 here, unlike the -1 of a first run, because this test lists
        // two voices and so index 0 can really be chosen.
        notANumber("stIdxVoce", "0");
    }
    void aBadValueTakesItsDefaultAndSpoilsNothing() {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QFETCH(QString, box);
        QFETCH(QString, savedBack);
        // Every value other than its default, so each one loaded shows.
        const QList<std::pair<QString, QString>> good = {{"tracciaParagrafo", "off"},
                                                         {"stPosBarra", "61"},
                                                         {"slPosBarra", "51"},
                                                         {"sStatoVoxa", "dialogo"},
                                                         {"stPos", "22"},
                                                         {"slPos", "11"},
                                                         {"shW", "222"},
                                                         {"swW", "333"},
                                                         {"sdimFont", "21"},
                                                         {"sFinestraTestoOn", "off"},
                                                         {"sRitardoFinestra", "3"},
                                                         {"sstileFinestra", "1"},
                                                         {"stIdxVoce", "1"}};
        // Builds a section of all thirteen values in which the row's own value is swapped for its
        // bad line. The twelve others stay good, so a load that gave up halfway would show in
        // them.
        QStringList lines;
        for (const auto& [n, v] : good)
            lines << (n == name ? stored : QStringLiteral(R"("%1"="%2")").arg(n, v));
        Forms app;
        // The voices must be in place before the start that lists them. Two are needed so that the
        // stored index 1 exists and differs from the default of 0.
        app.engine->voiceList = {VoiceInfo{"Italian", "it", {}}, VoiceInfo{"English", "en", {}}};
        QVERIFY(WriteFile(app.settingsFile(), Stored(lines)));
        app.start();
        // The whole list is compared: the bad value brings up exactly one box, and no other value
        // adds one.
        QCOMPARE(app.boxes.errors, QStringList{box});

        TForm1& f = *Form1;
        // The value expected after the load: the default for the row's bad name, the stored text
        // for any other. The checks of the widgets and of the saved file both go through it.
        auto loaded = [&](const QString& n, const QString& v) { return n == name ? savedBack : v; };
        auto number = [&](const char* n) {
            for (const auto& [key, v] : good)
                if (key == QLatin1String(n))
                    return loaded(key, v).toInt();
            // Reached only when a name is not in the list. The number equals no stored value or
            // default, so a mistyped name makes the comparison fail instead of passing by chance.
            return -12345;
        };
        QCOMPARE(Form5->Settings().traceParagraph, loaded("tracciaParagrafo", "off") == "on");
        QCOMPARE(f.pos(), QPoint(number("slPosBarra"), number("stPosBarra")));
        QCOMPARE(ModeToSave(f), loaded("sStatoVoxa", "dialogo") == "dialogo" ? 1 : 0);
        QCOMPARE(Form5->Settings().top, number("stPos"));
        QCOMPARE(Form5->Settings().left, number("slPos"));
        QCOMPARE(Form5->Settings().height, number("shW"));
        QCOMPARE(Form5->Settings().width, number("swW"));
        QCOMPARE(Form5->Settings().fontSize, number("sdimFont"));
        QCOMPARE(Child(&f, "ToolButton14")->isChecked(), loaded("sFinestraTestoOn", "off") == "on");
        QCOMPARE(Form5->Settings().closeDelay, number("sRitardoFinestra"));
        // The timer must follow the loaded delay: 3 gives 3000, and the row with the bad delay
        // falls back to 2 and gives 2000.
        QCOMPARE(Form5->CloseInterval(), 1000u * number("sRitardoFinestra"));
        QCOMPARE(Form5->Settings().style, number("sstileFinestra"));
        QCOMPARE(Form5->Style(), number("sstileFinestra"));
        // The voices are listed and the stored one chosen.
        QCOMPARE(Child<QComboBox>(&f, "ComboBox1")->count(), 2);
        QCOMPARE(Child<QComboBox>(&f, "ComboBox1")->currentIndex(), number("stIdxVoce"));
        // The clipboard is read.
        app.clipboard.copyText("uno");
        // The copy is spoken only if the start went on past the bad value to attach the engine and
        // listen to the clipboard.
        QCOMPARE(app.engine->spoken, QStringList{"uno"});

        app.stop();
        for (const auto& [n, v] : good)
            QCOMPARE(Saved(app.settingsFile(), qPrintable(n)), loaded(n, v));
    }

    // The store read at start is kept for the save at the end, but only
    // while the file is as it was read: what was written into it meanwhile is
    // read again and kept.
    void aFileChangedWhileRunningIsReadAgainAtTheEnd() {
        Forms app;
        QVERIFY(WriteFile(app.settingsFile(), Stored({R"("sdimFont"="20")"})));
        app.start();
        // Written behind the running program's back: one more value in its own section, and a
        // whole key that belongs to something else. Saving from the store read at start would lose
        // both.
        QVERIFY(WriteFile(app.settingsFile(),
                          Stored({R"("sdimFont"="20")", R"("altro"="scritto dopo")"}) +
                              "\r\n[HKEY_CURRENT_USER\\Software\\Altro]\r\n\"x\"=\"y\"\r\n"));
        app.stop();
        QCOMPARE(Saved(app.settingsFile(), "altro"), QStringLiteral("scritto dopo"));
        // Opened at "Software", the store takes "Altro" as the key below it, which is the one
        // appended above.
        QCOMPARE(TRegIniFile("Software", app.settingsFile()).ReadString("Altro", "x", {}),
                 QStringLiteral("y"));
        QCOMPARE(Saved(app.settingsFile(), "sdimFont"), QStringLiteral("20"));
    }

    void theLanguageSwitchKeepsASectionOfItsOwn() {
        Forms app;
        QVERIFY(WriteFile(app.settingsFile(), Stored({R"("sdimFont"="14")"})));
        app.start();
        // On by default, one item in the tray menu and the window's context menu.
        QVERIFY(Form1->LinguaAutomatica1->isChecked());
        // The same action object sits in both menus, so there is one checked state and the two
        // cannot disagree.
        QVERIFY(Form1->PopupMenu1->actions().contains(Form1->LinguaAutomatica1));
        QVERIFY(Form1->actions().contains(Form1->LinguaAutomatica1));
        QCOMPARE(Form1->contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(Form1->SpVoice1->readingOptions().autoLanguage);
        // The pronunciations lie beside the settings file.
        QCOMPARE(Form1->SpVoice1->readingOptions().pronunciationFile,
                 QFileInfo(app.settingsFile()).absolutePath() + "/pronuncia.txt");
        // Triggering the action flips its check mark, and the reading options must follow at once,
        // without a restart.
        Form1->LinguaAutomatica1->trigger();
        QVERIFY(!Form1->SpVoice1->readingOptions().autoLanguage);
        app.stop();

        // The fallback "<missing>" can be neither "on" nor "off", so a value that was never
        // written is told apart from one saved as off.
        QCOMPARE(TRegIniFile("Software", app.settingsFile())
                     .ReadString("VoxaLettura", "sLinguaAutomatica", "<missing>"),
                 QStringLiteral("off"));
        // The thirteen values' section holds them and nothing else.
        QFile f(app.settingsFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The closing bracket is part of the search. Without it the text would also match the
        // section VoxaLettura, whose name begins the same way.
        const qsizetype from = text.indexOf("[HKEY_CURRENT_USER\\Software\\Voxa]");
        QVERIFY(from >= 0);
        // The section runs to the next opening bracket. When it is the last one, indexOf gives -1,
        // and mid with a length of -1 then takes everything to the end.
        const qsizetype to = text.indexOf('[', from + 1);
        const QStringList lines = text.mid(from, to < 0 ? -1 : to - from)
                                      .split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
        // One line for the section's header and one for each setting name. Blank lines were
        // dropped by the split.
        QCOMPARE(lines.size(), 1 + kSettingNames.size());
        QVERIFY(!text.mid(from, to < 0 ? -1 : to - from).contains("sLinguaAutomatica"));
        QCOMPARE(Saved(app.settingsFile(), "sdimFont"), QStringLiteral("14"));

        // The next run starts with it off, and the engine is told so.
        app.start();
        QVERIFY(!Form1->LinguaAutomatica1->isChecked());
        QVERIFY(!Form1->SpVoice1->readingOptions().autoLanguage);
    }

    void anUnreadableFileIsReportedAndKept() {
        Forms app;
        const QByteArray broken =
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Voxa]\r\n"
            "\"sdimFont\"=\"14\r\n";
        QVERIFY(WriteFile(app.settingsFile(), broken));
        app.start();
        QCOMPARE(app.boxes.errors.size(), 1);
        QVERIFY(app.boxes.errors[0].contains(app.settingsFile()));
        QVERIFY(app.boxes.errors[0].contains("line 4"));
        QCOMPARE(Form5->Settings().fontSize, 12);  // the default
        app.stop();
        // The text that could not be read must still be there byte for byte under the added
        // suffix, since the save puts a new file with the defaults at the usual path.
        QFile kept(app.settingsFile() + ".bad");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), broken);
        QCOMPARE(Saved(app.settingsFile(), "sdimFont"), QStringLiteral("12"));
    }

    void shutdownSavesWhatTheTextWindowHandsBack() {
        Forms app;
        app.start();
        RemakeTextWindow(app.boxes, [](TTextWindowSettings& s) { s.fontSize = 21; });
        // The four numbers all differ, so a mix-up of left with top or of width with height shows
        // in the saved values: 11 is slPos, 22 stPos, 333 swW and 222 shW.
        Form5->move(11, 22);
        Form5->resize(333, 222);
        Form5->ApplyStyle(1);
        Form1->move(50, 60);
        Child(Form1, "ToolButton14")->setChecked(false);
        app.stop();
        const QString file = app.settingsFile();
        QCOMPARE(Saved(file, "slPos"), QStringLiteral("11"));
        QCOMPARE(Saved(file, "stPos"), QStringLiteral("22"));
        QCOMPARE(Saved(file, "swW"), QStringLiteral("333"));
        QCOMPARE(Saved(file, "shW"), QStringLiteral("222"));
        QCOMPARE(Saved(file, "sdimFont"), QStringLiteral("21"));
        QCOMPARE(Saved(file, "sstileFinestra"), QStringLiteral("1"));
        QCOMPARE(Saved(file, "slPosBarra"), QStringLiteral("50"));
        QCOMPARE(Saved(file, "stPosBarra"), QStringLiteral("60"));
        QCOMPARE(Saved(file, "sFinestraTestoOn"), QStringLiteral("off"));

        // And the next run starts from them.
        app.start();
        QCOMPARE(Form1->pos(), QPoint(50, 60));
        QCOMPARE(Form5->pos(), QPoint(11, 22));
        QCOMPARE(Form5->size(), QSize(333, 222));
        QCOMPARE(Form5->Style(), 1);
        QVERIFY(!Child(Form1, "ToolButton14")->isChecked());
    }

    void aFailingSaveIsReportedAndTheWindowsStillGo() {
        Forms app;
        // The settings folder would have to be made inside a plain file.
        QVERIFY(WriteFile(app.dir.filePath("cfg"), "not a folder"));
        // The factory refers to the engine inside app, so it must not be called after app is gone.
        SpeechBackendFactory factory = [&] { return app.engine; };
        // The windows are built by hand because start() gives no way here to pass another settings
        // path. Form1 comes first: it loads the settings, and Form5 is constructed from the text
        // part of them.
        Form1 = new TForm1(
            TOutside{factory, &app.clipboard, &app.boxes, app.dir.filePath("cfg/registry.reg")});
        Form5 = new TForm5(app.boxes, Form1->LoadedSettings().text);
        // A QPointer turns null when its object is deleted. Together with the check of the globals
        // this proves that the windows were destroyed and not just forgotten.
        QPointer<TForm1> main = Form1;
        QPointer<TForm5> text = Form5;
        app.stop();
        // A single entry also shows that loading from a path that does not exist raised no box;
        // only the save did.
        QCOMPARE(app.boxes.errors, QStringList{"Voxanello|Failed to create key Voxa"});
        // The failure is reported and the shutdown goes on to its end.
        QVERIFY(main.isNull());
        QVERIFY(text.isNull());
        QVERIFY(!Form1 && !Form5);
    }
};

// The generated main creates a QApplication, which the widgets need. The moc file is included
// below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
