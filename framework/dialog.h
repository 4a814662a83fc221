// Dialogs built from templates, with a message map, data exchange,
// timers and modal message boxes.
#pragma once

#include "fw.h"
#include "fwstring.h"
#include "window.h"

#include <QIcon>
#include <QKeySequence>
#include <QKeyCombination>
#include <QStyle>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QStyle;

namespace fw {

class Dialog;
struct DialogTemplate;
struct ItemTemplate;
class DialogHost;
class PeriodicTimer;

// ---- message map ---------------------------------------------------------

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct MessageMapEntry {
    UINT message;
    int id;     // WM_COMMAND, WM_CONTROLEVENT, WM_CONTROLKEY: control id
    UINT code;  // WM_COMMAND: notification; WM_CONTROLEVENT: event number;
                // WM_CONTROLKEY: the key
    std::function<void(Dialog&, const Message&)> call;
};

struct MessageMap {
    std::vector<MessageMapEntry> entries;
};

template <class D>
MessageMapEntry OnCommand(int id, UINT code, void (D::*h)())
{
    return {WM_COMMAND, id, code, [h](Dialog& d, const Message&) { (static_cast<D&>(d).*h)(); }};
}
template <class D>
MessageMapEntry OnClicked(int id, void (D::*h)()) { return OnCommand(id, BN_CLICKED, h); }
template <class D>
MessageMapEntry OnChange(int id, void (D::*h)()) { return OnCommand(id, EN_CHANGE, h); }
template <class D>
MessageMapEntry OnSelChange(int id, void (D::*h)()) { return OnCommand(id, CBN_SELCHANGE, h); }
template <class D>
MessageMapEntry OnEvent(int id, int dispid, void (D::*h)())
{
    return {WM_CONTROLEVENT, id, UINT(dispid),
            [h](Dialog& d, const Message&) { (static_cast<D&>(d).*h)(); }};
}
// `key` with exactly its modifiers, as Qt::CTRL | Qt::Key_Up: the control
// no longer gets that key.
template <class D>
MessageMapEntry OnControlKey(int id, QKeyCombination key, void (D::*h)())
{
    return {WM_CONTROLKEY, id, UINT(key.toCombined()),
            [h](Dialog& d, const Message&) { (static_cast<D&>(d).*h)(); }};
}
template <class D>
MessageMapEntry OnTimerMessage(void (D::*h)(UINT_PTR))
{
    return {WM_TIMER, 0, 0,
            [h](Dialog& d, const Message& m) { (static_cast<D&>(d).*h)(UINT_PTR(m.wParam)); }};
}
template <class D>
MessageMapEntry OnSizeMessage(void (D::*h)(UINT, int, int))
{
    return {WM_SIZE, 0, 0, [h](Dialog& d, const Message& m) {
                (static_cast<D&>(d).*h)(UINT(m.wParam), int(LOWORD(UINT_PTR(m.lParam))),
                                        int(HIWORD(UINT_PTR(m.lParam))));
            }};
}
template <class D>
MessageMapEntry OnSysCommandMessage(void (D::*h)(UINT, LPARAM))
{
    return {WM_SYSCOMMAND, 0, 0,
            [h](Dialog& d, const Message& m) { (static_cast<D&>(d).*h)(UINT(m.wParam), m.lParam); }};
}
template <class D>
MessageMapEntry OnPaintMessage(void (D::*h)())
{
    return {WM_PAINT, 0, 0, [h](Dialog& d, const Message&) { (static_cast<D&>(d).*h)(); }};
}

// ---- data exchange -------------------------------------------------------

class DataExchange {
public:
    DataExchange(Dialog* dlg, bool saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}
    const bool m_bSaveAndValidate;
    Dialog* const m_pDlgWnd;
    int m_idLastControl = 0;
    // Stop the exchange after the user was told why (throws).
    [[noreturn]] void Fail();
};

void DDX_Control(DataExchange* pDX, int id, Window& control);
void DDX_Text(DataExchange* pDX, int id, String& value);
void DDX_Text(DataExchange* pDX, int id, int& value);
void DDV_MinMaxInt(DataExchange* pDX, int value, int minVal, int maxVal);

// "%d" over the first 63 code units: leading blanks and a sign, then
// digits; what follows is ignored. Out-of-range numbers saturate.
bool ScanInt(QStringView text, int& value);
// The same scan without saturation: a number far outside 64 bits comes out
// merely far outside the int range.
bool ScanNumber(QStringView text, long long& value);

// ---- menus ---------------------------------------------------------------

class Menu {
public:
    struct Item {
        UINT flags;
        UINT id;
        QString text;
    };
    void AppendMenu(UINT flags, UINT id = 0, const QString& text = {});
    // MF_CHECKED or MF_UNCHECKED; the previous state, or -1 without such an item.
    int CheckMenuItem(UINT id, UINT check);
    const std::vector<Item>& items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

// ---- dialogs -------------------------------------------------------------

class Dialog : public Window {
public:
    explicit Dialog(int templateId);
    ~Dialog() override;

    // Runs the dialog modally; returns what EndDialog was given, or -1 when
    // the dialog could not be created. While it runs, every other window of
    // the program takes no input except the dialog's own (windows that have
    // its host widget as their Qt parent); timers and events go on. Its
    // owner is the dialog whose handler opens it, else the active window.
    int DoModal();
    // Creates and shows the dialog without a modal loop (tests, benchmarks).
    bool Create();
    void EndDialog(int result);
    bool IsEnded() const { return m_ended; }
    int Result() const { return m_result; }

