// The libdads stand-in: repeats devsim's LAN search for devices of make
// "spruce" on a thread of its own and reports each device once a search.
#include "dads.h"

#include "lansearchloop.h"
#include "standinlogin.h"

namespace {

sdkstandin::LanSearchLoop &Loop()
{
    // Built on the first call and shared by start and stop, so that a stop reaches the search an
    // earlier start began.
    static sdkstandin::LanSearchLoop loop("spruce");
    return loop;
}

} // namespace

int DAD_StartService(DadFoundCallback callback, void *user)
{
    if (!callback)
        return 0;
    // Captured by value in a mutable lambda: the lambda's own copy counts up with each report,
    // while this one stays 0.
    int index = 0;
    const bool started = Loop().Start([callback, user, index](const devsim::SearchResult &r,
                                                              const std::string &dashedMac) mutable {
        using sdkstandin::CopyText;
        // These arrays live on the stack of this one call, which is why a callback that keeps a
        // text must copy it.
        char name[DAD_NAME_SIZE], mac[DAD_MAC_SIZE], address[DAD_ADDRESS_SIZE], mask[DAD_ADDRESS_SIZE],
            gateway[DAD_ADDRESS_SIZE], type[DAD_TEXT_SIZE], firmware[DAD_TEXT_SIZE], serial[DAD_TEXT_SIZE];
        CopyText(name, r.info.name);
        CopyText(mac, dashedMac);
        CopyText(address, r.address);
        CopyText(mask, "255.0.0.0");
        CopyText(gateway, "127.0.0.1");
        CopyText(type, r.info.typeText);
        CopyText(firmware, r.info.firmware);
        CopyText(serial, r.info.serial);
        // Analogue and IP channels are reported as one sum: 4 and 2 arrive as 6.
        callback(index++, name, mac, address, mask, gateway, r.port, 80, type, firmware, serial,
                 r.info.channels + r.info.ipChannels, r.info.alarmInputs, r.info.alarmOutputs,
                 sdkstandin::KindCode(r.info.kind), user);
    });
    return started ? 1 : 0;
}

int DAD_StopService()
{
    return Loop().Stop() ? 1 : 0;
}
