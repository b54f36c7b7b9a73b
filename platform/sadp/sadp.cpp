// The Sadp stand-in: repeats devsim's LAN search for devices of make "larch"
// on a thread of its own and reports each device once a search.
#include "sadp.h"

#include "lansearchloop.h"

namespace {

sdkstandin::LanSearchLoop &Loop()
{
    static sdkstandin::LanSearchLoop loop("larch");
    return loop;
}

} // namespace

int SADP_Start_V30(SadpFoundCallback callback, int, void *user)
{
    if (!callback)
        return 0;
    const bool started = Loop().Start([callback, user](const devsim::SearchResult &r, const std::string &mac) {
        using sdkstandin::CopyText;
        SadpDeviceRecord record;
        std::memset(&record, 0, sizeof record);
        CopyText(record.serial, sizeof record.serial, r.info.serial);
        CopyText(record.mac, sizeof record.mac, mac);
        CopyText(record.address, sizeof record.address, r.address);
        record.typeCode = r.info.typeCode;
        record.port = r.port;
        CopyText(record.firmware, sizeof record.firmware, r.info.firmware);
        CopyText(record.mask, sizeof record.mask, "255.0.0.0");
        CopyText(record.gateway, sizeof record.gateway, "127.0.0.1");
        CopyText(record.description, sizeof record.description, r.info.typeText);
        callback(&record, user);
    });
    return started ? 1 : 0;
}

int SADP_Stop()
{
    return Loop().Stop() ? 1 : 0;
}
