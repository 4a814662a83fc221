// What every case needs: clocks, the result line, waiting in the event
// loop, meters that watch the dialog, and the real main dialog on the
// peer's pty.
#pragma once

#include "data.h"
#include "peer.h"

#include "ctavodlg.h"
#include "fw.h"
#include "logarea.h"
#include "mscomm.h"
#include "portmap.h"
#include "resource.h"
#include "services.h"
#include "textcontrol.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace bench {


inline int64_t CpuNs(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
inline int64_t ThreadCpuNs() { return CpuNs(CLOCK_THREAD_CPUTIME_ID); }
inline int64_t ProcessCpuNs() { return CpuNs(CLOCK_PROCESS_CPUTIME_ID); }

// The number of the first line of a /proc status file that `format` (one
// %lld) reads; -1 when there is none.
inline long long StatusField(const char* path, const char* format)
{
    FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    char line[256];
    long long n = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, format, &n) == 1)
            break;
    }
    std::fclose(f);
    return n;
}

// Peak resident set so far, in bytes.
inline int64_t PeakRss()
{
    const long long kb = StatusField("/proc/self/status", "VmHWM: %lld kB");
    return kb < 0 ? -1 : int64_t(kb) * 1024;
}

class Result {
public:
    void Add(const std::string& key, const std::string& value) { m_out << ' ' << key << '=' << value; }
    void Add(const std::string& key, double value)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.12g", value);
        Add(key, std::string(buf));
    }
    void Print() const
    {
        std::printf("RESULT%s\n", m_out.str().c_str());
        std::fflush(stdout);
    }

private:
    std::ostringstream m_out;
};

