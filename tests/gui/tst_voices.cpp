// SPDX-License-Identifier: GPL-3.0-or-later
// The voice list and the volume and rate sliders: filled from the engine at
// start-up, the stored voice chosen, every change handed to the engine.
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>

#include "Forms.h"
#include "SettingsFile.h"
#include "SpVoice.h"

using Answer = MessageBoxes::Answer;

namespace {

std::vector<VoiceInfo> Voices(std::initializer_list<const char*> names) {
    std::vector<VoiceInfo> v;
    for (const char* n : names)
        v.push_back(VoiceInfo{QString::fromLatin1(n), QStringLiteral("xx"), {}});
    return v;
}

QStringList Items(const QComboBox& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items << list.itemText(i);
    return items;
}

}  // namespace

class TestVoices : public QObject {
    Q_OBJECT
private slots:
    void init() { qputenv("XDG_CONFIG_HOME", "/nonexistent-voxa-config"); }

    // A stored position, the engine's voices, and what the start leaves.
    void fillingTheList_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("voices");
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("engineVoice");  // -1: none set
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("saved");
        QTest::newRow("three voices, the second stored")
            << QStringList{R"("stIdxVoce"="1")"} << 3 << QList<Answer>{} << 1 << 1 << 0 << "1";
        QTest::newRow("first run") << QStringList{} << 3 << QList<Answer>{} << 0 << 0 << 0 << "0";
        QTest::newRow("position equal to the count, Yes: the first voice")
            << QStringList{R"("stIdxVoce"="3")"} << 3 << QList<Answer>{Answer::Yes} << 0 << 0 << 1
            << "0";
        QTest::newRow("after a run without voices, Yes: the first voice")
            << QStringList{R"("stIdxVoce"="-1")"} << 2 << QList<Answer>{Answer::Yes} << 0 << 0 << 1
            << "0";
        QTest::newRow("position past the voices, No: nothing set, nothing selected")
            << QStringList{R"("stIdxVoce"="3")"} << 3 << QList<Answer>{Answer::No} << -1 << -1 << 1
            << "-1";
        QTest::newRow("position past the voices, Cancel: as No")
            << QStringList{R"("stIdxVoce"="7")"} << 3 << QList<Answer>{Answer::Cancel} << -1 << -1
            << 1 << "-1";
    }
    void fillingTheList() {
        QFETCH(QStringList, stored);
        QFETCH(int, voices);
        QFETCH(QList<Answer>, answers);
        QFETCH(int, selected);
        QFETCH(int, engineVoice);
        QFETCH(int, questions);
        QFETCH(QString, saved);
        Forms app;
        QVERIFY(WriteFile(app.settingsFile(), Stored(stored)));
        app.engine->voiceList = Voices({"Italian", "English", "German"});
        app.engine->voiceList.resize(size_t(voices));
        app.boxes.answers.assign(answers.begin(), answers.end());
        app.start();
        const QComboBox& list = *Child<QComboBox>(Form1, "ComboBox1");
        QStringList expected;
        for (int i = 0; i < voices; ++i)
            expected << app.engine->voiceList[size_t(i)].description();
        QCOMPARE(Items(list), expected);
        QCOMPARE(list.currentIndex(), selected);
        QCOMPARE(app.engine->voice, engineVoice);
        QCOMPARE(app.boxes.asked.size(), questions);
        if (questions > 0)
            QVERIFY(app.boxes.asked[0].startsWith("HRCHECK: |'voices->Item(position, &token)': "));
        QVERIFY2(app.boxes.errors.isEmpty(), qPrintable(app.boxes.errors.join('\n')));
        QVERIFY(app.boxes.messages.isEmpty());
        // The start went on: the clipboard is joined.
        app.clipboard.copyText("uno");
        QCOMPARE(app.engine->spoken, QStringList{"uno"});
        app.stop();
        QCOMPARE(Saved(app.settingsFile(), "stIdxVoce"), saved);
    }

    void noVoicesIsSaidOnceAndMinusOneIsStored() {
        Forms app;
        app.start();
        QCOMPARE(app.boxes.messages, QStringList{"Voxanello|Non ci sono TTS engines installati!"});
        QVERIFY(app.boxes.asked.isEmpty());
        QCOMPARE(Child<QComboBox>(Form1, "ComboBox1")->count(), 0);
        QCOMPARE(Child<QComboBox>(Form1, "ComboBox1")->currentIndex(), -1);
        QCOMPARE(app.engine->voice, -1);
        app.stop();
        QCOMPARE(Saved(app.settingsFile(), "stIdxVoce"), QStringLiteral("-1"));
    }

    void aChosenVoiceSurvivesARestart() {
        Forms app;
        app.engine->voiceList = Voices({"Italian", "English", "German"});
        app.start();
        QComboBox& list = *Child<QComboBox>(Form1, "ComboBox1");
        list.setCurrentIndex(2);
        emit list.activated(2);
        QCOMPARE(app.engine->voice, 2);
        app.stop();
        app.engine->voice = -1;
        app.start();
        QCOMPARE(Child<QComboBox>(Form1, "ComboBox1")->currentIndex(), 2);
        QCOMPARE(app.engine->voice, 2);
    }

    void ofTwoEqualDescriptionsTheFirstSpeaks() {
        Forms app;
        app.engine->voiceList = Voices({"Italian", "Twin", "Twin"});
        app.start();
        QComboBox& list = *Child<QComboBox>(Form1, "ComboBox1");
        QCOMPARE(Items(list), (QStringList{"Italian (xx)", "Twin (xx)", "Twin (xx)"}));
        list.setCurrentIndex(2);
        emit list.activated(2);
        QCOMPARE(app.engine->voice, 1);
        QCOMPARE(list.currentIndex(), 2);
        app.stop();
        QCOMPARE(Saved(app.settingsFile(), "stIdxVoce"), QStringLiteral("2"));
    }

    void typedTextIsNeverCompared() {
        Forms app;
        app.engine->voiceList = Voices({"Italian", "German"});
        app.start();
        QComboBox& list = *Child<QComboBox>(Form1, "ComboBox1");
        app.engine->calls.clear();
        // The item at the current index is what counts: typing the other
        // voice's name sets the voice already selected.
        QTest::keyClicks(list.lineEdit(), "German (xx)");
        QCOMPARE(app.engine->calls.filter("voice").last(), QStringLiteral("voice 0"));
        // With no item selected the compared text is empty: no voice matches.
        list.setCurrentIndex(-1);
        app.engine->calls.clear();
        QTest::keyClicks(list.lineEdit(), "x");
        QVERIFY(app.engine->calls.filter("voice").isEmpty());
        // Setting the index from the program is no change.
        list.setCurrentIndex(1);
        QVERIFY(app.engine->calls.filter("voice").isEmpty());
    }

    // Typed text and Enter, in the list itself or its edit part: no voice is
    // completed, picked or stored from what was typed.
    void enterAfterTypingSelectsNothing_data() {
        QTest::addColumn<bool>("inTheEditPart");
        QTest::addColumn<QString>("typed");  // a part of the second voice's name, or all of it
        QTest::newRow("the list, the whole name") << false << "whole";
        QTest::newRow("the list, its start") << false << "start";
        QTest::newRow("the edit part, the whole name") << true << "whole";
        QTest::newRow("the edit part, its start") << true << "start";
    }
    void enterAfterTypingSelectsNothing() {
        QFETCH(bool, inTheEditPart);
        QFETCH(QString, typed);
        Forms app;
        app.engine->voiceList = Voices({"German", "Italian"});
        app.start();
        Form1->show();
        QComboBox& list = *Child<QComboBox>(Form1, "ComboBox1");
        QCOMPARE(list.currentIndex(), 0);
        QVERIFY(list.completer() == nullptr);
        QWidget* target = inTheEditPart ? static_cast<QWidget*>(list.lineEdit()) : &list;
        list.lineEdit()->clear();
        app.engine->calls.clear();
        const QString name = list.itemText(1);
        QTest::keyClicks(target, typed == "whole" ? name : name.left(3));
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
        QCOMPARE(list.currentIndex(), 0);
        QVERIFY(!app.engine->calls.contains(QStringLiteral("voice 1")));
        app.stop();
        QCOMPARE(Saved(app.settingsFile(), "stIdxVoce"), QStringLiteral("0"));
    }

    void slidersHandEveryPositionToTheEngine() {
        Forms app;
        app.engine->voiceList = Voices({"Italian"});
        app.start();
        QSlider& volume = *Child<QSlider>(Form1, "TrackBar1");
        QSlider& rate = *Child<QSlider>(Form1, "TrackBar2");
        app.engine->calls.clear();
        for (int v = 38; v <= 40; ++v)
            volume.setValue(v);
        rate.setValue(-4);
        QCOMPARE(app.engine->calls,
                 (QStringList{"volume 38", "volume 39", "volume 40",
                              QStringLiteral("wpm %1").arg(WordsPerMinuteForRate(-4))}));
    }

    // The engine gets ready for the first text once the event loop runs,
    // not while the windows are made; and only an engine that is there.
    void theEngineIsPreparedOnceStartUpIsOver() {
        {
            Forms app;
            app.engine->voiceList = Voices({"Italian"});
            app.start();
            QCOMPARE(app.engine->prepared, 0);
            QTRY_VERIFY_WITH_TIMEOUT(app.engine->prepared > 0, 5000);
            QCOMPARE(app.engine->prepared, 1);
        }
        // An engine that could not be made is not made for this either: the
        // failure was reported once, at start.
        Forms failed;
        failed.engineError = "No speech engine here.";
        failed.start();
        Form1->SpVoice1->Prepare();
        QVERIFY(!Form1->SpVoice1->Connected());
        QCOMPARE(failed.engine->prepared, 0);
        QCOMPARE(failed.boxes.errors.size(), 1);
    }

    void showingReadsVolumeAndRateAndSetsTheTicks() {
        Forms app;
        app.engine->voiceList = Voices({"Italian"});
        app.start();
        TForm1& f = *Form1;
        QSlider& volume = *Child<QSlider>(&f, "TrackBar1");
        QSlider& rate = *Child<QSlider>(&f, "TrackBar2");
        QCOMPARE(volume.value(), 0);  // as loaded, before the first showing
        // The engine's values, whoever set them, are what the sliders show.
        f.SpVoice1->put_Volume(55);
        f.SpVoice1->put_Rate(3);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QCOMPARE(volume.value(), 55);
        QCOMPARE(rate.value(), 3);
        QCOMPARE(volume.tickInterval(), 5);
        QCOMPARE(rate.tickInterval(), 1);
        QCOMPARE(volume.tickPosition(), QSlider::TicksBelow);
        QCOMPARE(rate.tickPosition(), QSlider::TicksBelow);
        QVERIFY(app.boxes.asked.isEmpty());
    }
};

QTEST_MAIN(TestVoices)
#include "tst_voices.moc"
