// LAN device search of the configuration module: one worker per adapter,
// started in the order the search-result merge relies on.
#include "configuremdl.h"

#include "hubenvironment.h"

#include "data/datamanager.h"
#include "media/netsdkinterface.h"
#include "media/sdkmanager.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// How often a module thread that waits for one search before it starts the next looks for a close.
constexpr unsigned long kSearchStopCheckMs = 20;

} // namespace

std::vector<CConfigureMdl::SearchStart> CConfigureMdl::PlanSearch(const std::vector<int> &factories)
{
    auto loaded = [&](int fac) { return std::find(factories.begin(), factories.end(), fac) != factories.end(); };
    const bool both3And11 = loaded(3) && loaded(11);
    std::vector<SearchStart> plan;
    for (int fac : factories)
        if (fac != 5 && fac != 1 && !(fac == 3 && both3And11))
            plan.push_back({fac, -1});
    if (both3And11)
        plan.push_back({3, 11});
    if (loaded(5))
        plan.push_back({5, loaded(0) ? 0 : -1});
    if (loaded(1))
        plan.push_back({1, loaded(5) ? 5 : -1});
    return plan;
}

int CConfigureMdl::StartDeviceSearch()
{
    CSdkManager *sdk = HubSdkManager();
    std::vector<int> factories;
    for (CNetSdkInterface *adapter = sdk->FirstNetSdk(); adapter; adapter = sdk->NextNetSdk())
        factories.push_back(adapter->GetFac());

    MdlMessage started = MdlZeroed();
    started.code = 9;
    started.kind = MDL_KIND_NOTIFY;
    started.param[0] = int(factories.size());
    started.param[1] = -1;
    started.srcModule = MDL_MODULE_CONFIG;
    started.dstModule = MDL_MODULE_UI;
    SendMsg(&started);

    // A search that is still running ends first (a worker that still runs would not start again); a new one
    // starts from the first slot.
    JoinSearchWorkers();
    int slot = 0;
    for (const SearchStart &step : PlanSearch(factories)) {
        if (step.waitFor >= 0) {
            // The module thread waits: later requests queue behind the search. A close does not wait for the
            // search (the worker is joined as the module goes, once the cut-off has ended the adapter's wait).
            for (Worker &w : m_workers)
                if (w.factory == step.waitFor)
                    while (!w.thread.wait(kSearchStopCheckMs) && !StopRequested()) {
                    }
        }
        // Nothing starts once the module is stopping: a search started now would hold the close for its whole wait.
        if (slot >= SearchWorkers || StopRequested())
            break;
        Worker &worker = m_workers[slot];
        worker.factory = step.factory;
        worker.context = SearchContext{this, sdk->GetNetSdk(step.factory)};
        worker.thread.SetThreadFunc(&CConfigureMdl::SearchWorker, &worker.context);
        worker.thread.start(QThread::InheritPriority);
        ++slot;
    }
    return 0;
}

int CConfigureMdl::SearchWorker(void *context)
{
    const SearchContext ctx = *static_cast<const SearchContext *>(context);
    CNetSdkInterface *adapter = ctx.adapter;
    std::unique_ptr<SearchRow[]> rows(new SearchRow[KOVO_SEARCH_MAX_ROWS]());
    int count = 0;
    const bool ok = adapter->SearchDevice(rows.get(), &count, 5000);
    if (ok) {
        CDataManager *dm = CDataManager::GetInstance();
        const int n = qBound(0, count, int(KOVO_SEARCH_MAX_ROWS));
        for (int i = 0; i < n; ++i) {
            const SearchRow &in = rows[i];
            SearchRow out;
            std::memset(&out, 0, sizeof out);
            std::memcpy(out.szName, in.szName, 32);
            std::memcpy(out.szIp, in.szIp, 32);
            std::memcpy(out.szUser, in.szUser, qstrnlen(in.szUser, sizeof in.szUser - 1));
            std::memcpy(out.szPassword, in.szPassword, qstrnlen(in.szPassword, sizeof in.szPassword - 1));
            out.nPort = in.nPort;
            std::memcpy(out.szMac, in.szMac, sizeof out.szMac);
            out.nDevType = in.nDevType;
            out.nFactory = in.nFactory;
            out.net = in.net;
            dm->AddSearchResult(out);
        }
    }
    MdlMessage ended = MdlZeroed();
    ended.code = 9;
    ended.kind = MDL_KIND_NOTIFY;
    ended.result = ok ? 0 : -1;
    ended.param[0] = 0;
    ended.param[1] = adapter->GetFac();
    ended.srcModule = MDL_MODULE_CONFIG;
    ended.dstModule = MDL_MODULE_UI;
    ctx.module->SendMsg(&ended);
    return 0;
}

void CConfigureMdl::JoinSearchWorkers()
{
    for (Worker &w : m_workers) {
        w.thread.wait();
        w.factory = -1;
    }
}
