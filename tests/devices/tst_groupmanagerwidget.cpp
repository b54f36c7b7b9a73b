/*
 * Runs the group editor's add and delete actions on a known tree of groups and compares the tree
 * with the store and with data.xml. An action starts from the tree's current item, may ask through
 * a dialog or a message box, and then changes store and tree together. The modal driver answers
 * those questions, so its handler or queued answer has to be set before the slot is called. The
 * store is reset before each test, and two tests replace its file with their own to reach the
 * depth limit and the start without a root group. The delete tests that also look at the device
 * table use the whole manage page instead of the editor alone.
 */
#include "devicefixture.h"

#include "deviceaddpage.h"
#include "devicemanagepage.h"
#include "groupadddialog.h"
#include "groupmanagerwidget.h"

#include "data/treeiteminfo.h"
#include "data/xmldeviceinfo.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

// The fixture's tree, by id: Root 0 holds Hall 2 and South 4, and Hall holds Deep 3 and Annex 5.
// South has no groups below it, and 5 is the highest id, which the expected counts and ids in the
// tests rely on.
class TestGroupManagerWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fillsTheFirstGroupsTree();
    void addWithoutCurrentItem();
    void addNames_data();
    void addNames();
    void newGroupIsLastChildAndAnnounced();
    void addCancelled();
    void deleteBranch();
    void deleteCancelled();
    void deleteTopGroup();
    void nestingStopsWhereTheFileStillLoads();
    void firstGroupAfterAnUnreadableFile();

private:
    // Lists the direct children only, in tree order, so a comparison checks the order as well as
    // the names.
    static QStringList Texts(QTreeWidgetItem *item)
    {
        QStringList texts;
        for (int i = 0; i < item->childCount(); ++i)
            texts << item->child(i)->text(0);
        return texts;
    }
    // Searches all levels and returns the first exact match, or null when there is none; the
    // delete tests use the null to prove that an item is gone.
    static QTreeWidgetItem *Find(QTreeWidget *tree, const QString &name)
    {
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Answers the name dialog with a name (or Cancel for a null one).
    static std::function<void(QDialog *)> Name(const QString &name)
    {
        // The name is captured by value because the handler runs later, when the caller's
        // temporary string is gone.
        return [name](QDialog *dialog) {
            QVERIFY(qobject_cast<CGroupAddDialog *>(dialog));
            // A null string stands for Cancel, while an empty one is typed in and confirmed.
            // QString() is null and QString("") is not, which keeps the "empty" row of addNames
            // apart from addCancelled.
            if (name.isNull()) {
                dialog->findChild<QAbstractButton *>(QStringLiteral("m_btnCancel"))->click();
                return;
            }
            dialog->findChild<QLineEdit *>(QStringLiteral("m_edGroupName"))->setText(name);
            dialog->findChild<QAbstractButton *>(QStringLiteral("m_btnOK"))->click();
        };
    }
    CDeviceFixture m_fixture;
};

void TestGroupManagerWidget::initTestCase()
{
    m_fixture.Start();
}

void TestGroupManagerWidget::init()
{
    QVERIFY(m_fixture.ResetDevices());
}

void TestGroupManagerWidget::fillsTheFirstGroupsTree()
{
    CGroupManagerWidget editor;
    QTreeWidget *tree = editor.Tree();
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    QCOMPARE(root->text(0), QStringLiteral("Root"));
    QCOMPARE(Texts(root), (QStringList{"Hall", "South"}));
    // Deep stands before Annex, so the children are not sorted by name.
    QCOMPARE(Texts(root->child(0)), (QStringList{"Deep", "Annex"}));
    // First child of the first child is Deep, whose item has to carry the id 3 from the store.
    const TreeItemInfo *node = CGroupManagerWidget::NodeOf(root->child(0)->child(0));
    QVERIFY(node);
    QCOMPARE(node->kind, int(TreeItemInfo::Group));
    QCOMPARE(node->id, 3);
    QVERIFY(tree->isHeaderHidden());
}

