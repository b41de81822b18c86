// SPDX-License-Identifier: GPL-3.0-or-later
// A reading written to a file in the program's own process, where the
// synthesis runs on its own thread and the caller waits for it: the
// progress it is told, the file it gets, and a failure that leaves nothing.
#include <sndfile.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "ReadingFile.h"

class TestReadingFile : public QObject {
    Q_OBJECT
private slots:
    void writesAndTellsItsProgress() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString text = QStringLiteral("Uno due tre quattro. Cinque sei sette otto nove.");
        const QString path = dir.filePath("lettura.wav");
        QList<qsizetype> read;
        double seconds = 0;
        QString error;
        QVERIFY2(TReadingFile::Write(
                     path, text, TReadingFile::Options{},
                     [&](qsizetype r, qsizetype of, double s) {
                         QCOMPARE(of, text.size());
                         read << r;
                         seconds = s;
                     },
                     &error),
                 qPrintable(error));
        // The last word told is the text's end, the sound as long as the file's.
        QVERIFY(!read.isEmpty());
        QCOMPARE(read.last(), text.size());
        QVERIFY(std::is_sorted(read.begin(), read.end()));
        SF_INFO info{};
        SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
        QVERIFY(f);
        sf_close(f);
        QCOMPARE(info.samplerate, 22050);
        QCOMPARE(double(info.frames) / 22050, seconds);
        QVERIFY(seconds > 1.5);
    }

    void aFailureLeavesNothing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString error;
        QVERIFY(!TReadingFile::Write(dir.filePath("manca/lettura.flac"), QStringLiteral("Uno."),
                                     TReadingFile::Options{}, {}, &error));
        QVERIFY2(error.contains("No such file or directory"), qPrintable(error));
        QVERIFY(!TReadingFile::Write(dir.filePath("lettura.mp3"), QStringLiteral("Uno."),
                                     TReadingFile::Options{}, {}, &error));
        QVERIFY2(error.contains("cannot tell the sound file type"), qPrintable(error));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestReadingFile)
#include "tst_readingfile.moc"
