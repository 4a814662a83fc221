// Choosing a rate in the baud box from outside the box: the command line
// at start-up, or a window that offers rates beyond the list.
#include "ctavodlg.h"

#include "errors.h"
#include "resource.h"

#include <QStringList>

namespace {

// The box's state, to put back when the device refuses a rate.
struct BaudBox {
    int selection = -1;
    QString added;  // the item after the list, empty when none
};

} // namespace

bool CtavoDlg::ChooseBaudRate(qint32 rate)
{
    if (rate < kMinBaudRate || rate > kMaxBaudRate)
        return false;
    const QString text = QString::number(rate);

    BaudBox before;
    before.selection = m_comboBaud.GetCurSel();
    if (m_comboBaud.GetCount() > m_nListedBauds)
        m_comboBaud.GetLBText(m_nListedBauds, before.added);

    auto showAdded = [this](const QString& added) {
        QString now;
        if (m_comboBaud.GetCount() > m_nListedBauds)
            m_comboBaud.GetLBText(m_nListedBauds, now);
        if (now == added)
            return;
        m_comboBaud.DeleteString(m_nListedBauds);
        if (!added.isEmpty())
            m_comboBaud.AddString(added);
    };

    int index = -1;
    for (int i = 0; i < m_nListedBauds && index < 0; ++i) {
        QString item;
        m_comboBaud.GetLBText(i, item);
        if (item == text)
            index = i;
    }
    if (index < 0) {
        // The settings string stays "the selected item's text": a rate the
        // list lacks gets an item of its own, one at most.
        showAdded(text);
        index = m_nListedBauds;
    }
    m_comboBaud.SetCurSel(index);

    if (!m_ctrlComm.GetPortOpen()) {
        emit m_lineEvents.settingsChanged();
        return true;  // read at the next open, as a choice in the box is
    }

    // Tried on the open line first, which keeps the old rate when the
    // device refuses; the reconfiguration below would leave the port closed.
    QStringList fields = m_ctrlComm.GetSettings().split(QLatin1Char(','));
    fields[0] = text;
    try {
        m_ctrlComm.SetSettings(fields.join(QLatin1Char(',')));
    } catch (const fw::DispatchError& e) {
        showAdded(before.added);
        m_comboBaud.SetCurSel(before.selection);
        QString old;
        m_comboBaud.GetLBText(before.selection, old);
        MessageBox(QStringLiteral("%1。\n仍使用原来的波特率 %2。").arg(e.message(), old), QStringLiteral("波特率"),
                   fw::MB_OK | fw::MB_ICONEXCLAMATION);
        return false;
    }
    // The same path as the user's own selection change, which a selection
    // made here does not raise (and which tells the settings' change).
    Dispatch(fw::WM_COMMAND, fw::MAKEWPARAM(unsigned(IDC_COMBO_BAUD), fw::CBN_SELCHANGE));
    return true;
}
