// LAN device search of Rowan.
#include "rowanadapter.h"

#include "ipv4text.h"

#include <vector>

namespace {

const int kSearchRecordSize = int(sizeof(WirecoreSearchRecord));   // 312
// Room for KOVO_SEARCH_MAX_ROWS records. The search may fill that many rows, so pRows must have
// space for them all.
const int kSearchBufferSize = KOVO_SEARCH_MAX_ROWS * kSearchRecordSize;

// Wirecore device kind to the interface's type code; 0 leaves the row's value.
int SearchTypeOf(int kind)
{
    switch (kind) {
    case WIRECORE_KIND_DVR: return KOVO_DEV_DVR;
    case WIRECORE_KIND_NVR: return KOVO_DEV_NVR;
    case WIRECORE_KIND_IPC: return KOVO_DEV_IPC;
    case WIRECORE_KIND_HVR: return KOVO_DEV_HVR;
    case WIRECORE_KIND_IVR: return KOVO_DEV_IVR;
    case WIRECORE_KIND_MVR: return KOVO_DEV_MVR;
    default: return 0;
    }
}

} // namespace

bool RowanAdapter::Kovo_SearchDevice(SearchRow *pRows, int *pCount, int nWaitMs)
{
    // Every failing return leaves pRows and *pCount untouched.
    if (!m_wc.lanSearch || !pRows)
        return false;
    std::vector<unsigned char> buffer(size_t(kSearchBufferSize), 0);
    int length = 0;
    // A successful search that returned no bytes also counts as failure, so true means that some
    // data came back.
    if (!m_wc.lanSearch(buffer.data(), kSearchBufferSize, &length, nWaitMs) || length <= 0)
        return false;
    // The clamp keeps the loop inside the buffer and count within KOVO_SEARCH_MAX_ROWS, whatever
    // length is reported.
    if (length > kSearchBufferSize)
        length = kSearchBufferSize;
    // A partial record at the end is dropped: 700 bytes give 700 / 312 = 2 rows.
    const int count = length / kSearchRecordSize;
    if (pCount)
        *pCount = count;
    for (int i = 0; i < count; ++i) {
        const unsigned char *record = buffer.data() + size_t(i) * size_t(kSearchRecordSize);
        WirecoreSearchRecord found;
        memcpy(&found, record, sizeof found);
        SearchRow &row = pRows[i];
        memset(row.szIp, 0, sizeof row.szIp);
        Ipv4ToDotted(found.net.ip, row.szIp, int(sizeof row.szIp));
        memcpy(row.szMac, found.net.mac, sizeof found.net.mac);
        // The terminator is added only when the copied bytes hold no zero; otherwise the text
        // already ends inside them.
        if (!memchr(row.szMac, 0, sizeof found.net.mac))
            row.szMac[sizeof found.net.mac] = '\0';
        row.nPort = found.net.port;
        memset(row.szUser, 0, sizeof row.szUser);
        strncpy(row.szUser, "admin", sizeof row.szUser - 1);
        memset(row.szPassword, 0, sizeof row.szPassword);
        const int type = SearchTypeOf(found.deviceKind);
        if (type != 0)
            row.nDevType = type;
        row.nFactory = m_factory;
        // A raw copy, so row.net and found.net must keep the same layout.
        memcpy(&row.net, &found.net, sizeof row.net);
    }
    return true;
}
