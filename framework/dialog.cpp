#include "dialog.h"

#include "accessible.h"
#include "controlkeys.h"
#include "dialogstyle.h"
#include "displayedit.h"
#include "dlginit.h"
#include "editarea.h"
#include "errors.h"
#include "host.h"
#include "hosted.h"
#include "keyboardtrack.h"
#include "linklabel.h"
#include "periodictimer.h"
#include "services.h"
#include "templates.h"
#include "textcontrol.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <climits>

namespace fw {

void Menu::AppendMenu(UINT flags, UINT id, const QString& text)
{
    m_items.push_back({flags, id, text});
}

int Menu::CheckMenuItem(UINT id, UINT check)
{
    for (Item& item : m_items) {
        if (item.id == id && !(item.flags & MF_SEPARATOR)) {
            const int before = int(item.flags & MF_CHECKED);
            item.flags = (item.flags & ~UINT(MF_CHECKED)) | (check & MF_CHECKED);
            return before;
        }
    }
    return -1;
}

Dialog::Dialog(int templateId) : m_templateId(templateId) {}

namespace {
// The innermost dialog whose handler runs: the owner of a dialog it opens.
Dialog* g_handling = nullptr;
} // namespace

Dialog::~Dialog()
{
    for (auto& t : m_timers)
        delete t.second;
    m_timers.clear();
    delete m_host.data();
}

QWidget* Dialog::hostWidget() const { return m_host; }

int Dialog::MapX(int du) const
{
    // Rounded like an integer multiply-divide.
    const long long v = (long long)du * m_baseX;
    return int(v >= 0 ? (v + 2) / 4 : (v - 2) / 4);
}

int Dialog::MapY(int du) const
{
    const long long v = (long long)du * m_baseY;
    return int(v >= 0 ? (v + 4) / 8 : (v - 4) / 8);
}

static Qt::Alignment kLabelAlign = Qt::AlignLeft | Qt::AlignTop;

namespace {

// Every hosted control's class must be known before anything is shown.
bool HostedClassesKnown(const DialogTemplate& t)
{
    for (const ItemTemplate& it : t.items)
        if (it.kind == Kind::Hosted && !FindControlClass(QString::fromUtf16(it.text)))
            return false;
    return true;
}

QWidget* NewComboBox(Dialog* d, QWidget* host, int id)
{
    auto* c = new QComboBox(host);
    c->setEditable(false);
    // A selection change is the user's pick of another item: picking
    // the item already shown changes nothing.
    QObject::connect(c, &QComboBox::currentIndexChanged, c,
                     [c](int) { c->setProperty("fw.indexChanged", true); });
    QObject::connect(c, &QComboBox::activated, c, [d, c, id](int) {
        const bool changed = c->property("fw.indexChanged").toBool();
        c->setProperty("fw.indexChanged", false);
        if (changed)
            d->Notify(id, CBN_SELCHANGE);
    });
    return c;
}

QWidget* NewEdit(Dialog* d, QWidget* host, const ItemTemplate& it)
{
    const int id = it.id;
    if (it.style & MULTILINE) {
        TextControl* tc = (it.style & READONLY) ? CreateLogArea(host) : CreateEditArea(host);
        tc->setChangeCallback([d, id] { d->Notify(id, EN_CHANGE); });
        return tc->widget();
    }
    auto* le = (it.style & READONLY) ? new DisplayEdit(host) : new QLineEdit(host);
    le->setFrame(it.style & BORDER);
    // Paints its own corners: a change repaints the edit alone,
    // not the group box behind it.
    le->setBackgroundRole(QPalette::Window);
    le->setAutoFillBackground(true);
    QObject::connect(le, &QLineEdit::textEdited, le,
                     [d, id](const QString&) { d->Notify(id, EN_CHANGE); });
    return le;
}

QWidget* NewPushButton(Dialog* d, QWidget* host, int id, const QString& text)
{
    auto* b = new DialogButton(text, host);
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, b, [d, id] { d->Notify(id, BN_CLICKED); });
    return b;
}

QWidget* NewCheckBox(Dialog* d, QWidget* host, int id, const QString& text)
{
    auto* b = new DialogCheckBox(text, host);
    // Paints its background, so a box on a group's edge hides the
    // group's own caption.
    b->setAutoFillBackground(true);
    QObject::connect(b, &QCheckBox::clicked, b, [d, id] { d->Notify(id, BN_CLICKED); });
    return b;
}

QWidget* NewStatic(QWidget* host, const ItemTemplate& it, const QString& text)
{
    auto* l = new QLabel(host);
    l->setTextFormat(Qt::PlainText);
    l->setText((it.style & NOPREFIX) ? text : QString(text).remove(QLatin1Char('&')));
    l->setAlignment(kLabelAlign);
    return l;
}

QWidget* NewLink(QWidget* host, int templateId, int id, const QString& text)
{
    auto* l = new LinkLabel(text, host);
    // Its target and tooltip come from the dialog's initialisation record.
    l->Initialize(DialogInitData(LoadDialogInit(templateId), id, WM_INITCONTROL));
    return l;
}

QWidget* NewGroupBox(QWidget* host, const QString& text)
{
    auto* g = new QGroupBox(text, host);
    // A group box is only a frame: it takes no clicks and lies
    // beneath the controls it surrounds, whatever the template order.
    g->setAttribute(Qt::WA_TransparentForMouseEvents);
    return g;
}

QWidget* NewPicture(QWidget* host, const ItemTemplate& it, QRect& geom)
{
    auto* l = new QLabel(host);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (it.image) {
        // A picture takes its bitmap's size.
        const QPixmap pm = LoadBitmap(it.image);
        l->setPixmap(pm);
        geom.setSize(pm.size());
    }
    return l;
}

QWidget* NewHosted(Dialog* d, QWidget* host, int id, const QString& className)
{
    HostedControl* h = FindControlClass(className)(host);
    h->setParent(host);
    // Not seen at run time: it must neither paint over nor take the
    // clicks of the controls it overlaps, nor make the toolkit repaint
    // what they scroll instead of moving it (a shown sibling above
    // them counts as covering them).
    h->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->hide();
    h->setFocusPolicy(Qt::NoFocus);
    h->setEventSink([d, id](int dispid) {
        d->Dispatch(WM_CONTROLEVENT, WPARAM(id), LPARAM(dispid));
    });
    return h;
}

} // namespace

