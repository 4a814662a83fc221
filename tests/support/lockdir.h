// Where a test writes lock files for the probe to find: the system's lock
// directory, as real programs do, where this user may write it; otherwise
// a private folder made this process's temporary folder, which the probe
// reads as well. The probe learns its folders once, so the first call must
// come before anything probes (initTestCase). Empty when neither works.
#pragma once

#include "portprobe.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

inline QString TestLockDir()
{
    for (const char* d : {"/run/lock", "/var/lock"}) {
        if (::access(d, W_OK) == 0)
            return QFileInfo(QString::fromLatin1(d)).canonicalFilePath();
    }
    static QTemporaryDir own;  // made in the machine's temporary folder
    if (!own.isValid())
        return {};
    static const bool moved = [] {
        return qputenv("TMPDIR", QFile::encodeName(own.path()));
    }();
    const QString dir = QFileInfo(own.path()).canonicalFilePath();
    for (const QString& file : comm::LockFileCandidates(QStringLiteral("/dev/ttyS0"))) {
        if (moved && QFileInfo(file).path() == dir)
            return dir;
    }
    return {};  // the probe had fixed its folders already
}
