// Data exchange between a dialog's members and its controls.
#include "dialog.h"
#include "textcontrol.h"

#include <QLineEdit>
#include <climits>

namespace fw {

namespace {
// Thrown by DataExchange::Fail, caught by UpdateData only.
struct ExchangeStopped {};

struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};
} // namespace

bool ScanNumber(QStringView text, long long& value)
{
    text = text.left(63);
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto isBlank = [](QChar c) {
        const char16_t u = c.unicode();
        return u == ' ' || (u >= '\t' && u <= '\r');
    };
    while (i < n && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    const qsizetype digitsStart = i;
    // Past kScanLimit the digits no longer matter: every caller takes such
    // a number as out of range.
    constexpr long long kScanLimit = 1LL << 40;
    long long acc = 0;
    while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
        if (acc <= kScanLimit)
            acc = acc * 10 + (text[i].unicode() - '0');
        ++i;
    }
    if (i == digitsStart)
        return false;
    value = negative ? -acc : acc;
    return true;
}

bool ScanInt(QStringView text, int& value)
{
    long long v = 0;
    if (!ScanNumber(text, v))
        return false;
    value = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
    return true;
}

void DataExchange::Fail()
{
    // The user has been told; put the caret where the fault is.
    if (Window* w = m_pDlgWnd->GetDlgItem(m_idLastControl)) {
        w->SetFocus();
        w->SendMessage(EM_SETSEL, 0, -1);
    }
    throw ExchangeStopped{};
}

bool Dialog::UpdateData(bool saveAndValidate)
{
    DepthGuard guard(m_exchangeDepth);
    DataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const ExchangeStopped&) {
        return false;
    }
    return true;
}

void DDX_Control(DataExchange* pDX, int id, Window& control)
{
    if (control.GetSafeHwnd())
        return;
    if (Window* item = pDX->m_pDlgWnd->GetDlgItem(id))
        control.Attach(item->widget(), id, pDX->m_pDlgWnd);
}

void DDX_Text(DataExchange* pDX, int id, String& value)
{
    pDX->m_idLastControl = id;
    Window* item = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!item)
        return;
    TextControl* tc = item->textControl();
    if (!tc) {
        if (pDX->m_bSaveAndValidate)
            value = item->GetWindowText();
        else if (!(value == item->GetWindowText()))
            item->SetWindowText(value.str());
        return;
    }
    TextControl::Sync& sync = tc->sync();
    // In step: the control shows exactly what this string held at the last
    // exchange, and neither side has changed it since but by appending.
    const bool inStep = !sync.dirty && sync.epoch == value.Epoch();
    // Both ways the storage is handed over, not copied, where the control
    // can hold it: a long received text then exists once.
    if (pDX->m_bSaveAndValidate) {
        if (!(inStep && sync.length == value.GetLength()))
            value = String(tc->sharedText());
    } else {
        if (inStep && value.GetLength() >= sync.length) {
            if (value.GetLength() > sync.length)
                tc->appendShared(value.shared());
        } else if (!tc->showsText(value.shared())) {
            tc->setShared(value.shared());
        }
    }
    sync = TextControl::Sync{value.Epoch(), value.GetLength(), false};
}

void DDX_Text(DataExchange* pDX, int id, int& value)
{
    pDX->m_idLastControl = id;
    Window* item = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!item)
        return;
    if (pDX->m_bSaveAndValidate) {
        int scanned = 0;
        if (!ScanInt(item->GetWindowText(), scanned)) {
            pDX->m_pDlgWnd->MessageBox(QStringLiteral("请输入一个整数。"), {}, MB_OK | MB_ICONEXCLAMATION);
            pDX->Fail();
        }
        value = scanned;
    } else {
        const QString text = QString::number(value);
        if (item->GetWindowText() != text)
            item->SetWindowText(text);
    }
}

void DDV_MinMaxInt(DataExchange* pDX, int value, int minVal, int maxVal)
{
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal))
        return;
    pDX->m_pDlgWnd->MessageBox(QStringLiteral("请输入一个 %1 至 %2 之间的整数。").arg(minVal).arg(maxVal),
                               {}, MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

} // namespace fw