bool Dialog::Build()
{
    m_template = FindDialogTemplate(m_templateId);
    if (!m_template || !HostedClassesKnown(*m_template))
        return false;
    CreateHostWindow(*m_template);
    ApplyTemplateFont(*m_template);
    SizeToTemplate(*m_template);
    AddSystemMenuKey(*m_template);
    CreateControls(*m_template);
    return true;
}

void Dialog::CreateHostWindow(const DialogTemplate& t)
{
    m_host = new DialogHost(this);
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                            Qt::WindowCloseButtonHint;
    if (t.style & DLG_SYSMENU)
        flags |= Qt::WindowSystemMenuHint;
    if (t.style & DLG_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (t.style & DLG_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    m_host->setWindowFlags(flags);
    m_host->setWindowTitle(QString::fromUtf16(t.caption));
    Attach(m_host, 0, this);
}

void Dialog::ApplyTemplateFont(const DialogTemplate& t)
{
    QFont font(FontStandIn(QString::fromUtf16(t.fontFace)));
    font.setPointSize(t.pointSize);
    m_host->setFont(font);
    // Dialog units come from the font's average character width and height.
    const QFontMetrics fm(font);
    const int alphabet = fm.horizontalAdvance(
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    m_baseX = (alphabet / 26 + 1) / 2;
    m_baseY = fm.height();
}

void Dialog::SizeToTemplate(const DialogTemplate& t)
{
    const QSize client(MapX(t.w), MapY(t.h));
    m_host->resize(client);
    // A window that can be maximised must be resizable here; it never gets
    // smaller than its template. Any other keeps its template's size.
    if (IsResizable())
        m_host->setMinimumSize(client);
    else
        m_host->setFixedSize(client);
}

void Dialog::AddSystemMenuKey(const DialogTemplate& t)
{
    // Alt+Space opens the system menu whichever control has the focus: a
    // window-wide shortcut is looked up before the key reaches the control.
    if (t.style & DLG_SYSMENU) {
        auto* sysMenuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), m_host);
        sysMenuKey->setContext(Qt::WindowShortcut);
        QObject::connect(sysMenuKey, &QShortcut::activated, m_host, [this] { PopupSystemMenu(0, 0); });
        AddMenuKeys();
    }
}

void Dialog::CreateControls(const DialogTemplate& t)
{
    m_style = std::make_unique<DialogStyle>(m_baseX + 2);
    QWidget* previousTab = nullptr;
    std::vector<QWidget*> groups;
    for (const ItemTemplate& it : t.items) {
        QRect geom(MapX(it.x), MapY(it.y), MapX(it.w), MapY(it.h));
        QWidget* w = CreateControl(it, geom);
        if (it.kind == Kind::GroupBox)
            groups.push_back(w);
        SetUpControl(it, w, geom, previousTab);
        if (it.id != IDC_STATIC && !m_items.count(it.id)) {
            auto wrapper = std::make_unique<Window>();
            wrapper->Attach(w, it.id, this);
            m_items[it.id] = std::move(wrapper);
        }
    }
    for (QWidget* g : groups)
        g->lower();
}

QWidget* Dialog::CreateControl(const ItemTemplate& it, QRect& geom)
{
    const QString text = it.text ? QString::fromUtf16(it.text) : QString();
    switch (it.kind) {
    case Kind::ComboBox:
        // The template's height includes the drop-down list; m_baseY is
        // the font's height.
        geom.setHeight(std::min(geom.height(), m_baseY + 8));
        return NewComboBox(this, m_host, it.id);
    case Kind::Edit:
        return NewEdit(this, m_host, it);
    case Kind::PushButton:
        return NewPushButton(this, m_host, it.id, text);
    case Kind::CheckBox:
        return NewCheckBox(this, m_host, it.id, text);
    case Kind::Static:
        return NewStatic(m_host, it, text);
    case Kind::Link:
        return NewLink(m_host, m_templateId, it.id, text);
    case Kind::GroupBox:
        return NewGroupBox(m_host, text);
    case Kind::Picture:
        return NewPicture(m_host, it, geom);
    case Kind::Hosted:
        return NewHosted(this, m_host, it.id, text);
    }
    return nullptr;
}

void Dialog::SetUpControl(const ItemTemplate& it, QWidget* w, const QRect& geom,
                          QWidget*& previousTab)
{
    if (it.kind == Kind::GroupBox || it.kind == Kind::ComboBox)
        w->setStyle(m_style.get());
    w->setGeometry(geom);
    if (it.id != IDC_STATIC)
        w->setObjectName(QStringLiteral("ctl%1").arg(it.id));
    // A name from the template's label column is fixed; any other control
    // is named by its caption of the moment, which the toolkit reads.
    if (it.accessibleName) {
        const QString accName = QString::fromUtf16(it.accessibleName);
        w->setAccessibleName(accName);
        if (it.kind == Kind::ComboBox)
            w->setAccessibleDescription(accName);
    }
    if (it.kind == Kind::Edit && it.id != IDC_STATIC)
        ControlKeyHook::Install(w, this, it.id);
    if (it.kind != Kind::Hosted) {
        // Tab visits the TABSTOP rows only, in template order; a control
        // that can take the focus still takes it on a click.
        if (it.style & TABSTOP) {
            w->setFocusPolicy(Qt::StrongFocus);
            if (previousTab)
                QWidget::setTabOrder(previousTab, w);
            previousTab = w;
        } else if (it.kind == Kind::Edit || it.kind == Kind::ComboBox ||
                   it.kind == Kind::PushButton || it.kind == Kind::CheckBox) {
            w->setFocusPolicy(Qt::ClickFocus);
        } else {
            w->setFocusPolicy(Qt::NoFocus);
        }
    }
}

bool Dialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

static QWidget* FirstTabStop(QWidget* host)
{
    for (QWidget* w : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->focusPolicy() != Qt::NoFocus && w->isEnabled() && !w->isHidden())
            return w;
    }
    return nullptr;
}

