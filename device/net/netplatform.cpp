/*
 * Keeps connections alive between uses, in a slot for each URL, and hands them to ports. probe()
 * and a closing port park a connection; open() takes it or starts a new one, and waits in a nested
 * event loop until it is ready or has failed. After a loss, calls to node() drive the
 * reconnecting: tryAgain() parks a connection while it connects, and a later open() picks it up.
 * expire() ends what was not taken in time, and NetStatus holds the phase reached for a URL.
 */
#include "netplatform.h"

#include "netport.h"
#include "netstatus.h"
#include "portprobe.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace comm::net {

namespace {

NetState::Phase PhaseOf(NetConnection::Stage s)
{
    switch (s) {
    case NetConnection::Stage::Connecting: return NetState::Phase::Connecting;
    case NetConnection::Stage::Negotiating: return NetState::Phase::Negotiating;
    case NetConnection::Stage::Ready: return NetState::Phase::Open;
    case NetConnection::Stage::Failed: return NetState::Phase::Failed;
    case NetConnection::Stage::Dropped: return NetState::Phase::Lost;
    }
    return NetState::Phase::Idle;
}

void Tell(const QString& url, NetState::Phase phase, const DeviceError& why = {})
{
    // Starts from the stored state, so attempt and pauseMs survive; the error is replaced, and a
    // call without one clears it.
    NetState st = NetStatus().state(url);
    st.phase = phase;
    st.error = why;
    if (phase == NetState::Phase::Connecting)
        st.settingsStayLocal = false;
    NetStatus().set(url, st);
}

} // namespace

