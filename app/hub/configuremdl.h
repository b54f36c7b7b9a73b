#ifndef CONFIGUREMDL_H
#define CONFIGUREMDL_H

#include "processbase.h"

#include "core/mythread.h"

#include <vector>

class CNetSdkInterface;
struct DEVICE_INFO;

// The configuration and PTZ module: every request from 252 to 349 is one
// adapter call on the module thread (PTZ presets, cruises and movements,
// configuration blocks, decoder binding and display mode, alarm outputs,
// network settings), with PTZ results mirrored into the data store. Actions
// (261) and channel options (271) for a logged-out device are parked behind a
// login request (202) and finished with its answer. Notification 276 runs a
// LAN search with every loaded adapter at once.
//
// Configuration buffers travel in word 4 as handle-table tokens; the poster
// keeps the buffer until the answer comes.
class CConfigureMdl : public CProcessBase
{
    Q_OBJECT
public:
    enum { SearchWorkers = 10 };

    explicit CConfigureMdl(CLogicMdl *hub);
    ~CConfigureMdl() override;

    // The order a LAN search starts its adapters in: each step is one
    // factory code, started after the factory code it waits for has ended
    // (-1: at once). Factory 3 waits for 11 when both are loaded, 5 for 0,
    // 1 for 5; the rows' merge relies on it.
    struct SearchStart
    {
        int factory;
        int waitFor;
    };
    static std::vector<SearchStart> PlanSearch(const std::vector<int> &factories);

protected:
    int HandleRequest(const MdlMessage &record) override;
    int HandleNotify(const MdlMessage &record) override;
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override;

private:
    // PTZ (configureptz.cpp)
    int HandlePtz(const MdlMessage &record, DEVICE_INFO *device, CNetSdkInterface *adapter);
    int HandleAction(const MdlMessage &record, DEVICE_INFO *device, CNetSdkInterface *adapter);
    // Configuration
    int HandleConfig(const MdlMessage &record, DEVICE_INFO *device, CNetSdkInterface *adapter);
    int HandleBind(const MdlMessage &record);
    int HandleChannelOptions(const MdlMessage &record, DEVICE_INFO *device, CNetSdkInterface *adapter);
    // 261 and 271: a logged-out device's request waits behind a login (202).
    int HandleLoginFirst(const MdlMessage &record);
    int HandleChangeNetwork(const MdlMessage &record);
    int HandleNetworkOverLan(const MdlMessage &record);
    void SyncClock(const MdlMessage &record);
    int Answer(const MdlMessage &request, int result, bool clearWord4 = false);
    // Parks the request behind a 202 when the device is logged out; true when parked.
    bool ParkBehindLogin(const MdlMessage &record);
    // LAN search (devicesearch.cpp)
    int StartDeviceSearch();
    // A worker's thread function; the context is its SearchContext.
    static int SearchWorker(void *context);
    void JoinSearchWorkers();

    // What a worker searches with, read once when it starts.
    struct SearchContext
    {
        CConfigureMdl *module = nullptr;
        CNetSdkInterface *adapter = nullptr;
    };
    struct Worker
    {
        CMyThread thread;
        SearchContext context;
        int factory = -1;
    };
    Worker m_workers[SearchWorkers];
};

#endif
