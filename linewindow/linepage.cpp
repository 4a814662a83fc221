/*
 * Puts the serial control's line settings on a page and applies each change the user makes at
 * once, except the rate, which waits for its button or Enter. The rate goes through the host; flow
 * control, DTR, RTS and the break go straight to the control, whose refusals arrive as
 * fw::DispatchError and are shown in a box. The show functions carry state the other way, from
 * host and control into the widgets. Rate and port news is followed for the page's whole life,
 * while the modem line signal is connected in showEvent() and dropped in hideEvent(), so showing
 * the page again reads the current state first.
 */
#include "linepage.h"

#include "errors.h"
#include "linesendhost.h"
#include "serialcontrol.h"

#include "accessible.h"
#include "services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Suggestions only: the box is editable, and applyRate() checks against kMinRate and kMaxRate, not
// against this list.
const qint32 kCommonRates[] = {1200,   2400,   4800,   9600,    14400,   19200,   38400,   57600,
                               115200, 230400, 460800, 500000,  576000,  921600,  1000000, 1500000,
                               2000000, 3000000, 4000000};

// The flow control choices in the order shown, as Handshaking values.
const struct {
    // The mode is stored as the item's data and looked up by value, so the rows can be reordered
    // without touching chooseFlow().
    const char16_t* text;
    short mode;
} kFlows[] = {
    {u"无", SerialControl::HandshakeNone},
    {u"RTS/CTS（硬件）", SerialControl::HandshakeRtsCts},
    {u"XON/XOFF（软件）", SerialControl::HandshakeXonXoff},
};

// The index ties each entry to the label in m_lamps; line is the bit that showModemLines() tests.
const struct {
    const char* name;
    unsigned line;
} kLamps[4] = {{"CTS", comm::LineCts}, {"DSR", comm::LineDsr}, {"DCD", comm::LineDcd}, {"RI", comm::LineRi}};

// Stands for "not known", both for the actual rate and in front of a lamp's name.
const QString kNone = QStringLiteral("—");

} // namespace

