/*
 * Stores each URL's latest state before announcing it, on one board per process.
 */
#include "netstatus.h"

namespace comm {

void NetStatusBoard::set(const QString& url, const NetState& state)
{
    m_states.insert(url, state);
    emit changed(url, state);
}

NetStatusBoard& NetStatus()
{
    static NetStatusBoard board;
    return board;
}

} // namespace comm
