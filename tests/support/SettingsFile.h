// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include "RegIniFile.h"

// A settings file as a test wants it, and what a run saved in it.

// The thirteen values the program keeps, in the order it reads them.
inline const QStringList kSettingNames{"tracciaParagrafo",
                                       "stPosBarra",
                                       "slPosBarra",
                                       "sStatoVoxa",
                                       "stPos",
                                       "slPos",
                                       "shW",
                                       "swW",
                                       "sdimFont",
                                       "sFinestraTestoOn",
                                       "sRitardoFinestra",
                                       "sstileFinestra",
                                       "stIdxVoce"};

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The program's section holding the given lines ("name"="text" and the like).
inline QByteArray Stored(const QStringList& values) {
    QByteArray file =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Voxa]\r\n";
    for (const QString& v : values)
        file += v.toUtf8() + "\r\n";
    return file;
}

inline QString Saved(const QString& file, const char* name) {
    return TRegIniFile("Software", file).ReadString("Voxa", name, "<missing>");
}