bool Dialog::Create() { return Start(false); }

bool Dialog::Start(bool modal)
{
    if (!Build())
        return false;
    if (modal) {
        // Modality set on a visible window is ignored: it must be in place
        // before the first show.
        QWidget* owner = g_handling ? g_handling->hostWidget() : nullptr;
        if (!owner || !owner->isVisible())
            owner = QApplication::activeModalWidget();
        if (!owner)
            owner = QApplication::activeWindow();
        if (owner && owner != m_host)
            m_host->setParent(owner, m_host->windowFlags());
        m_host->setWindowModality(Qt::ApplicationModal);
    }
    const bool focusDefault = OnInitDialog();
    if (m_ended)
        return true;
    m_host->show();
    if (focusDefault) {
        if (QWidget* w = FirstTabStop(m_host))
            w->setFocus(Qt::TabFocusReason);
    }
    m_host->activateWindow();
    return true;
}

int Dialog::DoModal()
{
    if (!m_host) {
        if (!Start(true))
            return -1;
    } else if (m_host->windowModality() == Qt::NonModal) {
        // Shown by Create: shown again, modal this time.
        m_host->hide();
        m_host->setWindowModality(Qt::ApplicationModal);
    }
    if (m_ended)
        return m_result;
    m_host->exec();
    return m_result;
}

