// Another program's change of the device list (a share changed on its
// server while the program could not write it), taken into the data store by
// the list's save: the window follows it as it follows the user's own edits.
#include "mainwidget.h"

#include "datamanager.h"
#include "hub/controllers/devicehandle.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>

void CMainWidget::FollowOtherProgramsChanges()
{
    // The notice comes on the saving thread (the save thread, or the end's
    // save): the window is reached through the event loop, and only while it
    // is there.
    QPointer<CMainWidget> window(this);
    CDataManager::GetInstance()->SetTakenNotice([window](const DeviceListTaken &taken) {
        // An end's save after the application object went tells no one.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [window, taken] {
                if (window)
                    window->TakeOtherProgramsChanges(taken);
            },
            Qt::QueuedConnection);
    });
    // Another copy's save on a shared list is looked at as soon as the list's
    // file or its folder changes (a rename over it): the save thread reads
    // it, not the window. Its tick looks at the file's stamp anyway, every
    // second, where no watch is told (a share changed on its server).
    XMLDeviceInfo *store = CDataManager::GetInstance()->GetDeviceStore();
    const QString path = QFile::decodeName(store->Path().c_str());
    if (path.isEmpty())
        return;
    auto *watcher = new QFileSystemWatcher(this);
    watcher->addPath(QFileInfo(path).absolutePath());
    if (QFileInfo::exists(path))
        watcher->addPath(path);
    const auto look = [watcher, path, store](const QString &) {
        // A rename over the file ends the watch on it: the new one is watched.
        if (!watcher->files().contains(path) && QFileInfo::exists(path))
            watcher->addPath(path);
        store->LookAtFileSoon();
    };
    connect(watcher, &QFileSystemWatcher::fileChanged, this, look);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, look);
}

void CMainWidget::TakeOtherProgramsChanges(const DeviceListTaken &taken)
{
    CDeviceHandle *controller = CDeviceHandle::GetInstance();
    for (int id : taken.groupsAdded)
        emit sig_AddGroupOrg(id);
    for (int id : taken.groupsChanged)
        emit sig_EditGroupOrg(id);
    for (int id : taken.devicesAdded) {
        emit sig_AddDevice(id);
        EmitInsertDeviceToPlaybackDlg(id, 1);
        controller->AddDevice(id, true);
    }
    for (const DeviceListTaken::Changed &change : taken.devicesChanged) {
        const int id = static_cast<int>(change.after.ID);
        const int kind = CDataManager::CompareDevice(change.after, change.before);
        emit sig_UpdateDevice(id);
        // As the user's own edit: the login module hears of it whatever the device's state.
        if (kind != 0)
            controller->UpdateDevice(id);
    }
    for (size_t i = 0; i < taken.devicesRemoved.size(); ++i) {
        const DEVICE_INFO &gone = taken.devicesRemoved[i];
        const int id = static_cast<int>(gone.ID);
        if (gone.LoginHandle != 0 || taken.devicesRemovedStates[i] == 3)
            controller->CloseDeviceWindows(id, gone.LoginHandle, gone.DevFac);
        controller->DeleteDevice(id);
        emit sig_DelDevTreeItem(gone.TreeItem, true);
        emit sig_DelDevice(id, gone.OrgID);
        EmitDelGroupDevFromPlaybackDlg(id, gone.OrgID, 3);
    }
    for (const GroupEntry &group : taken.groupsRemoved) {
        if (group.Value)
            emit sig_DelDevTreeItem(quint32(group.Value), true);
        emit sig_DelGroupOrg(group.ID);
    }
}
