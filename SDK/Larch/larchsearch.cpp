// LAN search of the Larch adapter over the Sadp library.
#include "sdkhikconnect.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Copies a fixed-size text field, always terminated within the destination.
void CopyField(char *to, size_t toSize, const char *from, size_t fromSize)
{
    // One byte is kept for the terminator, so toSize must be at least 1. The source needs no
    // terminator of its own, as the scan stops at fromSize: a full 40-byte source into a 25-byte
    // target leaves 24 characters and the 0.
    const size_t n = std::min(toSize - 1, fromSize);
    size_t len = 0;
    while (len < n && from[len])
        ++len;
    std::memcpy(to, from, len);
    to[len] = 0;
}

} // namespace

int HikDeviceType(int typeCode, bool fromSearch)
{
    if (typeCode == 20 || (typeCode >= 27 && typeCode <= 29))
        return KOVO_DEV_NVR;
    // These long codes count only in search answers: 2201 gives NVR from a search but falls
    // through to DVR at a login.
    if (fromSearch && ((typeCode >= 2201 && typeCode <= 2206) || (typeCode >= 701 && typeCode <= 704)))
        return KOVO_DEV_NVR;
    if (typeCode >= 30 && typeCode <= 69)
        return KOVO_DEV_IPC;
    return KOVO_DEV_DVR;
}

void FillSearchRow(const SadpDeviceRecord &device, int factory, const std::string &password, SearchRow *row)
{
    CopyField(row->szName, 25, device.description, sizeof device.description);
    CopyField(row->szIp, sizeof row->szIp, device.address, sizeof device.address);
    std::strcpy(row->szUser, "admin");
    CopyField(row->szPassword, sizeof row->szPassword, password.c_str(), password.size());
    row->nPort = device.port;
    CopyField(row->szMac, 21, device.mac, sizeof device.mac);
    row->nDevType = HikDeviceType(device.typeCode, true);
    row->nFactory = factory;
}

void SDKHIKConnect::OnSearchFound(const SadpDeviceRecord *device, void *user)
{
    SDKHIKConnect *self = static_cast<SDKHIKConnect *>(user);
    if (!self || !device)
        return;
    const int factory = self->m_factory;
    // The row is filled inside Add, from the record and the adapter's configured search password.
    self->m_rows.Add([&](SearchRow &row) { FillSearchRow(*device, factory, self->m_searchPassword, &row); });
}

bool SDKHIKConnect::Kovo_SearchDevice(SearchRow *pRows, int *pCount, int nWaitMs)
{
    std::lock_guard<std::mutex> lock(m_searchLock);
    // Emptied before the search starts, so answers of an earlier search do not mix in.
    m_rows.Reset();
    m_sadp.SADP_Start_V30(&SDKHIKConnect::OnSearchFound, 1, this);
    // Cut short by the SDK's clean-up (a close).
    m_rows.WaitForAnswers(nWaitMs);
    const bool ok = m_sadp.SADP_Stop() != 0;
    // Rows are copied out whatever the stop returned; the result tells only of the stop.
    m_rows.CopyOut(pRows, pCount);
    return ok;
}
