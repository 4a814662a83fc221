/*
 * Turns a DeviceError or a CaptureError into one Chinese sentence and keeps nothing between calls.
 * DeviceMessage takes its text from Core, which picks the sentence by kind and leaves the
 * line-setting kinds to SettingProblem, then adds the holders of the port. SettingProblem hands
 * the kinds it does not know back to DeviceMessage. That cannot loop as long as each kind Core
 * passes on has its own case in SettingProblem.
 */
#include "devicemessage.h"

#include "holdertext.h"

namespace comm {

namespace {

using Kind = DeviceError::Kind;

// The system's words: the library's own where it gave them, else errno's.
QString SystemText(const DeviceError& e)
{
    return e.system.isEmpty() ? qt_error_string(e.sysErrno) : e.system;
}

QString Core(const DeviceError& e)
{
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added later without a sentence.
    switch (e.kind) {
    case Kind::None:
        return {};
    case Kind::NoDevice:
        return QStringLiteral("无法打开串口：该端口没有对应的设备");
    case Kind::NotFound:
    case Kind::NoPermission:
    case Kind::OpenFailed:
        return QStringLiteral("无法打开串口 %1（%2）").arg(e.path, SystemText(e));
    case Kind::NotATty:
        return QStringLiteral("%1 不是串口设备（%2）").arg(e.path, SystemText(e));
    case Kind::LockFileHeld:
        // The two-string arg fills %1 and %2 in one pass; the process number then takes %3, the
        // lowest marker left.
        return QStringLiteral("串口 %1 正被其他程序使用：锁文件 %2 属于进程 %3").arg(e.path, e.lockFile).arg(e.pid);
    case Kind::FlockHeld:
        return QStringLiteral("串口 %1 正被其他程序使用（flock：%2）").arg(e.path, SystemText(e));
    case Kind::Busy:
#if defined(Q_OS_WIN)
        if (HolderNotNamed(e.holders))
            return QStringLiteral("串口 %1 正被其他程序使用（Windows 不告知是哪一个）").arg(e.path);
#endif
        return QStringLiteral("串口 %1 正被其他程序使用：%2").arg(e.path, DescribeHolders(e.holders));
    case Kind::DataBitsUnsupported:
    case Kind::StopBitsUnsupported:
    case Kind::SettingRefused:
    case Kind::BaudRateRefused:
    case Kind::SettingUnreadable:
    case Kind::SettingNotTaken:
        // Without a settings text the problem stands alone. With settings "9600,n,9,1", path
        // /dev/ttyS0 and dataBits 9 it becomes 无法以“9600,n,9,1”打开串口 /dev/ttyS0：串口不支持 9 个数据位.
        if (e.settings.isEmpty())
            return SettingProblem(e);
        return QStringLiteral("无法以“%1”打开串口 %2：%3").arg(e.settings, e.path, SettingProblem(e));
    case Kind::NotOpen:
        return QStringLiteral("串口未打开");
    case Kind::OutputFull:
        return QStringLiteral("已有 %1 字节等待发送").arg(e.waiting);
    case Kind::WriteFailed:
        return QStringLiteral("写入串口失败（%1）").arg(SystemText(e));
    case Kind::Unplugged: {
        // With neither a library text nor an errno there is no system reason to quote, so the loss
        // is put down to reading the end of the file.
        const QString cause = e.system.isEmpty() && e.sysErrno == 0 ? QStringLiteral("读到文件末尾") : SystemText(e);
        return QStringLiteral("设备已断开（%1）").arg(cause);
    }
    case Kind::NotSupported:
        return QStringLiteral("串口 %1 不支持该操作").arg(e.path);
    case Kind::TimedOut:
        return QStringLiteral("打开串口 %1 超时").arg(e.path);
    }
    return {};
}

} // namespace

QString SettingProblem(const DeviceError& e)
{
    switch (e.kind) {
    case Kind::DataBitsUnsupported:
        return QStringLiteral("串口不支持 %1 个数据位").arg(e.dataBits);
    case Kind::StopBitsUnsupported:
        return QStringLiteral("1.5 个停止位只能用于 5 个数据位");
    case Kind::SettingRefused:
        return QStringLiteral("串口驱动拒绝了这些参数（%1）").arg(SystemText(e));
    case Kind::BaudRateRefused:
        return QStringLiteral("串口驱动不支持波特率 %1（%2）").arg(e.baud).arg(SystemText(e));
    case Kind::SettingUnreadable:
        return QStringLiteral("无法读回串口参数（%1）").arg(SystemText(e));
    case Kind::SettingNotTaken:
        return QStringLiteral("串口驱动没有采用这些参数");
    default:
        return DeviceMessage(e);
    }
}

// Each sentence says that recording has stopped; Stalled adds that unwritten data was dropped,
// TooSlow and WriteFailed that receiving goes on. The error number comes from the struct, since
// the global errno may have changed by the time the message is made.
QString CaptureMessage(const CaptureError& e)
{
    switch (e.kind) {
    case CaptureError::Kind::FolderFailed:
        return QStringLiteral("无法创建记录文件的文件夹 %1，记录已停止。").arg(e.path);
    case CaptureError::Kind::OpenFailed:
        return QStringLiteral("无法打开记录文件 %1（%2），记录已停止。").arg(e.path, qt_error_string(e.sysErrno));
    case CaptureError::Kind::Stalled:
        return QStringLiteral("记录文件 %1 写入停滞，记录已停止；尚未写入的数据已丢弃。").arg(e.path);
    case CaptureError::Kind::TooSlow:
        return QStringLiteral("记录文件 %1 写得不够快（待写的数据超过 %2 MiB），记录已停止；接收照常进行。")
            .arg(e.path)
            .arg(e.limitMiB);
    case CaptureError::Kind::WriteFailed:
        return QStringLiteral("无法写入记录文件 %1（%2），记录已停止；接收照常进行。").arg(e.path, qt_error_string(e.sysErrno));
    }
    return {};
}

QString DeviceMessage(const DeviceError& e)
{
    // Busy is left out of the addition below because Core has already dealt with the holders in
    // its own sentence. For Kind::None the text starts out empty.
    QString text = Core(e);
    // A refusal of another kind from a device in use names its holders too.
    if (e.kind != Kind::Busy && !e.holders.isEmpty())
        text += QStringLiteral("（%1）").arg(DescribeHolders(e.holders));
    return text;
}

} // namespace comm