void TestGroupManagerWidget::addWithoutCurrentItem()
{
    CRelayDouble relay;
    CGroupManagerWidget editor;
    editor.SetRelays(relay.Relays());
    CModalDriver driver;
    int dialogs = 0;
    driver.onDialog = [&dialogs](QDialog *dialog) {
        ++dialogs;
        dialog->reject();
    };
    // A new editor has no current item, so the action must stop with a message before it opens the
    // name dialog. Deleting stops in the same way, and no relay is called.
    editor.slot_AddGroup();
    QCOMPARE(driver.tips, QStringList{"Prompt|Tip.Please select the father group!"});
    QCOMPARE(dialogs, 0);
    editor.slot_DelGroup();
    QCOMPARE(driver.tips.last(), QStringLiteral("Prompt|Tip.Please select the group to delete!"));
    QVERIFY(relay.calls.isEmpty());
}

void TestGroupManagerWidget::addNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip");
    // The new group goes under South while Deep lies under Hall: a name must be unique in the
    // whole tree, not just among its siblings. Upper and lower case count as different.
    QTest::newRow("used in another branch") << "Deep" << "Dev.Dev manage|Tip.Add Group error!";
    QTest::newRow("used by the parent") << "South" << "Dev.Dev manage|Tip.Add Group error!";
    QTest::newRow("case differs") << "deep" << "";
    QTest::newRow("one space") << " " << "";
    QTest::newRow("empty") << "" << "Dev.Dev manage|Tip.Group name should not be empty!";
    // The limit counts UTF-8 bytes, not characters. U+4E2D takes 3 bytes, so 21 of them make 63
    // and pass; U+00E9 takes 2, so 32 make 64, one too many.
    QTest::newRow("63 bytes") << QString(21, QChar(0x4e2d)) << "";
    QTest::newRow("64 bytes") << QString(32, QChar(0xe9)) << "Dev.Dev manage|Tip.Group name is too long!";
}

void TestGroupManagerWidget::addNames()
{
    QFETCH(QString, name);
    QFETCH(QString, tip);
    CRelayDouble relay;
    CGroupManagerWidget editor;
    editor.SetRelays(relay.Relays());
    QTreeWidgetItem *south = Find(editor.Tree(), QStringLiteral("South"));
    editor.Tree()->setCurrentItem(south);
    CModalDriver driver;
    driver.onDialog = Name(name);
    editor.slot_AddGroup();
    // An empty expected tip means the name is accepted without any message.
    QCOMPARE(driver.tips, tip.isEmpty() ? QStringList() : QStringList{tip});
    // South starts without children, so 1 means the group was added and 0 means it was refused.
    QCOMPARE(south->childCount(), tip.isEmpty() ? 1 : 0);
    if (tip.isEmpty()) {
        QCOMPARE(south->child(0)->text(0), name);
        QVERIFY(CDataManager::GetInstance()->GroupNameExists(name.toUtf8().constData()));
        QVERIFY(m_fixture.Read("User/admin/data.xml").size() > 0);
    }
}

void TestGroupManagerWidget::newGroupIsLastChildAndAnnounced()
{
    CRelayDouble relay;
    CGroupManagerWidget editor;
    editor.SetRelays(relay.Relays());
    QTreeWidgetItem *root = editor.Tree()->topLevelItem(0);
    editor.Tree()->setCurrentItem(root);
    CModalDriver driver;
    driver.onDialog = Name(QStringLiteral("North"));
    editor.slot_AddGroup();
    QCOMPARE(Texts(root), (QStringList{"Hall", "South", "North"}));
    QTreeWidgetItem *north = root->child(2);
    // The parent stays current after an add, so a further group would go next to this one and not
    // below it.
    QCOMPARE(editor.Tree()->currentItem(), root);
    const int id = CGroupManagerWidget::NodeOf(north)->id;
    // The fixture's ids end at 5, so a larger one cannot clash with an existing group.
    QVERIFY(id > 5);
    GroupEntry stored;
    QCOMPARE(CDataManager::GetInstance()->GetGroup(id, &stored), 0);
    QCOMPARE(stored.ParentID, 0);
    QCOMPARE(QByteArray(stored.Name), QByteArray("North"));
    // The icon is required only where the application context has one to give; without it an empty
    // icon is accepted.
    QVERIFY(!north->icon(0).isNull() || CAppContext::GetInstance()->Icon(0, 0).isNull());

    QSignalSpy picked(&editor, &CGroupManagerWidget::sig_selOrg);
    // Stands in for a mouse press on the item; the editor answers with the id of the pressed
    // group.
    emit editor.Tree()->itemPressed(north, 0);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.at(0).at(0).toULongLong(), qulonglong(id));
}