// Runs `loop` until something quits it; false when `timeoutMs` passed first.
inline bool Run(QEventLoop& loop, int timeoutMs)
{
    bool timedOut = false;
    QTimer t;
    t.setSingleShot(true);
    QObject::connect(&t, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    t.start(timeoutMs);
    loop.exec();
    return !timedOut;
}

inline void Idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the loop run until `fd` is readable.
inline bool WaitReadable(int fd, int timeoutMs)
{
    QEventLoop loop;
    QSocketNotifier n(qintptr(fd), QSocketNotifier::Read);
    QObject::connect(&n, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    return Run(loop, timeoutMs);
}

// Lets the loop run until `done` holds, looking every 10 ms.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(10);
    return Run(loop, timeoutMs);
}

// A 10 ms tick in the dialog's thread; the largest gap between ticks is
// the longest time the event loop did not get round to its timers.
class TickMeter : public QObject {
public:
    TickMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const int64_t now = NowNs();
            if (m_on)
                m_maxGap = std::max(m_maxGap, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    void Begin()
    {
        m_on = true;
        m_maxGap = 0;
        m_last = NowNs();
    }
    void End() { m_on = false; }
    double MaxGapMs() const { return double(m_maxGap) / 1e6; }

private:
    QTimer m_timer;
    bool m_on = false;
    int64_t m_last = 0;
    int64_t m_maxGap = 0;
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    void Reset() { m_count = 0; }
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

// Watches the paint events of the receive area's viewport. Once armed, the
// first paint that starts while `shown` holds completes the wait; the time
// is taken when the loop comes back after that paint (and its flush).
class PaintProbe : public QObject {
public:
    explicit PaintProbe(QWidget* viewport) { viewport->installEventFilter(this); }

    void Arm(std::function<bool()> shown, QEventLoop* loop)
    {
        m_shown = std::move(shown);
        m_loop = loop;
        m_armed = true;
        m_done = false;
    }
    void Disarm()
    {
        m_armed = false;
        m_loop = nullptr;
    }
    bool Done() const { return m_done; }
    int64_t DoneNs() const { return m_doneNs; }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && m_armed && m_shown()) {
            m_armed = false;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_doneNs = NowNs();
                    m_done = true;
                    if (m_loop)
                        m_loop->quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<bool()> m_shown;
    QEventLoop* m_loop = nullptr;
    bool m_armed = false;
    bool m_done = false;
    int64_t m_doneNs = 0;
};

// The real main dialog, offscreen, its COM15 mapped to the peer's pty.
class Session {
public:
    ~Session()
    {
        m_dlg.reset();
        fw::testing::SetMessageBoxHook({});
    }

    bool Open(const std::string& ptyPath, bool hex, std::string* error)
    {
        InstallResources();
        RegisterSerialControl();
        comm::ResetPortPaths();
        fw::testing::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
            m_boxes += r.text.toStdString() + "; ";
            return int(fw::IDOK);
        });
        comm::SetPortPath(15, QString::fromLocal8Bit(ptyPath.c_str()));
        m_dlg = std::make_unique<CtavoDlg>();
        if (!m_dlg->Create()) {
            *error = "the dialog was not created";
            return false;
        }
        QWidget* host = m_dlg->hostWidget();
        WaitUntil([host] { return host->windowHandle() && host->windowHandle()->isExposed(); }, 5000);

        m_area = m_dlg->m_editReceive.widget();
        m_text = fw::TextControlOf(m_area);
        m_scroll = qobject_cast<QAbstractScrollArea*>(m_area);
        m_log = dynamic_cast<fw::LogArea*>(m_area);
        if (!m_text || !m_scroll) {
            *error = "the receive area is not a scrolling text control";
            return false;
        }

        if (hex)
            m_dlg->GetDlgItem(IDC_CHECK_HEXDISPLAY)->SendMessage(fw::BM_SETCHECK, fw::BST_CHECKED);
        Click(IDC_BUTTON_OPENPORT);
        if (!m_dlg->m_ctrlComm.GetPortOpen()) {
            *error = "the port did not open: " + m_boxes;
            return false;
        }
        return true;
    }

    void Click(int id)
    {
        if (auto* b = qobject_cast<QAbstractButton*>(m_dlg->GetDlgItem(id)->widget()))
            b->click();
    }

    CtavoDlg& Dlg() { return *m_dlg; }
    QWidget* Viewport() const { return m_scroll->viewport(); }
    fw::TextControl* Text() const { return m_text; }
    QWidget* Area() const { return m_area; }
    fw::LogArea* Log() const { return m_log; }
    int64_t Received() const { return int64_t(quint32(m_dlg->m_nReceiveCount)); }

    // The counter shows `count`, the area holds all of the member's text,
    // and its last row is in view.
    bool AllShown(int64_t count) const
    {
        if (Received() != count || m_text->textLength() != m_dlg->m_strReceive.GetLength())
            return false;
        if (m_log)
            return m_log->firstVisibleRow() + m_log->visibleRows() >= m_log->model().rowCount();
        const QScrollBar* sb = m_scroll->verticalScrollBar();
        return sb->value() == sb->maximum();
    }

    // Whether the member and the area hold exactly what `sent` shows as.
    std::string Check(const std::string& sent, bool hex) const
    {
        bool given = false;
        return Check(
            [&](std::string* block) {
                if (given)
                    return false;
                given = true;
                *block = sent;
                return true;
            },
            hex);
    }

    // The same for bytes that come block by block from `next` (false after
    // the last), so that a big flood need not be held twice.
    std::string Check(const std::function<bool(std::string*)>& next, bool hex) const
    {
        static const char digits[] = "0123456789abcdef";
        const fw::SharedText& got = m_dlg->m_strReceive.shared();
        qsizetype at = 0;
        auto expect = [&](char16_t c) {
            if (at >= got.size() || got.at(at) != c)
                return false;
            ++at;
            return true;
        };
        std::string sent;
        size_t offset = 0;
        while (next(&sent)) {
            for (size_t k = 0; k < sent.size(); ++k) {
                const unsigned char b = (unsigned char)sent[k];
                bool ok = true;
                if (hex) {
                    if (b >= 16)
                        ok = expect(char16_t(digits[b >> 4]));
                    ok = ok && expect(char16_t(digits[b & 15])) && expect(u' ');
                } else if (b != 0) {
                    ok = expect(char16_t(b));
                }
                if (!ok)
                    return "member-differs-at-byte-" + std::to_string(offset + k);
            }
            offset += sent.size();
        }
        if (at != got.size())
            return "member-too-long";
        if (!m_log)
            return got == QStringView(m_text->text()) ? "ok" : "area-differs";
        // In pieces: a copy of a big text would raise the peak for nothing.
        if (m_log->textLength() != got.size())
            return "area-differs";
        constexpr qsizetype kPiece = 1 << 20;
        for (qsizetype from = 0; from < got.size(); from += kPiece) {
            const qsizetype to = std::min(got.size(), from + kPiece);
            if (m_log->textRange(from, to) != got.mid(from, to))
                return "area-differs";
        }
        return "ok";
    }

    const std::string& Boxes() const { return m_boxes; }

private:
    std::unique_ptr<CtavoDlg> m_dlg;
    QWidget* m_area = nullptr;
    fw::TextControl* m_text = nullptr;
    QAbstractScrollArea* m_scroll = nullptr;
    fw::LogArea* m_log = nullptr;
    std::string m_boxes;
};

inline bool ParseMode(const std::string& s, bool* hex)
{
    if (s != "text" && s != "hex")
        return false;
    *hex = s == "hex";
    return true;
}

inline int Fail(const std::string& why)
{
    Result r;
    r.Add("status", "error");
    std::fprintf(stderr, "case failed: %s\n", why.c_str());
    r.Print();
    return 1;
}

// Everything a case needs before it measures: the peer with its data
// ready and the dialog with the port open.
struct Bench {
    Peer peer;
    std::unique_ptr<QApplication> app;
    Session session;
    std::string error;
    // Where COM15 is to lead instead of the peer's pty slave (a network
    // port in front of it); unset: the slave itself.
    std::function<bool(const std::string& slave, std::string* path)> route;

    bool Start(int& argc, char** argv, const PeerJob& job, bool hex)
    {
        // The peer goes first, before the toolkit starts threads.
        if (!peer.Start(job, &error))
            return false;
        app = std::make_unique<QApplication>(argc, argv);
        std::string path = peer.SlavePath();
        if (route && !route(peer.SlavePath(), &path)) {
            error = "the route to the pty could not be made";
            return false;
        }
        if (!session.Open(path, hex, &error))
            return false;
        if (!peer.WaitReady(120000)) {
            error = "the peer did not get ready";
            return false;
        }
        Idle(300);  // let start-up work settle
        return true;
    }
};

} // namespace bench