    bool UpdateData(bool saveAndValidate = true);

    Window* GetDlgItem(int id);
    void SetDlgItemText(int id, const QString& text);
    void SetDlgItemInt(int id, UINT value, bool isSigned = true);
    UINT GetDlgItemInt(int id, bool* translated = nullptr, bool isSigned = true);

    void GetClientRect(Rect& r) const;
    void ScreenToClient(Rect& r) const;
    bool IsIconic() const;

    // A period from 1 to 0x7FFFFFFF ms runs as given, 0 at 10 ms, above
    // 0x7FFFFFFF at 0x7FFFFFFF; setting a running timer restarts its
    // countdown. Ticks stay on the grid of periods from the start; a tick
    // that comes after periods passed unhandled is one tick, not a burst
    // of the missed ones. A timer does not tick again while the handler of
    // its previous tick still runs (in a message box, say); other timers
    // and events go on.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
    bool KillTimer(UINT_PTR id);
    bool IsTimerRunning(UINT_PTR id) const;
    int TimerInterval(UINT_PTR id) const;  // ms in force, -1 when stopped
    bool IsTimerPrecise(UINT_PTR id) const;  // running, and kept to its grid

    int MessageBox(const QString& text, const QString& caption = {}, UINT type = MB_OK);
    Menu* GetSystemMenu(bool revert);
    void SetIcon(const QIcon& icon, bool big);
    // Inside WM_PAINT only: draws an icon on the dialog's client area.
    void DrawIcon(int x, int y, const QIcon& icon, int size);

    // Runs a message through the map now (what a window procedure does).
    void Dispatch(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Raised by a control; dropped while a data exchange runs.
    void Notify(int id, UINT code);
    bool InDataExchange() const { return m_exchangeDepth > 0; }
    // Whether the message map has a WM_CONTROLKEY entry for the key.
    bool TakesControlKey(int id, int key) const;

    // The toolkit window: the Qt parent of any other window the dialog
    // opens, so that the window is not blocked while the dialog is modal.
    QWidget* hostWidget() const;
    const DialogTemplate* dialogTemplate() const { return m_template; }
    // Pixels of one dialog unit horizontally (x4) and vertically (x8).
    int BaseUnitX() const { return m_baseX; }
    int BaseUnitY() const { return m_baseY; }
    int MapX(int du) const;
    int MapY(int du) const;
    // Shows the system menu at a place in client coordinates. It offers
    // what the template's styles allow: move and close always, minimise and
    // maximise with their boxes, restore with either, size when resizable.
    void PopupSystemMenu(int x, int y);
    // Only a dialog whose template has a maximise box can change its size.
    bool IsResizable() const;
    // The system menu opened from the keyboard (F10, Shift+F10, the Menu
    // key): below the focused control, else at the client's top-left.
    void PopupSystemMenuFromKeyboard();
    // A key for an entry of the system menu: pressed anywhere in the window
    // it chooses the entry, and the menu shows it beside the entry.
    void SetSystemMenuKey(UINT id, const QKeySequence& key);
    // Shown as a tool tip where the pointer rests on the client area with
    // no control under it: the only hint that a right click there opens
    // the system menu. Empty: none.
    void SetFreeAreaHint(const QString& text);
    // Shows the hint for the pointer at `globalPos`; false (nothing shown)
    // when there is no hint or a control is under the pointer.
    bool ShowFreeAreaHint(const QPoint& globalPos);

protected:
    virtual const MessageMap* GetMessageMap() const { return nullptr; }
    virtual void DoDataExchange(DataExchange*) {}
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // The layer's own handling of messages nobody mapped.
    void Default();
    void DefaultSysCommand(UINT nID, LPARAM lParam);

private:
    friend class DialogHost;
    // Builds the window from the template: false when the template or a
    // hosted control's class is missing.
    bool Build();
    void CreateHostWindow(const DialogTemplate& t);
    void ApplyTemplateFont(const DialogTemplate& t);  // and the dialog units
    void SizeToTemplate(const DialogTemplate& t);
    void AddSystemMenuKey(const DialogTemplate& t);
    void AddMenuKeys();
    // An entry's text with its key, if it has one, after a tab.
    QString MenuEntryText(const QString& text, UINT id) const;
    void CreateControls(const DialogTemplate& t);
    QWidget* CreateControl(const ItemTemplate& it, QRect& geom);
    // Style, place, names and focus of a new control.
    void SetUpControl(const ItemTemplate& it, QWidget* w, const QRect& geom,
                      QWidget*& previousTab);
    bool Start(bool modal);
    bool HasStyle(unsigned dialogStyle) const;
    void DefaultMessage(const Message& m);
    void RunHandler(const std::function<void()>& f);

    int m_templateId;
    const DialogTemplate* m_template = nullptr;
    // Guarded: an owner's destruction takes its owned windows with it.
    QPointer<DialogHost> m_host;
    std::map<int, std::unique_ptr<Window>> m_items;
    std::map<UINT_PTR, PeriodicTimer*> m_timers;
    Menu m_sysMenu;
    std::map<UINT, QKeySequence> m_sysMenuKeys;
    QString m_freeAreaHint;
    QIcon m_icon;
    int m_exchangeDepth = 0;
    int m_baseX = 0, m_baseY = 0;
    bool m_ended = false;
    int m_result = 0;
    const Message* m_current = nullptr;
    std::unique_ptr<QStyle> m_style;
};

} // namespace fw
