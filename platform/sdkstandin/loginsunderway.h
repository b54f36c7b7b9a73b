// The logins an SDK stand-in is making now, so that its clean-up cuts them off: a login waiting for a device that
// does not answer ends at once rather than at its time-out, and fails, whatever the device answers afterwards.
#pragma once

#include "devsimclient.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace sdkstandin {

class LoginsUnderWay
{
public:
    // One login under way, from before it connects until it is in the SDK's table or has failed.
    class Entry
    {
    public:
        Entry(LoginsUnderWay &owner, std::shared_ptr<devsim::Client> client);
        ~Entry();
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;
        // False once a clean-up has cut the login off: it is to fail. Asked under the SDK's lock as the login goes
        // into its table, so that a clean-up either finds it there or it fails.
        bool Stands() const;

    private:
        LoginsUnderWay &m_owner;
        std::shared_ptr<devsim::Client> m_client;
        uint64_t m_generation;
    };

    // Closes the connection of every login under way; those logins fail. Any thread, any number of callers.
    void CutOff();

private:
    std::mutex m_lock;
    uint64_t m_generation = 0;   // counts the clean-ups
    std::set<std::shared_ptr<devsim::Client>> m_clients;
};

} // namespace sdkstandin
