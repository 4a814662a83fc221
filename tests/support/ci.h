// A test that cannot run on this machine says why. At a developer's desk
// that is a skip; in continuous integration (CI set to anything but "",
// "0" or "false") it is a failure with the same reason, because a suite
// that passes there by skipping proves nothing about the program.
#pragma once

#include <QByteArray>
#include <QtTest>

inline bool UnderContinuousIntegration()
{
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "0" && ci != "false";
}

// Returns from the test function, as QSKIP and QFAIL do.
#define LUMEO_CANNOT_RUN(reason)                                                          \
    do {                                                                                  \
        const QByteArray lumeoWhy_ = QByteArray(reason);                                  \
        if (UnderContinuousIntegration())                                                 \
            QFAIL(QByteArray("cannot run here, and CI may not skip: " + lumeoWhy_)        \
                      .constData());                                                      \
        QSKIP(lumeoWhy_.constData());                                                     \
    } while (false)