void TestGroupManagerWidget::addCancelled()
{
    CRelayDouble relay;
    CGroupManagerWidget editor;
    editor.SetRelays(relay.Relays());
    editor.Tree()->setCurrentItem(editor.Tree()->topLevelItem(0));
    CModalDriver driver;
    driver.onDialog = Name(QString());
    editor.slot_AddGroup();
    QVERIFY(driver.tips.isEmpty());
    // No relay call and an unchanged number of children: a cancelled dialog leaves nothing behind.
    QVERIFY(relay.calls.isEmpty());
    QCOMPARE(editor.Tree()->topLevelItem(0)->childCount(), 2);
}

// Deleting a branch takes its groups and devices out of the store and
// data.xml, and the page then lists nothing.
void TestGroupManagerWidget::deleteBranch()
{
    CRelayDouble relay;
    CDeviceManagePage page;
    page.SetRelays(relay.Relays());
    CGroupManagerWidget *editor = page.GroupPage();
    QTreeWidgetItem *hall = Find(editor->Tree(), QStringLiteral("Hall"));
    editor->Tree()->setCurrentItem(hall);
    QSignalSpy picked(editor, &CGroupManagerWidget::sig_selOrg);
    CModalDriver driver;
    // The driver has no cancel queued, so the question is accepted and the branch is deleted.
    editor->slot_DelGroup();
    QCOMPARE(driver.tips,
             QStringList{"Prompt|Tip.The Operation will delete all the sub group and device,make sure you want't to delete!"});
    // One announcement covers the branch, with the id of its top group, although three groups go.
    QCOMPARE(relay.calls, QStringList{"group- 2"});
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.at(0).at(0).toULongLong(), 2ULL);
    QVERIFY(!Find(editor->Tree(), QStringLiteral("Hall")));
    QVERIFY(!Find(editor->Tree(), QStringLiteral("Deep")));
    QCOMPARE(Texts(editor->Tree()->topLevelItem(0)), QStringList{"South"});

    CDataManager *dm = CDataManager::GetInstance();
    // A null second argument asks only whether the group exists: 0 for yes, -1 for no.
    QCOMPARE(dm->GetGroup(2, nullptr), -1);
    QCOMPARE(dm->GetGroup(3, nullptr), -1);
    QCOMPARE(dm->GetGroup(5, nullptr), -1);
    for (int id : {10, 15, 16})
        QVERIFY(!dm->GetDevice(id));
    const QByteArray file = m_fixture.Read("User/admin/data.xml");
    for (const char *gone : {"Hall", "Deep", "Annex", "Hall cam", "Deep cam", "Annex cam"})
        QVERIFY2(!file.contains(gone), gone);
    // Proves that the file was written with the rest of the tree, since an empty file would pass
    // the checks above as well.
    QVERIFY(file.contains("South B"));
    QCOMPARE(page.findChild<QTableWidget *>(QStringLiteral("m_tableWidget"))->rowCount(), 0);
}

void TestGroupManagerWidget::deleteCancelled()
{
    CRelayDouble relay;
    CGroupManagerWidget editor;
    editor.SetRelays(relay.Relays());
    editor.Tree()->setCurrentItem(Find(editor.Tree(), QStringLiteral("Hall")));
    QSignalSpy picked(&editor, &CGroupManagerWidget::sig_selOrg);
    CModalDriver driver;
    // Has to be queued before the slot is called, as the question is answered while the slot runs.
    driver.QueueCancel();
    editor.slot_DelGroup();
    QCOMPARE(driver.tips.size(), 1);
    QVERIFY(relay.calls.isEmpty());
    QCOMPARE(picked.count(), 0);
    QVERIFY(Find(editor.Tree(), QStringLiteral("Deep")));
    QVERIFY(CDataManager::GetInstance()->GetGroup(3, nullptr) == 0);
    // GetDevice hands out a reference, so the device is released again after the check.
    DEVICE_INFO *d = CDataManager::GetInstance()->GetDevice(10);
    QVERIFY(d);
    d->Release();
}

