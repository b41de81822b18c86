// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fixture every test of the built program shares: for each test a
// settings folder of its own, an ear on the null sink and the program (not
// yet started), ended in an order that lets the ear hear the program out.

#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Desktop.h"

class EndToEndTest : public QObject {
    Q_OBJECT
public:
    // What each test gets besides its settings folder.
    enum class Ears { Listen, Deaf };
    explicit EndToEndTest(Ears ears = Ears::Listen) : ears_(ears) {}

protected:
    // A new settings folder, ear and program; the slots below call it, and a
    // test class that does more before each test calls it from its own init().
    void newRun() {
        config = std::make_unique<QTemporaryDir>();
        QVERIFY(config->isValid());
        if (ears_ == Ears::Listen)
            ear = std::make_unique<Ear>();
        program = std::make_unique<Program>(config->path());
    }
    // The program ends before the ear stops listening.
    void endRun() {
        program.reset();
        ear.reset();
        config.reset();
    }

    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<Ear> ear;  // none when the class is deaf
    std::unique_ptr<Program> program;

private slots:
    void initTestCase() {
        if (!DesktopAvailable())
            QSKIP("needs the test desktop that scripts/test starts");
    }
    void init() { newRun(); }
    void cleanup() { endRun(); }

private:
    Ears ears_;
};
