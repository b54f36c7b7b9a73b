// The main window's device and group edits: the data store changes first,
// then the login module is told and the pages that follow devices hear of it.
#include "mainwidget.h"

#include "datamanager.h"
#include "hub/controllers/devicehandle.h"

#include <vector>

namespace {
// Logged in (2) or disconnected (3): the device holds streams or a login.
bool IsConnected(int deviceId)
{
    const int state = CDataManager::GetInstance()->GetLoginState(deviceId);
    return state == 2 || state == 3;
}

// Closes the device's panes and logs it out when it is connected.
void DisconnectDevice(int deviceId)
{
    if (!IsConnected(deviceId))
        return;
    CDeviceHandle *handle = CDeviceHandle::GetInstance();
    if (!handle->CloseDeviceVideos(deviceId, 1))
        handle->LogoutDevice(deviceId);
}
} // namespace

int CMainWidget::AddDevice(DEVICE_INFO device)
{
    const int id = CDataManager::GetInstance()->AddDevice(device);
    if (id <= 0)
        return -1;
    emit sig_AddDevice(id);
    EmitInsertDeviceToPlaybackDlg(id, 1);
    CDeviceHandle::GetInstance()->AddDevice(id);
    return 0;
}

int CMainWidget::UpdateDevice(DEVICE_INFO device)
{
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *stored = dm->GetDevice(device.ID);
    if (!stored)
        return -1;
    const int change = CDataManager::CompareDevice(device, *stored);
    stored->Release();
    if (dm->ModifyDevice(device.ID, &device) != 0)
        return -1;
    emit sig_UpdateDevice(device.ID);
    if (change != 0 && IsConnected(device.ID))
        CDeviceHandle::GetInstance()->UpdateDevice(device.ID);
    return 0;
}

void CMainWidget::DeleteDevice(DEVICE_INFO device)
{
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *stored = dm->GetDevice(device.ID);
    if (!stored)
        return;
    const long group = stored->OrgID;
    stored->Release();
    DisconnectDevice(device.ID);
    CDeviceHandle::GetInstance()->DeleteDevice(device.ID);
    dm->DeleteDevice(device.ID);
    emit sig_DelDevice(device.ID, group);
    EmitDelGroupDevFromPlaybackDlg(device.ID, group, 1);
}

int CMainWidget::AddGroup(GroupEntry *group)
{
    CDataManager *dm = CDataManager::GetInstance();
    if (!group || dm->GroupNameExists(group->Name) || dm->AddGroup(group) < 0)
        return -1;
    emit sig_AddGroupOrg(group->ID);
    return 0;
}

int CMainWidget::DeleteGroup(GroupEntry group)
{
    CDataManager *dm = CDataManager::GetInstance();
    std::vector<DeviceStateEntry> devices;
    dm->GetGroupDeviceStates(group.ID, &devices);
    for (const DeviceStateEntry &d : devices) {
        DisconnectDevice(d.DeviceID);
        CDeviceHandle::GetInstance()->DeleteDevice(d.DeviceID);
    }
    dm->DeleteGroup(group.ID, true);
    for (const DeviceStateEntry &d : devices)
        EmitDelGroupDevFromPlaybackDlg(d.DeviceID, group.ID, 3);
    emit sig_DelGroupOrg(group.ID);
    return 0;
}