// The top group is emptied and kept, with its item.
void TestGroupManagerWidget::deleteTopGroup()
{
    CRelayDouble relay;
    CDeviceManagePage page;
    page.SetRelays(relay.Relays());
    CGroupManagerWidget *editor = page.GroupPage();
    editor->Tree()->setCurrentItem(editor->Tree()->topLevelItem(0));
    CModalDriver driver;
    editor->slot_DelGroup();
    // Group 0 is announced like any other, but its item and its store entry stay, since later
    // groups need a root to hang under.
    QCOMPARE(relay.calls, QStringList{"group- 0"});
    QCOMPARE(editor->Tree()->topLevelItemCount(), 1);
    QCOMPARE(editor->Tree()->topLevelItem(0)->childCount(), 0);
    CDataManager *dm = CDataManager::GetInstance();
    QCOMPARE(dm->GetGroup(0, nullptr), 0);
    QCOMPARE(dm->GetGroup(4, nullptr), -1);
    // The add page has to end up on group 0, the one group still there.
    QCOMPARE(page.AddPage()->CurrentGroupId(), 0UL);
    // Only the device of the missing group is left, and it is not listed.
    QCOMPARE(dm->DeviceCount(), 1);
    QCOMPARE(page.findChild<QTableWidget *>(QStringLiteral("m_tableWidget"))->rowCount(), 0);
    // A group added afterwards goes under the kept top group.
    driver.onDialog = Name(QStringLiteral("Fresh"));
    editor->slot_AddGroup();
    QCOMPARE(Texts(editor->Tree()->topLevelItem(0)), QStringList{"Fresh"});
}

// Groups nest only as deep as data.xml still loads at the next start, and
// the operator is told why a deeper one is refused.
void TestGroupManagerWidget::nestingStopsWhereTheFileStillLoads()
{
    const int depth = XMLDeviceInfo::kMaxGroupDepth;
    // Builds a chain of nested groups, each the parent of the next. At a depth of 3 the ids would
    // be 0, 1 and 2 with the parents 0, 0 and 1; qMax makes the root its own parent.
    QByteArray orgs;
    for (int level = 0; level < depth; ++level)
        orgs += "<Org ID=\"" + QByteArray::number(level) + "\" OrgID=\"" + QByteArray::number(qMax(0, level - 1))
                + "\" OrgName=\"L" + QByteArray::number(level) + "\">";
    for (int level = 0; level < depth; ++level)
        orgs += "</Org>";
    QVERIFY(m_fixture.ResetDevices("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"300\" />\n<OrgInfo>"
                                   + orgs + "</OrgInfo>\n"));
    CDataManager *dm = CDataManager::GetInstance();
    // Depth counts the root as 1, so the last id, depth - 1, lies exactly at the limit.
    QCOMPARE(dm->GroupDepth(depth - 1), depth);
    CRelayDouble relay;
    CGroupManagerWidget editor;
    editor.SetRelays(relay.Relays());
    QTreeWidgetItem *deepest = editor.Tree()->topLevelItem(0);
    while (deepest->childCount() > 0)
        deepest = deepest->child(0);
    QCOMPARE(deepest->text(0), QStringLiteral("L%1").arg(depth - 1));

    CModalDriver driver;
    int dialogs = 0;
    driver.onDialog = [&dialogs](QDialog *dialog) {
        ++dialogs;
        dialog->reject();
    };
    editor.Tree()->setCurrentItem(deepest);
    editor.slot_AddGroup();
    // The refusal comes before the name dialog, so the operator does not type a name in vain.
    QCOMPARE(driver.tips, QStringList{"Dev.Dev manage|Tip.Groups cannot be nested any deeper!"});
    QCOMPARE(dialogs, 0);
    QCOMPARE(deepest->childCount(), 0);
    // The store refuses it too, whoever asks.
    GroupEntry tooDeep;
    // Goes past the editor straight to the store, with the deepest group as parent, which would
    // make one level too many.
    tooDeep.ParentID = depth - 1;
    tooDeep.SetName("Below");
    QCOMPARE(dm->AddGroup(&tooDeep), -1);

    // One level up there is still room; the file written then loads again.
    driver.tips.clear();
    driver.onDialog = Name(QStringLiteral("Sibling"));
    // The deepest group's parent is at level depth - 1, so a child of it lands on the last level
    // allowed, next to the existing one.
    editor.Tree()->setCurrentItem(deepest->parent());
    editor.slot_AddGroup();
    QVERIFY(driver.tips.isEmpty());
    QCOMPARE(deepest->parent()->childCount(), 2);
    QCOMPARE(dm->SaveDeviceData(), 0);
    // A separate reader loads the written file, which shows that a tree at the full depth survives
    // a save and a new start.
    XMLDeviceInfo reread;
    QCOMPARE(reread.Load(QFile::encodeName(dm->GetUserFolder() + "/data.xml").constData()), 0);
}

