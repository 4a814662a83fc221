// Typing into the main window's send area and period box as a user does,
// for the dialog's tests.
#pragma once

#include "dialogfixture.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>

// Types into the send area; '\n' stands for the Enter key. Characters a
// keyboard has no key for come as an input method hands them over.
inline void TypeIntoSendArea(DialogFixture& f, const QString& keys)
{
    QWidget* area = f.Item(IDC_EDIT_SEND);
    area->setFocus();
    for (qsizetype i = 0; i < keys.size();) {
        const QChar c = keys[i];
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(area, Qt::Key_Return);
            ++i;
        } else if (c.unicode() < 0x80) {
            QTest::keyClicks(area, QString(c));
            ++i;
        } else {
            const qsizetype n = c.isHighSurrogate() ? 2 : 1;
            QInputMethodEvent commit;
            commit.setCommitString(keys.mid(i, n));
            QCoreApplication::sendEvent(area, &commit);
            i += n;
        }
    }
}

// Replaces the period box's text in one edit of the user's: a deletion
// of everything for an empty text, else a paste over everything.
inline void ReplacePeriod(DialogFixture& f, const QString& text)
{
    auto* box = qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL));
    QVERIFY(box && box->isEnabled());
    box->setFocus();
    box->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    else
        box->insert(text);
}
