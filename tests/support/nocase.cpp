// A test program whose cases are gone (here: never written), for the check
// that the runner fails it instead of passing it.
#include <QtTest>

class NoCase : public QObject {
    Q_OBJECT
};

QTEST_APPLESS_MAIN(NoCase)
#include "nocase.moc"
