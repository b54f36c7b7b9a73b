// The main window's device and group edits: the data store changes first,
// then the login module is told and the pages that follow devices hear of it.
#include "mainwidget.h"

#include "datamanager.h"
#include "hub/controllers/devicehandle.h"

#include <vector>

int CMainWidget::AddDevice(DEVICE_INFO device)
{
    // The store gives every added device a new id: a record that still
    // carries a stored device's id must not replace that device.
    device.ID = 0;
    const int id = CDataManager::GetInstance()->AddDevice(device);
    if (id <= 0)
        return -1;
    emit sig_AddDevice(id);
    EmitInsertDeviceToPlaybackDlg(id, 1);
    CDeviceHandle::GetInstance()->AddDevice(id, true);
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
    // A refused change leaves the device as it was: its login, live video
    // and recordings go on untouched.
    const int result = dm->ModifyDevice(device.ID, &device);
    if (result != 0)
        return result;
    emit sig_UpdateDevice(device.ID);
    // What its login uses changed: the login module hears of it whatever the device's state (a failing device is
    // tried with the new settings at once, a logged-in one logged in again with them).
    if (change != 0)
        CDeviceHandle::GetInstance()->UpdateDevice(device.ID);
    return 0;
}

void CMainWidget::DeleteDevice(DEVICE_INFO device)
{
    CDataManager *dm = CDataManager::GetInstance();
    const int state = dm->GetLoginState(device.ID);
    // The page's copy may be older than the store's: the stored group, tree
    // item and login handle decide what is closed and who hears of it.
    long group = device.OrgID;
    quint32 treeItem = device.TreeItem;
    int handle = device.LoginHandle;
    int factory = device.DevFac;
    if (DEVICE_INFO *stored = dm->GetDevice(device.ID)) {
        group = stored->OrgID;
        treeItem = stored->TreeItem ? stored->TreeItem : treeItem;
        handle = stored->LoginHandle ? stored->LoginHandle : handle;
        factory = stored->DevFac;
        stored->Release();
    }
    dm->DeleteDevice(device.ID);
    CDeviceHandle *controller = CDeviceHandle::GetInstance();
    if (handle != 0 || state == 3)
        controller->CloseDeviceWindows(device.ID, handle, factory);
    controller->DeleteDevice(device.ID);
    emit sig_DelDevTreeItem(treeItem, true);
    emit sig_DelDevice(device.ID, group);
    EmitDelGroupDevFromPlaybackDlg(device.ID, group, 3);
}

int CMainWidget::AddGroup(GroupEntry *group)
{
    CDataManager *dm = CDataManager::GetInstance();
    if (!group || dm->GroupNameExists(group->Name) || dm->AddGroup(group) <= 0)
        return -1;
    emit sig_AddGroupOrg(group->ID);
    return 0;
}

int CMainWidget::DeleteGroup(GroupEntry group)
{
    CDataManager *dm = CDataManager::GetInstance();
    // The group's tree item travels in its in-memory third field.
    GroupEntry stored;
    const quint32 treeItem = dm->GetGroup(group.ID, &stored) == 0 && stored.Value ? quint32(stored.Value)
                                                                                 : quint32(group.Value);
    std::vector<DeviceStateEntry> devices;
    const bool found = dm->GetGroupDeviceStates(group.ID, &devices) >= 0;
    dm->DeleteGroup(group.ID, true);
    CDeviceHandle *controller = CDeviceHandle::GetInstance();
    if (found) {
        for (const DeviceStateEntry &d : devices) {
            if (d.LoginHandle > 0 || d.LoginState == 3)
                controller->CloseDeviceWindows(d.DeviceID, d.LoginHandle, d.DevFac);
            // The login module drops the device with its group.
            controller->DeleteDevice(d.DeviceID);
            EmitDelGroupDevFromPlaybackDlg(d.DeviceID, d.GroupID, 3);
        }
    }
    if (treeItem)
        emit sig_DelDevTreeItem(treeItem, true);
    emit sig_DelGroupOrg(group.ID);
    return 0;
}

int CMainWidget::EditGroup(GroupEntry group)
{
    CDataManager *dm = CDataManager::GetInstance();
    GroupEntry stored;
    if (dm->GetGroup(group.ID, &stored) != 0)
        return -1;
    dm->ModifyGroup(group);
    emit sig_EditGroupOrg(group.ID);
    return 0;
}