// With a data.xml that does not load at all (cut inside its declaration:
// nothing of it can be read) there is no group: the first group made is the
// root group, and saving it sets the old file aside.
void TestGroupManagerWidget::firstGroupAfterAnUnreadableFile()
{
    const QByteArray damaged = "<?xml version=\"1.0\" ";
    QVERIFY(m_fixture.ResetDevices(damaged));
    CDataManager *dm = CDataManager::GetInstance();
    const QString path = dm->GetUserFolder() + "/data.xml";
    CRelayDouble relay;
    CGroupManagerWidget editor;
    editor.SetRelays(relay.Relays());
    QCOMPARE(editor.Tree()->topLevelItemCount(), 0);
    CModalDriver driver;
    driver.onDialog = Name(QStringLiteral("Site"));
    // With an empty tree there is no item to choose, so the add must not ask for a father group as
    // it does when groups exist.
    editor.slot_AddGroup();
    QVERIFY(driver.tips.isEmpty());
    QCOMPARE(editor.Tree()->topLevelItemCount(), 1);
    QCOMPARE(editor.Tree()->topLevelItem(0)->text(0), QStringLiteral("Site"));
    // The first group gets id 0 and is its own parent, the same shape as the root of a normal
    // file.
    QCOMPARE(CGroupManagerWidget::NodeOf(editor.Tree()->topLevelItem(0))->id, 0);
    GroupEntry root;
    QCOMPARE(dm->GetGroup(0, &root), 0);
    QCOMPARE(root.ParentID, 0);

    QCOMPARE(dm->SaveDeviceData(), 0);
    const QFileInfo info(path);
    // The rest of the kept file's name varies, so it is found by pattern. Exactly one match is
    // expected.
    const QStringList kept = info.dir().entryList({info.fileName() + ".bad-*"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QFile old(info.dir().filePath(kept.first()));
    QVERIFY(old.open(QIODevice::ReadOnly));
    // The old content must be kept byte for byte, so that whatever it held is still there after
    // the new file takes its place.
    QCOMPARE(old.readAll(), damaged);
    XMLDeviceInfo reread;
    QCOMPARE(reread.Load(QFile::encodeName(path).constData()), 0);
    GroupEntry first;
    QCOMPARE(reread.GetFirstGroup(&first), 0);
    QCOMPARE(first.ID, 0);
    QCOMPARE(first.ParentID, 0);
    QCOMPARE(QByteArray(first.Name), QByteArray("Site"));

    // Under it, groups are added as always.
    editor.Tree()->setCurrentItem(editor.Tree()->topLevelItem(0));
    driver.onDialog = Name(QStringLiteral("Hall"));
    editor.slot_AddGroup();
    QCOMPARE(Texts(editor.Tree()->topLevelItem(0)), QStringList{"Hall"});
}

// Each test source has its own main() through this macro, so the two test classes run as separate
// programs.
QTEST_MAIN(TestGroupManagerWidget)
#include "tst_groupmanagerwidget.moc"
