// Local recording and snapshots of the live panes.
#include "devicehandle.h"

void CDeviceHandle::StartRecord(CPlayWndInfo *pane)
{
    (void)pane;
}

void CDeviceHandle::StopRecord(CPlayWndInfo *pane)
{
    (void)pane;
}

int CDeviceHandle::StartRecordAll()
{
    return 0;
}

void CDeviceHandle::StopRecordAll()
{
}

int CDeviceHandle::ToggleRecord(int livePane)
{
    (void)livePane;
    return 0;
}

int CDeviceHandle::OnRecordFileDone(const MdlMessage &record)
{
    (void)record;
    return 0;
}

int CDeviceHandle::OnRecordDriveFull(const MdlMessage &record)
{
    (void)record;
    return 0;
}

int CDeviceHandle::OnSnapshotResult(const MdlMessage &record)
{
    (void)record;
    return 0;
}

int CDeviceHandle::OnRecordResponse(const MdlMessage &request, const MdlMessage &response)
{
    (void)request;
    (void)response;
    return 0;
}
