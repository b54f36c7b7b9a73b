#ifndef DEVICETREEMODEL_H
#define DEVICETREEMODEL_H

#include "treeiteminfo.h"

#include <QHash>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStandardItemModel>

struct DEVICE_INFO;
struct GroupEntry;
struct ChannelNameBlock;

// The organisation tree of the logged-in user (groups, devices and their
// children) as a standard item model, filled from the data manager and kept
// up to date through the slots. The root group's item is the only top-level
// row; a group gets an item only on the way to a device.
//
// Every item owns one TreeItemInfo record, deleted exactly when the model
// removes the item. Views cannot remove rows (removeRows reports success
// and keeps them), so no record is lost or freed behind the model's back.
// Lives on the GUI thread; signals from other threads arrive queued.
class CDeviceTreeModel : public QStandardItemModel
{
    Q_OBJECT
public:
    ~CDeviceTreeModel() override;

    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // Entries are copied out by drag, never moved.
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    QStandardItem *RootItem() const { return m_rootItem; }
    QStandardItem *FindGroupItem(QStandardItem *from, int groupId) const;
    QStandardItem *FindDeviceItem(int deviceId, int groupId) const;

    // The main window, whose device and group signals the page models
    // connect to when they are made.
    static void SetDeviceSignalSource(QObject *source);
    // The configuration controller, whose sig_RefreshChannelName(long) and
    // sig_deviceLogined(long) every model made afterwards connects to
    // slot_RefreshChannelName (set by the main window before it makes them).
    static void SetConfigureSignalSource(QObject *source);

    // The record a role-33 value names when it is one that a device model
    // holds right now, else null: drag data can come from anywhere, so its
    // value is looked up, never taken for an address. GUI thread.
    static const TreeItemInfo *FindNode(qlonglong value);

public slots:
    void slot_UpDateDevice(long id);
    void slot_AddDevice(long id);
    void slot_DelDevice(long id, long groupId);
    void slot_RefreshChannelName(long id);
    void slot_DelGroup(long groupId);
    void slot_UpDateGroup(long groupId);

protected:
    explicit CDeviceTreeModel(QObject *parent);

    void BuildTree();
    void ClearTree();
    // Channel names follow the device: refreshed when it reports them and when it logs in.
    void ConnectChannelNameSignals();
    // 0 with *item set, or -1 when the group or an ancestor is missing.
    int EnsureGroupItem(const GroupEntry &group, QStandardItem **item, int depth = 0);
    void AddDeviceItem(QStandardItem *groupItem, int deviceId);
    QStandardItem *FindEmptyAncestor(QStandardItem *item) const;
    void RemoveItem(QStandardItem *item, bool removeItself);
    // A new item with its record (kind, id, channel, channel kind).
    QStandardItem *NewItem(const QString &text, int iconKind, Qt::ItemFlags flags, int kind, int id,
                           int channel = 0, int channelKind = 0);
    static QString DeviceText(const DEVICE_INFO &device);
    // The stored name of a channel, or "<Channel><n>" when there is none.
    static QString ChannelText(int channel, bool namesRead, const ChannelNameBlock &names);
    static QString StoredChannelName(int channel, const ChannelNameBlock &names);

    // What differs between the models.
    virtual bool AcceptsDevice(const DEVICE_INFO &) const { return true; }
    virtual Qt::ItemFlags DeviceFlags() const = 0;
    virtual void DecorateGroupItem(QStandardItem *) {}
    virtual void DecorateDeviceItem(QStandardItem *, const DEVICE_INFO &) {}
    virtual void AddChannelItems(QStandardItem *deviceItem, const DEVICE_INFO &device) = 0;
    // Only the list-mode model lists alarm inputs.
    virtual void AddAlarmInputItems(QStandardItem *, const DEVICE_INFO &) {}
    virtual void RefreshChannelTexts(QStandardItem *deviceItem, bool namesRead, const ChannelNameBlock &names) = 0;

    static QPointer<QObject> s_signalSource;
    static QPointer<QObject> s_configureSource;
    // Every record the device models hold, by its role-33 value.
    static QSet<qlonglong> s_liveNodes;

private:
    void ForgetRecords(QStandardItem *item);

    QStandardItem *m_rootItem = nullptr;
    bool m_building = false; // a new root waits outside the model until the tree is built
    // Group id to item: the groups' depth-first search, without the walk.
    QHash<int, QStandardItem *> m_groupItems;
    // (group id, device id) to the device's item below that group: a device's lookup without a walk over its
    // group's rows.
    QHash<QPair<int, int>, QStandardItem *> m_deviceItems;
};

#endif
