/*
 * Turns a connection state into one line of Chinese status text, and compares two successive
 * states to decide whether the newer one deserves reporting. Neither function remembers earlier
 * calls, so the caller must keep the previous state and pass it in.
 */
#include "netmessage.h"

#include "devicemessage.h"

namespace comm {

QString NetStateText(const NetState& s)
{
    using Phase = NetState::Phase;
    QString text;
    switch (s.phase) {
    case Phase::Idle:
        text = QStringLiteral("未连接");
        break;
    case Phase::Connecting:
        // An attempt of 0 is the first connect and shows no number; attempt 2 reads "第 2 次".
        text = s.attempt > 0 ? QStringLiteral("正在重新连接（第 %1 次）").arg(s.attempt)
                             : QStringLiteral("正在连接");
        break;
    case Phase::Negotiating:
        text = QStringLiteral("已连接，正在协商选项");
        break;
    case Phase::Open:
        text = QStringLiteral("已连接");
        break;
    case Phase::Failed:
        text = QStringLiteral("连接失败：%1").arg(DeviceMessage(s.error));
        break;
    case Phase::Lost:
        text = s.error.kind == DeviceError::Kind::NetworkFailed
                   ? QStringLiteral("连接已断开（%1）").arg(s.error.system)
                   : QStringLiteral("连接已断开：%1").arg(DeviceMessage(s.error));
        break;
    case Phase::Retrying:
        // Two significant digits: a pause of 1500 ms reads 1.5, 2000 ms reads 2.
        text = QStringLiteral("第 %1 次重新连接失败：%2；%3 秒后再试")
                   .arg(s.attempt)
                   .arg(DeviceMessage(s.error))
                   .arg(s.pauseMs / 1000.0, 0, 'g', 2);
        break;
    }
    if (s.settingsStayLocal && (s.phase == Phase::Open || s.phase == Phase::Idle))
        text += QStringLiteral("；原始 TCP 不传送串口参数，波特率、校验位等只在本机有效");
    return text;
}

bool NetStateWorthTelling(const NetState& before, const NetState& now)
{
    using Phase = NetState::Phase;
    switch (now.phase) {
    case Phase::Failed:
    case Phase::Lost:
    case Phase::Retrying:
        return true;
    case Phase::Open:
        // A first connect (attempt 0) stays quiet unless settingsStayLocal has just turned true;
        // comparing with `before` keeps that notice from repeating while the flag stays set.
        return before.phase == Phase::Retrying || (before.phase == Phase::Connecting && before.attempt > 0)
               || (now.settingsStayLocal && !before.settingsStayLocal);
    default:
        return false;
    }
}

} // namespace comm