void Dialog::EndDialog(int result)
{
    m_ended = true;
    m_result = result;
    if (m_host)
        m_host->done(result);
}

void Dialog::OnOK()
{
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

Window* Dialog::GetDlgItem(int id)
{
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second.get();
}

void Dialog::SetDlgItemText(int id, const QString& text)
{
    if (Window* w = GetDlgItem(id))
        w->SetWindowText(text);
}

void Dialog::SetDlgItemInt(int id, UINT value, bool isSigned)
{
    SetDlgItemText(id, isSigned ? QString::number(int(value)) : QString::number(value));
}

UINT Dialog::GetDlgItemInt(int id, bool* translated, bool isSigned)
{
    // A number outside the range of the result gives 0, like any text
    // that is not a number.
    Window* w = GetDlgItem(id);
    long long v = 0;
    const bool ok = w && ScanNumber(w->GetWindowText(), v) &&
                    (isSigned ? (v >= INT_MIN && v <= INT_MAX) : (v >= 0 && v <= UINT_MAX));
    if (translated)
        *translated = ok;
    return ok ? UINT(v) : 0u;
}

void Dialog::GetClientRect(Rect& r) const
{
    r = m_host ? Rect{0, 0, m_host->width(), m_host->height()} : Rect{};
}

void Dialog::ScreenToClient(Rect& r) const
{
    if (!m_host)
        return;
    const QPoint tl = m_host->mapFromGlobal(QPoint(r.left, r.top));
    const QPoint br = m_host->mapFromGlobal(QPoint(r.right, r.bottom));
    r = Rect{tl.x(), tl.y(), br.x(), br.y()};
}

bool Dialog::IsIconic() const { return m_host && m_host->isMinimized(); }

UINT_PTR Dialog::SetTimer(UINT_PTR id, UINT elapse)
{
    if (!m_host)
        return 0;
    // Every period the period box accepts runs as asked, 1 ms included. No
    // period at all (0) runs at 10 ms, and one past what the timer service
    // holds (a negative period's unsigned form) at 0x7FFFFFFF.
    const UINT ms = elapse == 0 ? 10u : std::min(elapse, 0x7FFFFFFFu);
    PeriodicTimer*& t = m_timers[id];
    if (!t) {
        // Kept to a grid of periods by the kernel, not re-armed after each
        // handler: no drift, and missed ticks dropped, never sent in a burst.
        t = new PeriodicTimer([this, id] {
            if (m_host)
                Dispatch(WM_TIMER, id, 0);
        });
    }
    t->start(int(ms));  // restarts the countdown of a running timer
    return id;
}

bool Dialog::KillTimer(UINT_PTR id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end() || !it->second->isActive())
        return false;
    it->second->stop();
    return true;
}

