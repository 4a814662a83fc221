/*
 * Turns the fields of the page into one transfer and hands it to the sender, which works over the
 * host's serial control and reports back by signals. start() checks the path, flow control and
 * port, builds the options for the chosen mode and, for a mode that takes input, diverts received
 * bytes to the sender. After that, progress redraws the bar and figures, and finished undoes what
 * start() set up: the diversion and the locked fields. m_tapped records whether the diversion is
 * in place, so a failed start, the end of a transfer and the destructor remove only one this page
 * set.
 */
#include "filepage.h"

#include "linerate.h"
#include "linesendhost.h"
#include "serialcontrol.h"
#include "settingstext.h"

#include "accessible.h"
#include "services.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The modes in the order of the box.
constexpr transfer::Mode kModes[] = {transfer::Mode::Raw, transfer::Mode::Paced, transfer::Mode::Xmodem,
                                     transfer::Mode::Xmodem1K, transfer::Mode::Ymodem};

QString Bytes(qint64 n)
{
    if (n < 10 * 1024)
        return QStringLiteral("%1 字节").arg(n);
    if (n < 10ll * 1024 * 1024)
        return QStringLiteral("%1 KB").arg(double(n) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(n) / (1024 * 1024), 0, 'f', 1);
}

QString Duration(double seconds)
{
    // Rounded up, so a remainder of 0.2 shows as 1 second rather than 0, and 59.5 becomes 60 and
    // moves on to the minutes form.
    const qint64 s = qint64(std::ceil(seconds));
    if (s < 60)
        return QStringLiteral("%1 秒").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 分 %2 秒").arg(s / 60).arg(s % 60);
    // Seconds are dropped from an hour up: 3725 gives 1 hour and 125 / 60 = 2 minutes.
    return QStringLiteral("%1 小时 %2 分").arg(s / 3600).arg(s % 3600 / 60);
}

// The line the port runs, for pacing: the rate the driver holds where it
// tells one.
comm::LineSettings LineOf(SerialControl* control)
{
    comm::LineSettings line;
    comm::ParseSettings(control->settings(), &line);
    if (control->actualBaudRate() > 0)
        line.baud = control->actualBaudRate();
    return line;
}

} // namespace

// m_sender keeps the address of m_link, so m_link must stay declared before it in the class: it is
// then built first and destroyed last.
FilePage::FilePage(LineSendHost* host, QWidget* parent)
    : QWidget(parent), m_host(host), m_link(host->serialControl()),
      m_sender(std::make_unique<transfer::FileSender>(&m_link))
{
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("filePath"));
    m_path->setPlaceholderText(QStringLiteral("要发送的文件"));
    m_browse = new fw::DialogButton(QStringLiteral("浏览..."), this);
    m_browse->setObjectName(QStringLiteral("fileBrowse"));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);

    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("fileMode"));
    // start() uses the row number as an index into kModes, so a row added, removed or moved here
    // needs the same change there.
    m_mode->addItems({QStringLiteral("原样发送（尽快）"), QStringLiteral("原样发送（按波特率节奏）"),
                      QStringLiteral("XMODEM（校验和或 CRC，由接收方决定）"), QStringLiteral("XMODEM-1K"),
                      QStringLiteral("YMODEM")});

    m_start = new fw::DialogButton(QStringLiteral("开始发送"), this);
    m_start->setObjectName(QStringLiteral("fileStart"));
    m_cancel = new fw::DialogButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("fileCancel"));
    m_cancel->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("fileProgress"));
    // Thousandths of the file, computed in showProgress(); the bar takes an int, which a large
    // byte count would not fit.
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_figures = new QLabel(this);
    m_figures->setObjectName(QStringLiteral("fileFigures"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("fileStatus"));
    m_status->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("文件："), pathRow);
    form->addRow(QStringLiteral("方式："), m_mode);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(m_bar);
    layout->addWidget(m_figures);
    layout->addWidget(m_status);
    layout->addStretch(1);

    connect(m_browse, &QPushButton::clicked, this, &FilePage::browse);
    connect(m_start, &QPushButton::clicked, this, &FilePage::start);
    connect(m_cancel, &QPushButton::clicked, this, &FilePage::cancel);
    connect(m_sender.get(), &transfer::FileSender::progress, this, &FilePage::showProgress);
    connect(m_sender.get(), &transfer::FileSender::finished, this, &FilePage::onFinished);
}

FilePage::~FilePage()
{
    // Cancelled while the page's members still exist. The tap's function captures this page, so
    // one that is still set must not outlive it.
    m_sender->cancel();
    if (m_tapped)
        m_host->setInputTap({});
}