LinePage::LinePage(LineSendHost* host, QWidget* parent) : QWidget(parent), m_host(host)
{
    auto* outer = new QVBoxLayout(this);

    auto* rateGroup = new QGroupBox(QStringLiteral("波特率"), this);
    auto* rateForm = new QFormLayout(rateGroup);
    m_rate = new QComboBox(rateGroup);
    m_rate->setObjectName(QStringLiteral("rateBox"));
    m_rate->setEditable(true);
    // A typed rate stays in the edit field; without this, Enter could add it to the list as a new
    // row.
    m_rate->setInsertPolicy(QComboBox::NoInsert);
    for (qint32 r : kCommonRates)
        m_rate->addItem(QString::number(r));
    m_rate->setToolTip(QStringLiteral("可选列表中的波特率，或输入 %1 到 %2 之间的整数").arg(kMinRate).arg(kMaxRate));
    m_applyRate = new fw::DialogButton(QStringLiteral("设置"), rateGroup);
    m_applyRate->setObjectName(QStringLiteral("applyRate"));
    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(m_rate, 1);
    rateRow->addWidget(m_applyRate);
    rateForm->addRow(QStringLiteral("波特率："), rateRow);
    m_actualRate = new QLabel(kNone, rateGroup);
    m_actualRate->setObjectName(QStringLiteral("actualRate"));
    m_actualRate->setToolTip(QStringLiteral("串口驱动实际设置的波特率（驱动可能取近似值）"));
    rateForm->addRow(QStringLiteral("实际波特率："), m_actualRate);
    outer->addWidget(rateGroup);

    auto* lineGroup = new QGroupBox(QStringLiteral("流量控制与控制线"), this);
    auto* lineForm = new QFormLayout(lineGroup);
    m_flow = new QComboBox(lineGroup);
    m_flow->setObjectName(QStringLiteral("flowBox"));
    for (const auto& f : kFlows)
        m_flow->addItem(QString::fromUtf16(f.text), int(f.mode));
    lineForm->addRow(QStringLiteral("流量控制："), m_flow);
    m_dtr = new fw::DialogCheckBox(QStringLiteral("DTR"), lineGroup);
    m_dtr->setObjectName(QStringLiteral("dtrBox"));
    m_rts = new fw::DialogCheckBox(QStringLiteral("RTS"), lineGroup);
    m_rts->setObjectName(QStringLiteral("rtsBox"));
    const QString lineTip = QStringLiteral("勾选为高电平。串口打开时立即生效，并作为下次打开时的状态"
                                           "（复位开发板时常用）");
    m_dtr->setToolTip(lineTip);
    m_rts->setToolTip(lineTip);
    auto* lineRow = new QHBoxLayout;
    lineRow->addWidget(m_dtr);
    lineRow->addWidget(m_rts);
    lineRow->addStretch(1);
    lineForm->addRow(QStringLiteral("控制线："), lineRow);
    m_breakMs = new QSpinBox(lineGroup);
    m_breakMs->setObjectName(QStringLiteral("breakMs"));
    m_breakMs->setRange(SerialControl::kMinBreakMs, SerialControl::kMaxBreakMs);
    m_breakMs->setValue(kDefaultBreakMs);
    m_breakMs->setSuffix(QStringLiteral(" 毫秒"));
    m_sendBreak = new fw::DialogButton(QStringLiteral("发送 Break"), lineGroup);
    m_sendBreak->setObjectName(QStringLiteral("sendBreak"));
    auto* breakRow = new QHBoxLayout;
    breakRow->addWidget(m_breakMs);
    breakRow->addWidget(m_sendBreak);
    breakRow->addStretch(1);
    lineForm->addRow(QStringLiteral("Break："), breakRow);
    outer->addWidget(lineGroup);

    auto* lampGroup = new QGroupBox(QStringLiteral("状态线"), this);
    auto* lampRow = new QHBoxLayout(lampGroup);
    for (int i = 0; i < 4; ++i) {
        m_lamps[i] = new QLabel(lampGroup);
        m_lamps[i]->setObjectName(QStringLiteral("lamp%1").arg(QLatin1String(kLamps[i].name)));
        lampRow->addWidget(m_lamps[i]);
    }
    lampRow->addStretch(1);
    lampGroup->setToolTip(QStringLiteral("● 为有效（高），○ 为无效，— 为串口未打开或设备没有这些线（如伪终端）"));
    outer->addWidget(lampGroup);
    outer->addStretch(1);

    connect(m_applyRate, &QPushButton::clicked, this, &LinePage::applyRate);
    // Taken here: the box would pass the key on and the line edit tell it twice.
    // A real key goes to the box, which holds the focus and hands it to its
    // edit directly (past any filter there); a key sent to the edit itself
    // comes through the edit.
    m_rate->installEventFilter(this);
    m_rate->lineEdit()->installEventFilter(this);
    // activated and clicked are emitted for the user's actions only. showFlowAndLines() sets the
    // same widgets from code, and with currentIndexChanged or toggled that would write the values
    // back to the control.
    connect(m_flow, &QComboBox::activated, this, &LinePage::chooseFlow);
    connect(m_dtr, &QCheckBox::clicked, this, [this] { setLine(m_dtr, true); });
    connect(m_rts, &QCheckBox::clicked, this, [this] { setLine(m_rts, false); });
    connect(m_sendBreak, &QPushButton::clicked, this, &LinePage::sendBreak);

    LineSendEvents* events = m_host->events();
    // New settings can alter both the wanted rate and the one the driver runs. Opening or closing
    // the port leaves the wanted rate alone, but decides whether an actual rate and modem lines
    // can be read.
    connect(events, &LineSendEvents::settingsChanged, this, [this] {
        showChosenRate();
        showRate();
    });
    connect(events, &LineSendEvents::portOpenChanged, this, [this] {
        showRate();
        showModemLines();
    });

    // The rate in force, to start from.
    showChosenRate();
    showRate();
    showFlowAndLines();
    showModemLines();
}

bool LinePage::eventFilter(QObject* watched, QEvent* e)
{
    if ((watched == m_rate || watched == m_rate->lineEdit()) && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            applyRate();
            // Returning true ends the key here, so one press applies the rate once.
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void LinePage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A show event can come again without a hide event handled in between; the check keeps a
    // single connection, so that one hideEvent() removes it.
    if (!m_watching)
        m_watching = connect(m_host->serialControl(), &SerialControl::modemLinesChanged, this,
                             &LinePage::showModemLines);
    // Changes made while the page was hidden were not followed, so both groups are read afresh.
    showModemLines();
    showFlowAndLines();
}

void LinePage::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    disconnect(m_watching);
    // The empty handle tells the next showEvent() to connect again.
    m_watching = {};
}

