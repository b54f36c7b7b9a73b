#include "shownpanes.h"

#include "core/appcontext.h"
#include "data/playwndinfo.h"

#include <algorithm>
#include <mutex>

bool ReadShownDevices(std::vector<int> *ids)
{
    CAppContext *ctx = CAppContext::PeekInstance();
    if (!ctx)
        return false;
    // The login thread never waits for the window or the result loop: a busy lock is looked at again next pass.
    std::unique_lock<std::recursive_mutex> lock(*ctx->PaneMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    std::vector<int> shown;
    for (int i = 0; i < CAppContext::LivePaneCount; ++i) {
        const CPlayWndInfo *pane = ctx->GetLivePane(i);
        if (pane && pane->state == 1 && pane->DisplayKind == 1 && pane->deviceId > 0
            && std::find(shown.begin(), shown.end(), pane->deviceId) == shown.end())
            shown.push_back(pane->deviceId);
    }
    lock.unlock();
    std::sort(shown.begin(), shown.end());
    ids->swap(shown);
    return true;
}
