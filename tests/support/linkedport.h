// COM15 as a link to a pty that can be pointed at another one, the way a
// device name that outlives the device (a udev link) is.
#pragma once

#include "portmap.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

struct LinkedPort {
    QTemporaryDir dir;
    QString link = dir.filePath(QStringLiteral("board"));
    explicit LinkedPort(const QString& target)
    {
        QFile::link(target, link);
        comm::SetPortPath(15, link);
    }
    bool pointAt(const QString& target)
    {
        QFile::remove(link);
        return QFile::link(target, link);
    }
};
