#ifndef DEVICETREEWIDGET_H
#define DEVICETREEWIDGET_H

#include "hub/mdlmessage.h"

#include <QModelIndex>
#include <QSet>
#include <QWidget>

#include <functional>

class CMyFilterTreeView;
class QAction;
class QMouseEvent;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
struct DEVICE_INFO;
struct GroupEntry;
struct TreeItemInfo;

// The live view's device list: the user's areas, their devices and, while a device is logged in, its channels
// and alarm outputs. Every item carries a node record (kind, id, index) and all other facts come from the data
// store when they are needed. From here the operator opens and closes channels in the live panes, logs devices
// in, switches alarm outputs, talks and syncs clocks.
//
// Group and device items are known to the rest of the program only by their handle-table tokens (a group entry's
// third field, a device record's tree-item slot); the slots that change the tree take those tokens, resolve them
// among this tree's own items and drop a call whose item has gone. Tokens are never reused, so a late call never
// reaches a newer item. The slots run on the GUI thread; OnDeviceStateNotify may run on the result loop's thread
// and only reads the data store and emits this widget's signals, queued to the GUI thread.
class CDeviceTreeWidget : public QWidget
{
    Q_OBJECT
public:
    // Menu entries by their data.
    enum MenuAction {
        RemoteConfig = 300, SyncTime, Talk, RefreshChannelNames, MainStream, SubStream, OpenAllMain, OpenAllSub,
        CloseAll
    };
    // The item's icon as (kind * 10 + state) under this role, so the state reads back without pictures.
    enum { IconStateRole = Qt::UserRole + 2 };

    // What the tree hands to the rest of the program; the defaults are the command path, the live sound and a
    // message box. Tests set their own.
    struct Hooks {
        std::function<void(const MdlMessage &record)> post;
        std::function<void()> stopSoundAll;
        // A question by translation key: true to go on.
        std::function<bool(const QString &textKey)> ask;
    };
    static void SetHooks(const Hooks &hooks);
    static void ResetHooks();

    explicit CDeviceTreeWidget(QWidget *parent = nullptr);
    ~CDeviceTreeWidget() override;

    // Any thread: code 1 (device state, device id at +40) gives the device its channel items or takes them.
    void OnDeviceStateNotify(const MdlMessage &record);

    CMyFilterTreeView *View() const { return m_view; }
    QTreeWidget *TreeWidget() const;
    // The item of a group or device token; null when it is not (or no longer) one of this tree's items.
    QTreeWidgetItem *ItemOf(quint32 token) const;
    QTreeWidgetItem *DeviceItem(long deviceId) const;
    // The menu entries (data values) the item would offer, in order; empty for none.
    QList<int> MenuEntries(QTreeWidgetItem *item) const;
    // Runs a menu entry on the item as if chosen from its menu.
    void RunMenuAction(QTreeWidgetItem *item, int action);
    // Acts on the item as a double click on it does.
    void DoubleClickItem(QTreeWidgetItem *item);
    // Node records alive in the whole process (every tree of this kind).
    static int LiveNodeCount();

signals:
    void OnCreateDevChannelItem(quint32 treeItem, long deviceId, int channelCount, int alarmOutputs, bool camera);
    void OnSetDevImage(quint32 treeItem, int state, bool camera);
    void OnDeleteDevTreeItem(quint32 treeItem, bool withItem);

private slots:
    void OnNMDblclkTree1(const QModelIndex &index);
    void OnClickTreeItem(const QModelIndex &index);
    void OnLeftClickTreeItem(const QModelIndex &index, QMouseEvent *event);
    void Onmenutriggered(QAction *action);

public slots:
    void slot_DestroyDevChannelItem(quint32 treeItem);
    void slot_CreateDevChannelItem(quint32 treeItem, long deviceId, int channelCount, int alarmOutputs, bool camera);
    void slot_DeleteDevTreeItem(quint32 treeItem, bool withItem);
    void slot_AddDevice(long deviceId);
    void slot_SetDevImage(quint32 treeItem, int state, bool camera);
    void slot_SetChannelImage(quint32 treeItem, int index, int state, bool camera, bool alarmOutput);
    void slot_UpdateDevice(long deviceId);
    // The group's item takes its stored name (the user's rename, or another program's merged in).
    void slot_UpdateGroup(long groupId);
    void slot_RefreshChannelName(long deviceId);

private:
    class Items;
    enum { MaxGroupDepth = 256 };

    void SetupUi();
    void Populate();
    QTreeWidgetItem *CreateGroupItem(GroupEntry *group, int depth = 0);
    QTreeWidgetItem *AddDeviceItem(QTreeWidgetItem *groupItem, DEVICE_INFO *device);
    void DeleteItem(QTreeWidgetItem *item, bool withItem);
    QTreeWidgetItem *FindEmptyAncestor(QTreeWidgetItem *item) const;
    QTreeWidgetItem *NewItem(int kind, int id, int index, const QString &text, int iconKind, int iconState);
    QTreeWidgetItem *ItemAt(const QModelIndex &viewIndex) const;
    void OpenChannel(const DEVICE_INFO &device, int channel);
    void ChooseStream(const DEVICE_INFO &device, int channel, int stream);
    void OpenAll(const DEVICE_INFO &device, int stream);
    void ToggleTalk(const DEVICE_INFO &device);
    static void SetIcon(QTreeWidgetItem *item, int kind, int state);
    static TreeItemInfo *NodeOf(const QTreeWidgetItem *item);
    static bool Ask(const QString &textKey);

    QVBoxLayout *m_layout = nullptr;
    CMyFilterTreeView *m_view = nullptr;
    Items *m_tree = nullptr;
    // The group and device items that hold a token: what a token may resolve to.
    QSet<QTreeWidgetItem *> m_tokenItems;
    // While the tree is filled: its top items, outside the tree until it is whole.
    QList<QTreeWidgetItem *> *m_detachedTops = nullptr;
};

#endif