void LinePage::refuse(const QString& caption, const QString& text)
{
    fw::ShowMessageBox({this, text, caption, fw::MB_OK | fw::MB_ICONEXCLAMATION});
}

void LinePage::applyRate()
{
    const QString text = m_rate->currentText().trimmed();
    bool ok = false;
    // Empty text, "9600x" and numbers too long for 64 bits all clear ok. The range is checked on
    // the wide value, before the cast to qint32 could cut it.
    const qlonglong rate = text.toLongLong(&ok);
    if (!ok || rate < kMinRate || rate > kMaxRate) {
        refuse(QStringLiteral("波特率"),
               QStringLiteral("波特率“%1”无效：请输入 %2 到 %3 之间的整数。").arg(text).arg(kMinRate).arg(kMaxRate));
        return;
    }
    // The host tells a refusal of the driver itself.
    m_host->chooseBaudRate(qint32(rate));
    // Read back even after a refusal, so the label tells what the port runs and not what was asked
    // for.
    showRate();
}

// The main window's baud box may change while this page is open.
void LinePage::showChosenRate()
{
    const qint32 chosen = m_host->baudRate();
    // Only the text is replaced, so a rate that is not in the list can be shown too. A rate of 0
    // or less leaves the box as it is.
    if (chosen > 0)
        m_rate->setEditText(QString::number(chosen));
}

void LinePage::showRate()
{
    SerialControl* control = m_host->serialControl();
    // A closed port counts as 0 and shows the dash, as does an open one whose driver gives no
    // rate.
    const qint32 actual = control->portOpen() ? control->actualBaudRate() : 0;
    m_actualRate->setText(actual > 0 ? QString::number(actual) : kNone);
}

void LinePage::chooseFlow(int index)
{
    SerialControl* control = m_host->serialControl();
    try {
        control->setHandshaking(short(m_flow->itemData(index).toInt()));
    } catch (const fw::DispatchError& e) {
        // The box already shows the refused choice. It is set back from the control before the
        // message opens, so the page is right while the user reads it.
        showFlowAndLines();
        refuse(QStringLiteral("流量控制"), e.message());
    }
}

// The box has already changed when clicked arrives, so isChecked() is the wanted level; dtr
// selects which of the two lines gets it. On a refusal both boxes are read back from the control.
void LinePage::setLine(QCheckBox* box, bool dtr)
{
    SerialControl* control = m_host->serialControl();
    try {
        if (dtr)
            control->setDtrEnable(box->isChecked());
        else
            control->setRtsEnable(box->isChecked());
    } catch (const fw::DispatchError& e) {
        showFlowAndLines();
        refuse(QStringLiteral("控制线"), e.message());
    }
}

void LinePage::sendBreak()
{
    try {
        // The spin box keeps the length between kMinBreakMs and kMaxBreakMs. A break leaves no
        // setting behind, so a refusal has nothing to set back.
        m_host->serialControl()->sendBreak(m_breakMs->value());
    } catch (const fw::DispatchError& e) {
        refuse(QStringLiteral("发送 Break"), e.message());
    }
}

// The control may be changed from elsewhere (the wrapper's properties).
void LinePage::showFlowAndLines()
{
    SerialControl* control = m_host->serialControl();
    // findData() gives -1 for a mode that is not in kFlows, and the box then keeps its row.
    const int index = m_flow->findData(int(control->handshaking()));
    if (index >= 0)
        m_flow->setCurrentIndex(index);
    m_dtr->setChecked(control->dtrEnable());
    m_rts->setChecked(control->rtsEnable());
}

void LinePage::showModemLines()
{
    unsigned lines = 0;
    // When the lines cannot be read, lines is not looked at and all four lamps turn to a gray
    // dash. Otherwise each lamp tests its own bit: with only comm::LineCts set, CTS gets the
    // filled circle and DSR, DCD and RI the hollow one.
    const bool known = m_host->serialControl()->modemLines(&lines);
    for (int i = 0; i < 4; ++i) {
        const QString name = QLatin1String(kLamps[i].name);
        QString text = kNone + QLatin1Char(' ') + name;
        QString colour = QStringLiteral("gray");
        if (known) {
            const bool on = (lines & kLamps[i].line) != 0;
            text = (on ? QStringLiteral("● ") : QStringLiteral("○ ")) + name;
            colour = on ? QStringLiteral("#1a7f37") : QStringLiteral("#57606a");
        }
        m_lamps[i]->setText(text);
        m_lamps[i]->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    }
}