bool Dialog::IsTimerRunning(UINT_PTR id) const
{
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

int Dialog::TimerInterval(UINT_PTR id) const
{
    auto it = m_timers.find(id);
    return (it != m_timers.end() && it->second->isActive()) ? it->second->interval() : -1;
}

bool Dialog::IsTimerPrecise(UINT_PTR id) const
{
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive() && it->second->onGrid();
}

int Dialog::MessageBox(const QString& text, const QString& caption, UINT type)
{
    return ShowMessageBox({m_host, text, caption, type});
}

Menu* Dialog::GetSystemMenu(bool)
{
    if (!m_template || !(m_template->style & DLG_SYSMENU))
        return nullptr;
    return &m_sysMenu;
}

void Dialog::SetIcon(const QIcon& icon, bool big)
{
    m_icon = icon;
    if (m_host && big)
        m_host->setWindowIcon(icon);
}

bool Dialog::HasStyle(unsigned dialogStyle) const
{
    return m_template && (m_template->style & dialogStyle);
}

bool Dialog::IsResizable() const { return HasStyle(DLG_MAXIMIZEBOX); }

void Dialog::PopupSystemMenu(int x, int y)
{
    if (!m_host || !GetSystemMenu(false))
        return;
    QMenu menu(m_host);
    UINT chosen = 0;
    auto add = [&](const QString& text, UINT id, bool enabled) {
        QAction* a = menu.addAction(text);
        a->setData(id);
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, &menu, [&chosen, id] { chosen = id; });
    };
    const bool normal = !m_host->isMaximized() && !m_host->isMinimized();
    const bool canMinimize = HasStyle(DLG_MINIMIZEBOX);
    const bool canMaximize = HasStyle(DLG_MAXIMIZEBOX);
    if (canMinimize || canMaximize)
        add(QStringLiteral("还原(&R)"), SC_RESTORE, !normal);
    add(QStringLiteral("移动(&M)"), SC_MOVE, normal);
    if (IsResizable())
        add(QStringLiteral("大小(&S)"), SC_SIZE, normal);
    if (canMinimize)
        add(QStringLiteral("最小化(&N)"), SC_MINIMIZE, !m_host->isMinimized());
    if (canMaximize)
        add(QStringLiteral("最大化(&X)"), SC_MAXIMIZE, !m_host->isMaximized());
    menu.addSeparator();
    add(QStringLiteral("关闭(&C)\tAlt+F4"), SC_CLOSE, true);
    for (const Menu::Item& item : m_sysMenu.items()) {
        if (item.flags & MF_SEPARATOR)
            menu.addSeparator();
        else
            add(MenuEntryText(item.text, item.id), item.id, true);
        if (item.flags & MF_CHECKED) {
            menu.actions().last()->setCheckable(true);
            menu.actions().last()->setChecked(true);
        }
    }
    menu.exec(m_host->mapToGlobal(QPoint(x, y)));
    if (chosen)
        Dispatch(WM_SYSCOMMAND, WPARAM(chosen), 0);
}

void Dialog::Notify(int id, UINT code)
{
    // Decided now, not when the message would be handled: changes made by an
    // exchange never reach a handler.
    if (m_exchangeDepth > 0)
        return;
    Dispatch(WM_COMMAND, MAKEWPARAM(unsigned(id), code), 0);
}