void WaitWhileIn(NetConnection* conn, NetConnection::Stage stage)
{
    QEventLoop loop;
    QObject::connect(conn, &NetConnection::progress, &loop, &QEventLoop::quit);
    // The stage is tested before the first exec(): a connection that has already left it may emit
    // nothing more, and the loop would not end.
    while (conn->stage() == stage)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::unique_ptr<NetConnection> NetPlatform::takeParked(const QString& url)
{
    auto it = m_slots.find(url);
    if (it == m_slots.end() || !it->second.parked)
        return nullptr;
    std::unique_ptr<NetConnection> conn = std::move(it->second.parked);
    // The park's watch and a retry's pause handler both have the connection itself as receiver, so
    // this one call removes both. Its socket and timer links have other senders and stay.
    conn->disconnect(conn.get());  // the park's watch on it
    if (!conn->alive())
        return nullptr;
    return conn;
}

void NetPlatform::park(std::unique_ptr<NetConnection> conn, int ms)
{
    const QString url = conn->address().url();
    Slot& slot = m_slots[url];
    slot.parked = std::move(conn);
    slot.parkedUntil = QDeadlineTimer(ms);
    NetConnection* c = slot.parked.get();
    // A parked connection that ends is dropped at once: no one takes a
    // dead one for a live one.
    QObject::connect(c, &NetConnection::progress, c, [this, url, c] {
        if (c->alive())
            return;
        // The slot may hold another connection by now, hence the pointer test. The deletion is
        // deferred because this runs inside the connection's own signal, and deleting it here
        // would destroy the sender while it emits.
        auto it = m_slots.find(url);
        if (it != m_slots.end() && it->second.parked.get() == c)
            it->second.parked.release()->deleteLater();
    });
    if (!m_expiry) {
        m_expiry = new QTimer;
        // With a look each 250 ms, a parked connection can outlive its deadline by about that
        // much.
        m_expiry->setInterval(250);
        QObject::connect(m_expiry, &QTimer::timeout, [this] { expire(); });
    }
    m_expiry->start();
}

void NetPlatform::expire()
{
    bool any = false;
    for (auto& [url, slot] : m_slots) {
        if (!slot.parked)
            continue;
        if (slot.parkedUntil.hasExpired()) {
            // Until the deferred deletion happens the connection can still change stage; cut off,
            // it no longer reaches its watchers.
            slot.parked->disconnect(slot.parked.get());
            slot.parked.release()->deleteLater();
            // While a loss is being retried, the status keeps telling of that instead of going
            // idle.
            if (!slot.retrying)
                Tell(url, NetState::Phase::Idle);
        } else {
            any = true;
        }
    }
    if (!any)
        m_expiry->stop();
}

bool NetPlatform::probe(const QString& path, DeviceError* error)
{
    NetAddress address;
    if (ParseNetAddress(path, &address) != NetAddress::Fault::None)
        return m_beneath->probe(path, error);
    const QString url = address.url();
    // Taking the connection and parking it again restarts its time, so the open that follows has
    // the full kParkMs.
    if (std::unique_ptr<NetConnection> conn = takeParked(url)) {
        park(std::move(conn), kParkMs);
        return true;
    }
    // The probe is a connection the server accepts; the open that follows
    // takes it (and waits for its negotiation).
    auto conn = std::make_unique<NetConnection>(address);
    Tell(url, NetState::Phase::Connecting);
    conn->start();
    WaitWhileIn(conn.get(), NetConnection::Stage::Connecting);
    if (!conn->alive()) {
        Tell(url, NetState::Phase::Failed, conn->error());
        if (error)
            *error = conn->error();
        return false;
    }
    Tell(url, PhaseOf(conn->stage()));
    park(std::move(conn), kParkMs);
    return true;
}

std::unique_ptr<PlatformPort> NetPlatform::open(const QString& path, const LineSettings& line, QDeadlineTimer deadline,
                                                DeviceError* error, bool* claimed)
{
    NetAddress address;
    if (ParseNetAddress(path, &address) != NetAddress::Fault::None)
        return m_beneath->open(path, line, deadline, error, claimed);
    *claimed = false;  // a failed connection holds nothing: a return may try again
    const QString url = address.url();
    std::unique_ptr<NetConnection> conn = takeParked(url);
    if (!conn) {
        conn = std::make_unique<NetConnection>(address);
        Tell(url, NetState::Phase::Connecting);
        conn->start();
    }
    // A parked connection may be at any live stage, so both waits are made, and one whose stage
    // has passed returns at once. Raw TCP goes from Connecting straight to Ready and skips the
    // second.
    WaitWhileIn(conn.get(), NetConnection::Stage::Connecting);
    if (conn->stage() == NetConnection::Stage::Negotiating)
        Tell(url, NetState::Phase::Negotiating);
    WaitWhileIn(conn.get(), NetConnection::Stage::Negotiating);
    if (conn->stage() != NetConnection::Stage::Ready) {
        Tell(url, NetState::Phase::Failed, conn->error());
        *error = conn->error();
        return nullptr;
    }
    Slot& slot = m_slots[url];
    slot.retrying = false;
    slot.attempt = 0;
    // A reused connection may have had its settings told already, and NetPort::setLine() will not
    // say so twice, so the status takes the note from the connection.
    const bool told = conn->settingsTold();
    NetState st = NetStatus().state(url);
    st.phase = NetState::Phase::Open;
    st.error = DeviceError();
    st.attempt = 0;
    st.pauseMs = 0;
    st.settingsStayLocal = told;
    NetStatus().set(url, st);
    auto port = std::make_unique<NetPort>(std::move(conn), [this, url](std::unique_ptr<NetConnection> back) {
        // A dead connection is not parked; it is destroyed as this callback returns.
        if (!back->alive())
            return;
        park(std::move(back), kParkMs);
        if (!m_slots[url].retrying)
            Tell(url, NetState::Phase::Idle);
    });
    QObject::connect(port.get(), &PlatformPort::lost, port.get(), [this, url](const DeviceError& why) {
        Slot& s = m_slots[url];
        s.retrying = true;
        s.attempt = 0;
        // The first try after the first pause: the look at the loss itself
        // starts none (with reconnecting off nothing looks again).
        s.nextTry = QDeadlineTimer(kFirstPauseMs);
        Tell(url, NetState::Phase::Lost, why);
    });
    return port;
}

QString NetPlatform::identity(const QString& path)
{
    NetAddress address;
    if (ParseNetAddress(path, &address) != NetAddress::Fault::None)
        return m_beneath->identity(path);
    return address.url();
}

// A network port is "there" while a connection to it is ready to be
// taken. Asked after a loss, it starts the next try once the pause is over.
DeviceNode NetPlatform::node(const QString& path)
{
    NetAddress address;
    if (ParseNetAddress(path, &address) != NetAddress::Fault::None)
        return m_beneath->node(path);
    const QString url = address.url();
    Slot& slot = m_slots[url];
    DeviceNode n;
    if (slot.parked && slot.parked->stage() == NetConnection::Stage::Ready) {
        // The same number that NetPort::instance() gives once open() has taken this connection, so
        // the two can be matched.
        n.id[0] = slot.parked->serial();
        n.valid = true;
        return n;
    }
    // One try at a time: none without a loss, none while a connection is parked, none before the
    // pause is over.
    if (slot.retrying && !slot.parked && slot.nextTry.hasExpired())
        tryAgain(url, address);
    return n;
}

void NetPlatform::tryAgain(const QString& url, const NetAddress& address)
{
    Slot& slot = m_slots[url];
    ++slot.attempt;
    auto conn = std::make_unique<NetConnection>(address);
    NetConnection* c = conn.get();
    // Changed directly and not through Tell(), which would clear the error of the last failure
    // while the new try runs.
    NetState st = NetStatus().state(url);
    st.phase = NetState::Phase::Connecting;
    st.attempt = slot.attempt;
    NetStatus().set(url, st);
    // Parked while it tries: the next look takes it once it is ready.
    park(std::move(conn), kParkMs + NetConnection::kConnectMs + NetConnection::kNegotiateMs);
    // Connected after the watch set in park(), so on a failure the slot is emptied first and the
    // pause is set next. The watch defers the deletion, so c is still valid here.
    QObject::connect(c, &NetConnection::progress, c, [this, url, c] {
        if (c->alive())
            return;
        Slot& s = m_slots[url];
        // The pauses run 500, 1000, 2000, 4000, then 8000 from the fifth failure on. Capping the
        // shift at 8 keeps the value before qMin at 128000 or less, so a long row of failures
        // cannot overflow it.
        const int pause = qMin(kMaxPauseMs, kFirstPauseMs << qMin(s.attempt - 1, 8));
        s.nextTry = QDeadlineTimer(pause);
        NetState state = NetStatus().state(url);
        state.phase = NetState::Phase::Retrying;
        state.error = c->error();
        state.attempt = s.attempt;
        state.pauseMs = pause;
        NetStatus().set(url, state);
    });
    // Started last, so that even a quick failure finds both handlers connected.
    c->start();
}

bool NetPlatform::accessible(const QString& path)
{
    NetAddress address;
    if (ParseNetAddress(path, &address) != NetAddress::Fault::None)
        return m_beneath->accessible(path);
    // Uses find(), so unlike node() this neither adds a slot nor starts a try.
    const auto it = m_slots.find(address.url());
    return it != m_slots.end() && it->second.parked
           && it->second.parked->stage() == NetConnection::Stage::Ready;
}

DeviceUse NetPlatform::holders(const QString& path)
{
    if (!IsNetworkPath(path))
        return m_beneath->holders(path);
    return {};
}

DeviceMonitor* NetPlatform::makeMonitor(QObject* parent) { return m_beneath->makeMonitor(parent); }

void NetPlatform::dropAll()
{
    // Clearing the slots destroys their connections at once. The timer has no parent and is
    // deleted by hand; with the pointer null, a later park() would make a new one.
    m_slots.clear();
    delete m_expiry;
    m_expiry = nullptr;
}

namespace {

NetPlatform& TheNetPlatform()
{
    static NetPlatform platform;
    return platform;
}

// Kept connections end with the application, while their sockets still
// have an event loop to leave: a static's end comes too late for them.
void DropKeptConnections() { TheNetPlatform().dropAll(); }

} // namespace

Platform& NetworkOver(Platform& beneath)
{
    NetPlatform& platform = TheNetPlatform();
    static bool hooked = false;
    // Without an application the hook waits for a later call; once added, the routine runs as the
    // application object is destroyed.
    if (!hooked && QCoreApplication::instance()) {
        hooked = true;
        qAddPostRoutine(DropKeptConnections);
    }
    // Just the pointer is kept, so the platform beneath must outlive its use here; a later call
    // replaces it for all users of the one shared platform.
    platform.setBeneath(&beneath);
    return platform;
}

} // namespace comm::net
