/*
 * Shows the store's groups as a tree and lets the user add and delete them. Each tree item carries
 * a heap-allocated TreeItemInfo with its group id; MakeItem creates the pair and RemoveTreeItem
 * frees it, so items must not be deleted by any other path. The add and delete slots change the
 * store through the relays, except that a first root group goes directly to the data manager, and
 * edit the tree themselves instead of reloading it. Selections and deletions are announced through
 * sig_selOrg.
 */
#include "groupmanagerwidget.h"

#include "devicetexts.h"
#include "groupadddialog.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/treeiteminfo.h"
#include "data/xmldeviceinfo.h"
#include "picturebutton.h"
#include "tipsdlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

using DeviceUi::Tr;

CGroupManagerWidget::CGroupManagerWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CGroupManagerWidget"));
    resize(213, 590);
    QVBoxLayout *outer = new QVBoxLayout(this);
    outer->setSpacing(6);
    outer->setContentsMargins(1, 1, 1, 1);
    m_backWidget = new QWidget(this);
    m_backWidget->setObjectName(QStringLiteral("m_backWidget"));
    QVBoxLayout *inner = new QVBoxLayout(m_backWidget);
    inner->setSpacing(6);
    inner->setContentsMargins(1, 1, 1, 1);
    m_groupTree = new QTreeWidget(m_backWidget);
    m_groupTree->setObjectName(QStringLiteral("m_groupTree"));
    m_groupTree->setColumnCount(1);
    m_groupTree->header()->setVisible(false);
    inner->addWidget(m_groupTree);
    QHBoxLayout *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_btnAdd = new CPictureButton(m_backWidget);
    m_btnAdd->setObjectName(QStringLiteral("m_btnAdd"));
    m_btnDel = new CPictureButton(m_backWidget);
    m_btnDel->setObjectName(QStringLiteral("m_btnDel"));
    m_btnAdd->setText(Tr("Dev.Add Group"));
    m_btnDel->setText(Tr("Dev.Del Group"));
    CAppContext *app = CAppContext::GetInstance();
    for (CPictureButton *b : {m_btnAdd, m_btnDel}) {
        app->StyleButton(b, QStringLiteral("UIInside_Operate_Chk"));
        b->setFixedSize(100, 24);
        buttons->addWidget(b);
    }
    inner->addLayout(buttons);
    outer->addWidget(m_backWidget);

    connect(m_btnAdd, &QAbstractButton::clicked, this, &CGroupManagerWidget::slot_AddGroup);
    connect(m_btnDel, &QAbstractButton::clicked, this, &CGroupManagerWidget::slot_DelGroup);
    connect(m_groupTree, &QTreeWidget::itemPressed, this, &CGroupManagerWidget::slot_TreeItemChanged);

    GroupEntry first;
    // When the store has no group the tree stays empty, which slot_AddGroup takes as the sign to
    // create a root group.
    if (CDataManager::GetInstance()->GetFirstGroup(&first) == 0) {
        std::vector<int> visited;
        FillGroupTree(nullptr, first, &visited);
    }
    setStyleSheet(QStringLiteral("QWidget#m_backWidget{%1}").arg(app->GetSideBorderStyle(1)));
}

// The tree widget would delete its items but not the nodes, which it knows only as numbers. They
// are freed here, while m_groupTree still exists; each pass removes one top-level item, so the
// loop ends.
CGroupManagerWidget::~CGroupManagerWidget()
{
    while (m_groupTree->topLevelItemCount() > 0)
        RemoveTreeItem(m_groupTree->topLevelItem(0), true);
}

TreeItemInfo *CGroupManagerWidget::NodeOf(const QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    // An item without the role data yields 0 and so a null node, which callers must check for.
    return reinterpret_cast<TreeItemInfo *>(quintptr(item->data(0, NodeRole).toULongLong()));
}

QTreeWidgetItem *CGroupManagerWidget::MakeItem(const GroupEntry &group)
{
    QTreeWidgetItem *item = new QTreeWidgetItem;
    item->setText(0, DeviceUi::FieldText(group.Name, sizeof group.Name));
    TreeItemInfo *node = new TreeItemInfo;
    node->kind = TreeItemInfo::Group;
    node->id = group.ID;
    // The pointer is stored as an integer, so the item does not own the node in any way Qt could
    // act on.
    item->setData(0, NodeRole, qulonglong(quintptr(node)));
    item->setIcon(0, CAppContext::GetInstance()->Icon(0, 0));
    return item;
}

void CGroupManagerWidget::FillGroupTree(QTreeWidgetItem *parent, const GroupEntry &group, std::vector<int> *visited)
{
    // A damaged store may nest a group inside itself: show it once.
    if (std::find(visited->begin(), visited->end(), group.ID) != visited->end())
        return;
    // The list is shared by the whole recursion, so a group met again in another branch is skipped
    // too, not only one nested in itself.
    visited->push_back(group.ID);
    QTreeWidgetItem *item = MakeItem(group);
    if (parent)
        parent->addChild(item);
    else
        m_groupTree->addTopLevelItem(item);
    for (int child : group.Children) {
        GroupEntry sub;
        if (CDataManager::GetInstance()->GetGroup(child, &sub) == 0)
            FillGroupTree(item, sub, visited);
    }
}

