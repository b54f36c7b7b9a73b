#include "loginsunderway.h"

#include <vector>

namespace sdkstandin {

LoginsUnderWay::Entry::Entry(LoginsUnderWay &owner, std::shared_ptr<devsim::Client> client)
    : m_owner(owner), m_client(std::move(client))
{
    std::lock_guard<std::mutex> g(m_owner.m_lock);
    m_generation = m_owner.m_generation;
    m_owner.m_clients.insert(m_client);
}

LoginsUnderWay::Entry::~Entry()
{
    std::lock_guard<std::mutex> g(m_owner.m_lock);
    m_owner.m_clients.erase(m_client);
}

bool LoginsUnderWay::Entry::Stands() const
{
    std::lock_guard<std::mutex> g(m_owner.m_lock);
    return m_generation == m_owner.m_generation;
}

void LoginsUnderWay::CutOff()
{
    std::vector<std::shared_ptr<devsim::Client>> clients;
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_generation;
        clients.assign(m_clients.begin(), m_clients.end());
    }
    // A connect or a request waiting on a closed connection returns at once. Every connection is shut before any
    // close waits for its reader: the readers end side by side, so the clean-up does not grow with the logins under
    // way (one after another, each waiting for its reader's turn on a loaded machine, they took seconds).
    for (const auto &client : clients)
        client->Shut();
    for (const auto &client : clients)
        client->Close();
}

} // namespace sdkstandin