void FilePage::browse()
{
    // A dismissed dialog returns an empty string, and the path already entered is kept.
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("选择要发送的文件"), m_path->text());
    if (!chosen.isEmpty())
        m_path->setText(chosen);
}

void FilePage::refuse(const QString& message)
{
    m_status->setText(message);
    fw::ShowMessageBox({this, message, QStringLiteral("发送文件"), fw::MB_OK | fw::MB_ICONEXCLAMATION});
}

// The checks return before anything is changed, so they have nothing to undo. From the tap on, a
// failure has to take it back.
void FilePage::start()
{
    if (m_sender->running())
        return;
    SerialControl* control = m_host->serialControl();
    const QString path = m_path->text().trimmed();
    if (path.isEmpty()) {
        refuse(QStringLiteral("请先选择要发送的文件"));
        return;
    }
    // XON/XOFF takes 0x11 and 0x13 out of the stream: a file would arrive
    // without them, and a protocol would stall on a block that holds one.
    if (control->handshaking() == SerialControl::HandshakeXonXoff) {
        refuse(QStringLiteral("XON/XOFF 流控会吞掉文件中的 0x11 和 0x13 字节，不能用于发送文件；"
                              "请改用无流控或 RTS/CTS 后再发送"));
        return;
    }
    if (!control->portOpen()) {
        refuse(QStringLiteral("串口未打开，无法发送文件"));
        return;
    }
    transfer::Options options;
    // A box with no current row gives -1, which the clamp turns into 0, the raw mode.
    options.mode = kModes[std::clamp(m_mode->currentIndex(), 0, int(std::size(kModes)) - 1)];
    const double cps = transfer::CharsPerSecond(LineOf(control));
    if (options.mode == transfer::Mode::Paced) {
        options.charsPerSecond = cps;
    } else if (options.mode == transfer::Mode::Raw && !control->isPseudoTerminal() && cps > 0) {
        // A real line: about a quarter of a second waiting, so that a cancel
        // stops soon; a pty takes bytes as fast as the reader does.
        options.maxQueued = std::max<qint64>(256, qint64(cps / 4));
        options.pollMs = 10;
    }
    if (transfer::TakesInput(options.mode)) {
        // Set before the sender starts, so that a receiver's first bytes already reach it and do
        // not land in the receive area.
        m_host->setInputTap([this](const QByteArray& bytes) { m_sender->receive(bytes); });
        m_tapped = true;
    }
    QString error;
    if (!m_sender->start(path, options, &error)) {
        if (m_tapped) {
            m_host->setInputTap({});
            m_tapped = false;
        }
        refuse(error);
        return;
    }
    m_status->setText(transfer::TakesInput(options.mode)
                          ? QStringLiteral("正在等待接收方开始：%1").arg(QFileInfo(path).fileName())
                          : QStringLiteral("正在发送：%1").arg(QFileInfo(path).fileName()));
    setRunning(true);
}

// The page stays locked here; onFinished() unlocks it when the sender reports its end.
void FilePage::cancel() { m_sender->cancel(); }

void FilePage::showProgress(const transfer::Progress& p)
{
    // With 300000 of 1200000 bytes done the bar stands at 250. A total of 0 would divide by zero:
    // an empty file counts as full once done equals total, anything else as 0.
    m_bar->setValue(p.total > 0 ? int(p.done * 1000 / p.total) : (p.done == p.total ? 1000 : 0));
    QString text = QStringLiteral("%1 / %2").arg(Bytes(p.done), Bytes(p.total));
    if (p.bytesPerSecond > 0)
        text += QStringLiteral("，%1/秒").arg(Bytes(qint64(p.bytesPerSecond)));
    // A negative time means there is no estimate to show, and a finished transfer has none left.
    if (p.secondsLeft >= 0 && p.done < p.total)
        text += QStringLiteral("，剩余约 %1").arg(Duration(p.secondsLeft));
    m_figures->setText(text);
}

void FilePage::onFinished(transfer::Outcome outcome, const QString& message)
{
    // The tap and the fields are restored before the message box opens, so the page is usable
    // state behind it and received bytes show again. Only a failure opens a box; other outcomes
    // just change the status line.
    if (m_tapped) {
        m_host->setInputTap({});
        m_tapped = false;
    }
    setRunning(false);
    m_status->setText(message);
    if (outcome == transfer::Outcome::Failed)
        fw::ShowMessageBox({this, message, QStringLiteral("发送文件"), fw::MB_OK | fw::MB_ICONEXCLAMATION});
}

// Cancel is the exact opposite of the other controls: path and mode cannot change under a running
// transfer.
void FilePage::setRunning(bool running)
{
    m_start->setEnabled(!running);
    m_cancel->setEnabled(running);
    m_path->setEnabled(!running);
    m_browse->setEnabled(!running);
    m_mode->setEnabled(!running);
}