void CGroupManagerWidget::RemoveTreeItem(QTreeWidgetItem *item, bool removeSelf)
{
    const int children = item->childCount();
    // The count is taken once, but the child at index 0 is removed each time because the rest move
    // up. With three children, child(i) would remove the first and the third and then find nothing
    // at index 2.
    for (int i = 0; i < children; ++i)
        RemoveTreeItem(item->child(0), true);
    if (!removeSelf)
        return;
    // Read before the item is deleted, since the item holds the only copy of the pointer.
    TreeItemInfo *node = NodeOf(item);
    delete item; // takes it out of its parent or the tree
    delete node;
}

void CGroupManagerWidget::Tip(const char *textKey, const char *titleKey)
{
    TipsDlg tip(nullptr);
    tip.ShowTip(Tr(textKey), Tr(titleKey), true, 0);
}

void CGroupManagerWidget::slot_AddGroup()
{
    // With no group at all (a first start, or a device file that did not
    // load) the new group is the root group: without it nothing could ever
    // be added.
    const bool root = m_groupTree->topLevelItemCount() == 0;
    QTreeWidgetItem *parent = m_groupTree->currentItem();
    if (!parent && !root) {
        Tip("Tip.Please select the father group!", "Prompt");
        return;
    }
    CDataManager *dm = CDataManager::GetInstance();
    // Checked before the dialog opens, so the user does not type a name for a parent that cannot
    // take a child. An item without a node is looked up as -1.
    if (!root && dm->GroupDepth(NodeOf(parent) ? NodeOf(parent)->id : -1) >= XMLDeviceInfo::kMaxGroupDepth) {
        Tip("Tip.Groups cannot be nested any deeper!", "Dev.Dev manage");
        return;
    }
    CGroupAddDialog dialog(nullptr);
    if (dialog.exec() != 1)
        return;
    // The dialog ran modally: the item may have gone meanwhile.
    parent = m_groupTree->currentItem();
    const TreeItemInfo *node = NodeOf(parent);
    // Going on without a node is allowed only if the tree was empty before the dialog and still
    // is; otherwise a second root could appear.
    if (!node && !(root && m_groupTree->topLevelItemCount() == 0))
        return;
    if (dialog.m_groupName.isEmpty()) {
        Tip("Tip.Group name should not be empty!", "Dev.Dev manage");
        return;
    }
    // The limit counts UTF-8 bytes, not characters: 21 characters of three bytes make 63 and fit,
    // 22 make 66 and are refused.
    const QByteArray name = dialog.m_groupName.toUtf8();
    // The store keeps at most 63 bytes; a cut name could clash or mislead.
    if (name.size() > MaxNameBytes) {
        Tip("Tip.Group name is too long!", "Dev.Dev manage");
        return;
    }
    GroupEntry group;
    group.ParentID = node ? node->id : 0;
    // A placeholder: a successful AddGroup writes the real id into the entry, and MakeItem below
    // copies it into the node.
    group.ID = 0;
    std::memcpy(group.Name, name.constData(), size_t(name.size()));
    if (!node) {
        if (dm->AddRootGroup(&group) != 0) {
            Tip("Tip.Add Group error!", "Dev.Dev manage");
            return;
        }
        m_groupTree->addTopLevelItem(MakeItem(group));
        return;
    }
    if (m_relays.AddGroup(&group) != 0) {
        // The depth is asked again only to choose the message, as the refusal may have another
        // cause.
        Tip(dm->GroupDepth(node->id) >= XMLDeviceInfo::kMaxGroupDepth ? "Tip.Groups cannot be nested any deeper!"
                                                                        : "Tip.Add Group error!",
            "Dev.Dev manage");
        return;
    }
    parent->addChild(MakeItem(group));
}

void CGroupManagerWidget::slot_DelGroup()
{
    QTreeWidgetItem *item = m_groupTree->currentItem();
    if (!item) {
        Tip("Tip.Please select the group to delete!", "Prompt");
        return;
    }
    TipsDlg ask(nullptr);
    if (ask.ShowTip(Tr("Tip.The Operation will delete all the sub group and device,make sure you want't to delete!"),
                    Tr("Prompt"), false, 0) != 1)
        return;
    // Fetched again because the tree may have changed while the question was open; the earlier
    // pointer could be stale.
    item = m_groupTree->currentItem();
    const TreeItemInfo *node = NodeOf(item);
    if (!node)
        return;
    // Copied out because RemoveTreeItem frees the node, while the id is still needed for the store
    // check and the signal.
    const int id = node->id;
    GroupEntry group;
    // The entry is fetched before anything is removed, so a group the store no longer has leaves
    // the tree as it is.
    if (CDataManager::GetInstance()->GetGroup(id, &group) != 0)
        return;
    // The top group stays, emptied, as the store keeps it.
    const bool top = item->parent() == nullptr;
    RemoveTreeItem(item, !top);
    m_relays.DeleteGroup(group);
    // The null entry makes this a plain existence test. The item is still valid here, because for
    // a top group the first removal took only its children.
    if (top && CDataManager::GetInstance()->GetGroup(id, nullptr) != 0)
        RemoveTreeItem(item, true); // a store that drops its top group
    // Removing items emits no itemPressed, so listeners are told by hand; they receive the id of
    // the group just deleted.
    emit sig_selOrg(static_cast<unsigned long>(id));
}

// Driven by itemPressed: pressing the current item again reports it again, while moving with the
// arrow keys reports nothing.
void CGroupManagerWidget::slot_TreeItemChanged(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (const TreeItemInfo *node = NodeOf(item))
        emit sig_selOrg(static_cast<unsigned long>(node->id));
}
