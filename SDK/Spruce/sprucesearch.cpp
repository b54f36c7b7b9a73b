// LAN search of the Spruce adapter over the libdads library.
#include "sdktekconnect.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Copies at most fromSize bytes of a text, always terminated within the destination.
void CopyField(char *to, size_t toSize, const char *from, size_t fromSize)
{
    if (!from) {
        to[0] = 0;
        return;
    }
    const size_t n = std::min(toSize - 1, fromSize);
    size_t len = 0;
    while (len < n && from[len])
        ++len;
    std::memcpy(to, from, len);
    to[len] = 0;
}

} // namespace

void SDKTekConnect::OnSearchFound(int, const char *, const char *mac, const char *address, const char *, const char *,
                                  int port, int, const char *, const char *, const char *, int, int, int, int,
                                  void *user)
{
    SDKTekConnect *self = static_cast<SDKTekConnect *>(user);
    if (!self)
        return;
    const int factory = self->m_factory;
    self->m_rows.Add([&](SearchRow &row) {
        // The row comes cleared: no name.
        CopyField(row.szIp, sizeof row.szIp, address, DAD_ADDRESS_SIZE);
        std::strcpy(row.szUser, "admin");
        CopyField(row.szPassword, sizeof row.szPassword, self->m_searchPassword.c_str(),
                  self->m_searchPassword.size());
        row.nPort = port;
        CopyField(row.szMac, sizeof row.szMac, mac, DAD_MAC_SIZE);
        row.nDevType = DEVICE_TYPE;
        row.nFactory = factory;
    });
}

bool SDKTekConnect::Kovo_SearchDevice(SearchRow *pRows, int *pCount, int nWaitMs)
{
    std::lock_guard<std::mutex> lock(m_searchLock);
    m_rows.Reset();
    m_dads.DAD_StartService(&SDKTekConnect::OnSearchFound, this);
    // Cut short by the SDK's clean-up (a close).
    m_rows.WaitForAnswers(nWaitMs);
    const bool ok = m_dads.DAD_StopService() != 0;
    m_rows.CopyOut(pRows, pCount);
    return ok;
}