void Dialog::RunHandler(const std::function<void()>& f)
{
    try {
        f();
    } catch (const RepeatedError& e) {
        if (!m_current || m_current->message != WM_TIMER)
            ReportError(m_host, e.message());
    } catch (const Error& e) {
        ReportError(m_host, e.message());
    } catch (const std::exception& e) {
        ReportError(m_host, QString::fromLocal8Bit(e.what()));
    }
}

bool Dialog::TakesControlKey(int id, int key) const
{
    if (const MessageMap* map = GetMessageMap())
        for (const MessageMapEntry& e : map->entries)
            if (e.message == WM_CONTROLKEY && e.id == id && e.code == UINT(key))
                return true;
    return false;
}

void Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    const Message m{message, wParam, lParam};
    const MessageMapEntry* found = nullptr;
    if (const MessageMap* map = GetMessageMap()) {
        for (const MessageMapEntry& e : map->entries) {
            if (e.message != message)
                continue;
            if (message == WM_COMMAND &&
                (e.id != int(LOWORD(wParam)) || e.code != HIWORD(wParam)))
                continue;
            if ((message == WM_CONTROLEVENT || message == WM_CONTROLKEY) &&
                (e.id != int(wParam) || e.code != UINT(lParam)))
                continue;
            found = &e;
            break;
        }
    }
    const Message* saved = m_current;
    Dialog* outer = g_handling;
    m_current = &m;
    g_handling = this;
    RunHandler([&] {
        if (found)
            found->call(*this, m);
        else
            DefaultMessage(m);
    });
    g_handling = outer;
    m_current = saved;
}

void Dialog::Default()
{
    if (m_current && m_current->message == WM_SYSCOMMAND)
        DefaultSysCommand(UINT(m_current->wParam), m_current->lParam);
}

void Dialog::DefaultMessage(const Message& m)
{
    switch (m.message) {
    case WM_COMMAND:
        if (HIWORD(m.wParam) == BN_CLICKED) {
            if (LOWORD(m.wParam) == IDOK)
                OnOK();
            else if (LOWORD(m.wParam) == IDCANCEL)
                OnCancel();
        }
        break;
    case WM_SYSCOMMAND:
        DefaultSysCommand(UINT(m.wParam), m.lParam);
        break;
    default:
        break;
    }
}

void Dialog::DefaultSysCommand(UINT nID, LPARAM)
{
    if (!m_host)
        return;
    const bool normal = !m_host->isMaximized() && !m_host->isMinimized();
    switch (nID & 0xFFF0u) {
    case SC_MINIMIZE:
        if (HasStyle(DLG_MINIMIZEBOX))
            m_host->showMinimized();
        break;
    case SC_MAXIMIZE:
        if (HasStyle(DLG_MAXIMIZEBOX))
            m_host->showMaximized();
        break;
    case SC_MOVE:
    case SC_SIZE: {
        const bool move = (nID & 0xFFF0u) == SC_MOVE;
        if (!normal || (!move && !IsResizable()))
            break;
        // With a button held the window manager takes over, as from a drag
        // of the frame; from the keyboard or the menu, the arrow keys do it.
        QWindow* win = m_host->windowHandle();
        const bool dragging = QGuiApplication::mouseButtons() != Qt::NoButton;
        const bool started = dragging && win &&
                             (move ? win->startSystemMove()
                                   : win->startSystemResize(Qt::RightEdge | Qt::BottomEdge));
        if (!started)
            KeyboardTracker::Start(m_host, move ? KeyboardTracker::Mode::Move
                                               : KeyboardTracker::Mode::Size);
        break;
    }
    case SC_RESTORE:
        m_host->showNormal();
        break;
    case SC_CLOSE:
        Dispatch(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        break;
    default:
        break;
    }
}

void Dialog::DrawIcon(int x, int y, const QIcon& icon, int size)
{
    if (!m_host || !m_host->inPaint())
        return;
    QPainter p(m_host);
    icon.paint(&p, QRect(x, y, size, size));
}

} // namespace fw
