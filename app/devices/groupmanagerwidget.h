#ifndef GROUPMANAGERWIDGET_H
#define GROUPMANAGERWIDGET_H

#include "devicerelays.h"

#include <QWidget>

#include <vector>

class CPictureButton;
class QTreeWidget;
class QTreeWidgetItem;
struct TreeItemInfo;

// The device group editor: the user's group tree (the first group and every
// group below it), with add and delete through the main window. Pressing a
// group, and deleting one, announce its id through sig_selOrg.
//
// Each tree item owns one TreeItemInfo node (group kind, group id), kept as
// its address under NodeRole and freed with the item.
class CGroupManagerWidget : public QWidget
{
    Q_OBJECT
public:
    enum { NodeRole = Qt::UserRole + 1 };
    // The longest group name the store keeps, in UTF-8 bytes.
    enum { MaxNameBytes = 63 };

    explicit CGroupManagerWidget(QWidget *parent = nullptr);
    ~CGroupManagerWidget() override;

    void SetRelays(const CDeviceRelays &relays) { m_relays = relays; }
    QTreeWidget *Tree() const { return m_groupTree; }
    // The node an item carries; null when none.
    static TreeItemInfo *NodeOf(const QTreeWidgetItem *item);

signals:
    void sig_selOrg(unsigned long groupId);

public slots:
    void slot_AddGroup();
    void slot_DelGroup();
    void slot_TreeItemChanged(QTreeWidgetItem *item, int column);

private:
    void FillGroupTree(QTreeWidgetItem *parent, const GroupEntry &group, std::vector<int> *visited);
    QTreeWidgetItem *MakeItem(const GroupEntry &group);
    void RemoveTreeItem(QTreeWidgetItem *item, bool removeSelf);
    void Tip(const char *textKey, const char *titleKey);

    CDeviceRelays m_relays;
    QWidget *m_backWidget = nullptr;
    QTreeWidget *m_groupTree = nullptr;
    CPictureButton *m_btnAdd = nullptr;
    CPictureButton *m_btnDel = nullptr;
};

#endif
