// The user management page over the administrator's run folder.
#include "core/appcontext.h"
#include "data/datamanager.h"
#include "data/storednotices.h"
#include "data/treeiteminfo.h"
#include "data/xmluserinfo.h"
#include "data/xmluserlist.h"
#include "hub/mdlmessage.h"
#include "personnelmanagepage.h"
#include "picturebutton.h"
#include "userdevicemodel.h"
#include "userinfowidget.h"
#include "userpagefixture.h"
#include "../statewait.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// The string table for the whole run, one key=text pair a line. The texts are short so that a test
// can compare a whole tip exactly. Where a text ends in a space, the page puts the user's name
// after it: "Added user " becomes "Added user dave" in the operation log.
const QByteArray kStrings = "User.Add user=Added user \nUser.Edit user=Edited user \nUser.Del user=Deleted user \n"
                            "Tip.The user exists,please change another name!=Name taken\n"
                            "Tip.Please make sure the input password is right!=Passwords differ\n"
                            "Tip.Please input the user name!=Name needed\n"
                            "Tip.Please select one user!=Select one\n"
                            "Tip.Administrator can't be deleted!=Admin stays\n"
                            "Tip.Are you sure to delete the user :=Delete \n"
                            "Tip.The user could not be saved!=Not saved\n"
                            "Tip.The user could not be deleted!=Not deleted\n";

// Reads the name from the record the card holds in memory, not from a label on screen, so a test
// that changes that record also changes what this returns.
QString UserName(const CUserInfoWidget *card)
{
    return QString::fromUtf8(card->m_userInfo.UserName);
}

// Keeps the order of the cards, so a comparison with the result checks the page's sorting as well
// as its content.
QStringList Names(const QList<CUserInfoWidget *> &cards)
{
    QStringList names;
    for (const CUserInfoWidget *card : cards)
        names << UserName(card);
    return names;
}

// Every operation-log line waiting in the inbox.
QStringList LogLines()
{
    // PopUiMessage returns 0 as long as it hands out a message. The loop empties the inbox and
    // drops whatever fails the filter, so a second call returns only lines logged since the first.
    QStringList lines;
    MdlMessage m;
    while (CAppContext::GetInstance()->PopUiMessage(&m) == 0) {
        if (m.code == 5 && m.kind == MDL_KIND_NOTIFY && m.param[1] == 10)
            lines << QString::fromUtf8(m.text1);
    }
    return lines;
}

} // namespace

// Each test runs on a new page over freshly written user files and drives it through its widgets,
// found by object name. A result is then looked for in up to three places that must agree: the
// cards on the page, the files read again from disk, and the lines in the operation log. The tips
// raised on the way are collected by m_tips and compared in order.
class tst_PersonnelManagePage : public QObject
{
    Q_OBJECT

    CUserPageFixture m_fx;
    // Declared before m_page, so that even without cleanup() the page is destroyed first and the
    // answerer outlives it.
    std::unique_ptr<CTipAnswerer> m_tips;
    std::unique_ptr<CPersonnelManagePage> m_page;

    // findChild gives null when no child has both this object name and this type. The helpers
    // below use the result unchecked, so renaming a widget in the page's form crashes the tests
    // rather than failing a comparison.
    template <typename T> T *Child(const char *name) { return m_page->findChild<T *>(QLatin1String(name)); }
    QLineEdit *Field(const char *name) { return Child<QLineEdit>(name); }
    // click() runs the page's handler before it returns, including any tip the handler waits for.
    // Answers must therefore be arranged before the press. A disabled button ignores it.
    void Press(const char *button) { Child<QToolButton>(button)->click(); }
    // Finds the card by the name in its record and returns null when there is none.
    CUserInfoWidget *Card(const QString &name)
    {
        for (CUserInfoWidget *card : m_page->Cards()) {
            if (UserName(card) == name)
                return card;
        }
        return nullptr;
    }
    // The card's title clicked, as a person selects it.
    void Select(const QString &name)
    {
        // A failing QVERIFY leaves only this helper, not the calling test, which carries on with
        // its next line after the failure is recorded.
        CUserInfoWidget *card = Card(name);
        QVERIFY(card);
        // The click toggles: on an unselected card it selects, on the active one it clears the
        // selection. A test must not call Select twice for the same user unless it wants that.
        QTest::mouseClick(card->findChild<QWidget *>(QStringLiteral("m_baseInfoWidget")), Qt::LeftButton);
    }
    QStandardItem *Item(int kind, int id)
    {
        CUserDeviceModel *m = CUserDeviceModel::GetInstance();
        // Devices are looked up by id over the whole model, groups by a search that starts at the
        // root. Group id 0 stands for the root itself in ticks().
        return kind == TreeItemInfo::Device ? m->FindDeviceItem(id, 0) : m->FindGroupItem(m->RootItem(), id);
    }
    // A click on a tree row that leaves its tick as given.
    void Click(QStandardItem *item, Qt::CheckState state)
    {
        // The tick is set first and the signal sent second, because the page's handler reads the
        // state the row has by then. Sending the signal directly needs no visible or expanded row.
        item->setCheckState(state);
        emit Child<QTreeView>("m_deviceTree")->clicked(item->index());
    }
    // Sets all four fields, so a call without a phone number also clears the phone.
    void Fill(const QString &name, const QString &password, const QString &confirm, const QString &phone = QString())
    {
        Field("m_editUserName")->setText(name);
        Field("m_edPassword")->setText(password);
        Field("m_edPasswordCheck")->setText(confirm);
        Field("m_editPhone")->setText(phone);
    }
    static QStringList ListedUsers()
    {
        // Reads the file afresh instead of asking the store in memory, so it shows what was really
        // saved.
        CXmlUserList list;
        QStringList names;
        // A list that cannot be read yields one marker entry. The comparison then fails with that
        // text in its message and cannot pass for an empty list.
        if (list.Load(QFile::encodeName(CUserInfoWidget::UserRoot() + "/admin/userlist.xml").constData()) != 0)
            return {"<unreadable>"};
        UserListEntry e;
        for (int r = list.GetFirstUser(e); r == 0; r = list.GetNextUser(e))
            names << QString::fromUtf8(e.UserName);
        return names;
    }
    static QString Decipher(const char *cipher)
    {
        // Zero-filled, so the result is an empty string if nothing is written into it.
        char plain[256] = {};
        DecryptText(cipher, plain, sizeof plain);
        return QString::fromUtf8(plain);
    }

private slots:
    void initTestCase()
    {
        m_fx.Start();
        m_fx.Activate(kStrings);
        // Cleared for the whole process, so that a value inherited from the calling shell does not
        // reach the tests.
        qunsetenv("ORV3_TIPS_AUTOCLOSE");
    }
    void init()
    {
        // The reset runs against an empty list; the list the test needs is written after it. Ids
        // rise from admin to ghost, which gives the cards their order of carol, bob, admin once
        // ghost has dropped out.
        QVERIFY(m_fx.Write("User/admin/userlist.xml", ""));
        QVERIFY(m_fx.ResetPage());
        QVERIFY(m_fx.Write("User/admin/userlist.xml",
                           CUserPageFixture::UserList({{1, "admin"}, {2, "bob"}, {3, "carol"}, {4, "ghost"}})));
        // Brings the store in memory in step with the file just written. This has to happen before
        // the page is built.
        CDataManager::GetInstance()->GetUserListStore()->Load(
            QFile::encodeName(m_fx.Path("User/admin/userlist.xml")).constData());
        // In place before the page exists, so a tip raised while the page is being built is
        // collected too; listsUsersHighestIdFirst relies on that when it expects none.
        m_tips.reset(new CTipAnswerer);
        // Throws away messages left by the setup or an earlier test, so that each test counts only
        // its own log lines.
        LogLines();
        m_page.reset(new CPersonnelManagePage);
        m_page->show();
    }
    void cleanup()
    {
        // The page goes first, while the answerer, the device model and the data manager it works
        // with still exist. Releasing the two singletons gives the next test new ones.
        m_page.reset();
        m_tips.reset();
        CUserDeviceModel::ReleaseInstance();
        CDataManager::ReleaseInstance();
    }

    void listsUsersHighestIdFirst()
    {
        QCOMPARE(Names(m_page->Cards()), QStringList({"carol", "bob", "admin"}));
        // The entry without userinfo.xml is gone from the file too.
        QCOMPARE(ListedUsers(), QStringList({"admin", "bob", "carol"}));
        CUserInfoWidget *bob = Card("bob");
        QCOMPARE(bob->DeviceIds(), QList<long>({12, 13}));
        QVERIFY(!bob->IsActive());
        QVERIFY(!m_page->ActiveCard());
        // The device tree can be used only while an editor is open for a user whose devices may
        // change; here none is open.
        QVERIFY(!Child<QTreeView>("m_deviceTree")->isEnabled());
        QVERIFY(m_tips->Take().isEmpty());
    }

    void selection()
    {
        Select("bob");
        QCOMPARE(m_page->ActiveCard(), Card("bob"));
        QVERIFY(Card("bob")->IsActive());
        Select("carol");
        QCOMPARE(m_page->ActiveCard(), Card("carol"));
        QVERIFY(!Card("bob")->IsActive());
        // The second click on the active card leaves no card active, so both buttons below answer
        // with the same tip.
        Select("carol");
        QVERIFY(!m_page->ActiveCard());
        Press("m_btnEdit");
        Press("m_btnDelete");
        QCOMPARE(m_tips->Take(), QStringList({"Select one", "Select one"}));
    }

    void addUser()
    {
        QSignalSpy refill(m_page.get(), &CPersonnelManagePage::sig_RefillUserFilter);
        Press("m_btnAdd");
        QVERIFY(Child<QTreeView>("m_deviceTree")->isEnabled());
        Fill("dave", "pw1", "pw1", "555-1");
        Child<CPictureButton>("m_btnMonitor")->setChecked(true);
        Child<CPictureButton>("m_btnEmap")->setChecked(true);
        // Ticked as 12, then 10, while the file and the card are both expected to list 10, 12: the
        // stored order does not follow the clicks.
        Click(Item(TreeItemInfo::Device, 12), Qt::Checked);
        Click(Item(TreeItemInfo::Device, 10), Qt::Checked);
        Press("m_btnOk");
        QVERIFY(m_tips->Take().isEmpty());

        CXmlUserInfo stored;
        QCOMPARE(stored.Load(QFile::encodeName(m_fx.Path("User/dave/userinfo.xml")).constData()), 0);
        QCOMPARE(QByteArray(stored.UserName), QByteArray("dave"));
        QCOMPARE(stored.UserType, 0);
        // 0x81 is 128 + 1, one bit for each of the two rights checked above and no other.
        QCOMPARE(stored.UserPower, 0x81);
        QCOMPARE(QByteArray(stored.UserPhone), QByteArray("555-1"));
        // The password must not stand in the file as typed. Deciphering it on the next line shows
        // that it is still the right one.
        QVERIFY(QByteArray(stored.UserPassword) != "pw1");
        QCOMPARE(Decipher(stored.UserPassword), QStringLiteral("pw1"));
        XMLDeviceInfo devices;
        QCOMPARE(devices.Load(QFile::encodeName(m_fx.Path("User/dave/data.xml")).constData()), 0);
        QList<int> ids;
        DEVICE_INFO d;
        d.Clear();
        for (int r = devices.GetFirstDevice(&d); r == 0; r = devices.GetNextDevice(&d))
            ids << int(d.ID);
        QCOMPARE(ids, QList<int>({10, 12}));
        // The new user stands last in the file but first among the cards, since the page shows the
        // highest id first.
        QCOMPARE(ListedUsers(), QStringList({"admin", "bob", "carol", "dave"}));

        QCOMPARE(Names(m_page->Cards()), QStringList({"dave", "carol", "bob", "admin"}));
        QCOMPARE(m_page->Cards().first()->DeviceIds(), QList<long>({10, 12}));
        QVERIFY(!m_page->ActiveCard());
        QVERIFY(!Child<QTreeView>("m_deviceTree")->isEnabled());
        QCOMPARE(LogLines(), QStringList({"Added user dave"}));
        // Adding a user asks once for the user filter to be filled again. An edit does not, as
        // editUser checks.
        QCOMPARE(refill.count(), 1);
    }

    void addUserWithoutDevices()
    {
        Press("m_btnAdd");
        Fill("erin", "", "");
        // Bits 4 and 5 have no button on show: a new user never gets them.
        Child<CPictureButton>("m_btnDeviceMag")->setChecked(true);
        // Add is pressed again with the right still checked and the form is filled once more. The
        // stored power must come out as 0.
        Press("m_btnAdd");
        Fill("erin", "", "");
        Press("m_btnOk");
        QVERIFY(m_tips->Take().isEmpty());
        QVERIFY(QFileInfo::exists(m_fx.Path("User/erin/userinfo.xml")));
        // With no device ticked, no device file is written at all, not even an empty one.
        QVERIFY(!QFileInfo::exists(m_fx.Path("User/erin/data.xml")));
        CXmlUserInfo stored;
        QCOMPARE(stored.Load(QFile::encodeName(m_fx.Path("User/erin/userinfo.xml")).constData()), 0);
        QCOMPARE(stored.UserPower, 0);
        QCOMPARE(Decipher(stored.UserPassword), QString());
    }

    void addRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("tip");
        // The comparison with existing names ignores case, for the logged-in user as well as for
        // listed ones: "ADMIN" collides with "admin".
        QTest::newRow("logged-in user, other case") << "ADMIN" << "a" << "a" << "Name taken";
        QTest::newRow("listed user, other case") << "Bob" << "a" << "a" << "Name taken";
        // The name is empty here too, so this row also fixes the order of the checks: the
        // passwords are compared before the name is looked at.
        QTest::newRow("passwords first") << "" << "a" << "b" << "Passwords differ";
        QTest::newRow("empty name") << "" << "a" << "a" << "Name needed";
        // A user's name becomes a folder under User, so a name that would lead to another folder
        // is refused with the same tip as an empty one.
        QTest::newRow("parent folder") << ".." << "" << "" << "Name needed";
        QTest::newRow("slash") << "a/b" << "" << "" << "Name needed";
    }
    void addRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, tip);
        // A snapshot of the top level of the User folder. Comparing it after the refusal shows
        // that no folder was left behind for the refused name.
        const QStringList before = QDir(m_fx.Path("User")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        Press("m_btnAdd");
        Fill(name, password, confirm);
        Press("m_btnOk");
        QCOMPARE(m_tips->Take(), QStringList({tip}));
        // The editor stays open and nothing reached the disk.
        QVERIFY(Child<QWidget>("m_editWidget")->isVisible());
        QCOMPARE(QDir(m_fx.Path("User")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(m_page->Cards().size(), 3);
        QVERIFY(LogLines().isEmpty());
    }

    void addUnwritable()
    {
        // A plain file where the folder would go: nothing can be written.
        QVERIFY(m_fx.Write("User/dave", "in the way"));
        Press("m_btnAdd");
        Fill("dave", "x", "x");
        Click(Item(TreeItemInfo::Device, 12), Qt::Checked);
        Press("m_btnOk");
        QCOMPARE(m_tips->Take(), QStringList({"Not saved"}));
        QCOMPARE(Names(m_page->Cards()), QStringList({"carol", "bob", "admin"}));
        // The failed save must leave no trace in memory either, or the name would count as taken
        // on the next try.
        QVERIFY(!CDataManager::GetInstance()->GetUserListStore()->UserNameExists("dave"));
        QCOMPARE(ListedUsers(), QStringList({"admin", "bob", "carol"}));
        QCOMPARE(m_fx.Read("User/dave"), QByteArray("in the way"));
        QVERIFY(LogLines().isEmpty());
    }

    void editUser()
    {
        QSignalSpy refill(m_page.get(), &CPersonnelManagePage::sig_RefillUserFilter);
        Select("bob");
        Press("m_btnEdit");
        QVERIFY(Child<QTreeView>("m_deviceTree")->isEnabled());
        // The name is locked during an edit; the user's folder carries it.
        QVERIFY(!Field("m_editUserName")->isEnabled());
        // The editor shows the deciphered password, so saving without touching the field keeps it.
        QCOMPARE(Field("m_edPassword")->text(), QStringLiteral("bobpw"));
        QCOMPARE(Item(TreeItemInfo::Device, 12)->checkState(), Qt::Checked);
        QCOMPARE(Item(TreeItemInfo::Device, 10)->checkState(), Qt::Unchecked);
        // The editor works on the document bob's card holds.
        QCOMPARE(m_page->EditCard()->DeviceStore(), Card("bob")->DeviceStore());

        Field("m_edPassword")->setText("new");
        Field("m_edPasswordCheck")->setText("new");
        Child<CPictureButton>("m_btnPlayback")->setChecked(true);
        // Bob starts with devices 12 and 13. Taking 13 off and ticking 15 must give 12 and 15.
        Click(Item(TreeItemInfo::Device, 13), Qt::Unchecked);
        Click(Item(TreeItemInfo::Device, 15), Qt::Checked);
        Press("m_btnOk");
        QVERIFY(m_tips->Take().isEmpty());

        CXmlUserInfo stored;
        QCOMPARE(stored.Load(QFile::encodeName(m_fx.Path("User/bob/userinfo.xml")).constData()), 0);
        QCOMPARE(stored.UserType, 0);
        // 49 is 32 + 16 + 1 and playback adds 2, which makes the 51 expected on the card below.
        // The 32 and 16 must survive although this edit does not touch them.
        QCOMPARE(stored.UserPower, 49 | 2); // bits 4 and 5 as loaded
        QCOMPARE(stored.UserID, 2);
        QCOMPARE(Decipher(stored.UserPassword), QStringLiteral("new"));
        QVERIFY(m_fx.Read("User/bob/data.xml").contains("ID=\"15\""));
        QVERIFY(!m_fx.Read("User/bob/data.xml").contains("ID=\"13\""));
        QCOMPARE(Card("bob")->DeviceIds(), QList<long>({12, 15}));
        QCOMPARE(Card("bob")->m_userInfo.UserPower, 51);
        QCOMPARE(LogLines(), QStringList({"Edited user bob"}));
        QCOMPARE(refill.count(), 0);
    }

    // A record that did not load shows what was read of it; saving the edit
    // keeps the file under a name of its own first, and the user is told.
    void editUnreadableRecordSetsItAside()
    {
        const QByteArray whole = m_fx.Read("User/bob/userinfo.xml");
        // The next step cuts exactly three characters, so the record has to end with these three.
        QVERIFY(whole.endsWith("/>\n"));
        // The self-closed element is opened up, given a child and closed properly. The result is
        // still well-formed XML whose attributes can be read, but the record as a whole does not
        // load.
        QByteArray damaged = whole.left(whole.size() - 3)
                             + ">\n    <UserDevice DeviceName=\"x\" DeviceIP=\"127.0.0.9\" />\n</Userinfo>\n";
        QVERIFY(m_fx.Write("User/bob/userinfo.xml", damaged));
        // The page made in init() has already read the undamaged file, so a new one is needed to
        // meet the damage. It is built before the old one is deleted, and both exist for a moment.
        m_page.reset(new CPersonnelManagePage);
        m_page->show();
        Select("bob");
        Press("m_btnEdit");
        Field("m_edPassword")->setText("new");
        Field("m_edPasswordCheck")->setText("new");
        Press("m_btnOk");
        // Told from the event loop.
        WAIT_VERIFY(StoredNotices::Waiting() == 0);
        // Gives the event loop one more turn after the last notice has left the queue, before the
        // collected tips are counted.
        QCoreApplication::processEvents();
        const QStringList told = m_tips->Take();
        QCOMPARE(told.size(), 1);
        // The notice may break the long name between its parts (zero-width spaces).
        const QString notice = QString(told.first()).remove(QChar(0x200B));
        QVERIFY2(notice.contains(m_fx.Path("User/bob/userinfo.xml.bad-")), qPrintable(notice));

        // Exactly one copy may be set aside, and it must hold the damaged bytes unchanged, since
        // it is the only place they survive the save.
        const QStringList kept = QDir(m_fx.Path("User/bob")).entryList({"userinfo.xml.bad-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(m_fx.Read("User/bob/" + kept.first()), damaged);
        CXmlUserInfo stored;
        QCOMPARE(stored.Load(QFile::encodeName(m_fx.Path("User/bob/userinfo.xml")).constData()), 0);
        QCOMPARE(Decipher(stored.UserPassword), QStringLiteral("new"));
    }

    void cancelThenModifyWritesNothing()
    {
        // Compared as raw bytes, so even a rewrite with the same content but another layout would
        // be noticed.
        const QByteArray info = m_fx.Read("User/bob/userinfo.xml");
        const QByteArray data = m_fx.Read("User/bob/data.xml");
        Select("bob");
        Press("m_btnEdit");
        Fill("bob", "changed", "changed", "123");
        Child<CPictureButton>("m_btnPtz")->setChecked(true);
        Click(Item(TreeItemInfo::Device, 12), Qt::Unchecked);
        // A click changes the editor's device table at once, before OK. Cancel therefore has
        // something to undo, and the second edit shows that it did.
        QCOMPARE(m_page->EditCard()->DeviceIds(), QList<long>({13}));
        Press("m_btnCancel");
        QVERIFY(!Child<QWidget>("m_editWidget")->isVisible());
        // Cancel leaves bob selected, so Edit works again without another click on his card. Each
        // value must be back: the phone, for example, from "123" to empty.
        Press("m_btnEdit");
        QCOMPARE(Field("m_edPassword")->text(), QStringLiteral("bobpw"));
        QCOMPARE(Field("m_editPhone")->text(), QString());
        QVERIFY(!Child<CPictureButton>("m_btnPtz")->isChecked());
        QCOMPARE(m_page->EditCard()->DeviceIds(), QList<long>({12, 13}));
        QCOMPARE(Item(TreeItemInfo::Device, 12)->checkState(), Qt::Checked);
        Press("m_btnCancel");
        QCOMPARE(m_fx.Read("User/bob/userinfo.xml"), info);
        QCOMPARE(m_fx.Read("User/bob/data.xml"), data);
        QVERIFY(LogLines().isEmpty());
    }

    void editUnwritableKeepsTheUser()
    {
        // data.xml cannot be replaced: a folder stands in its place.
        QVERIFY(QFile::remove(m_fx.Path("User/bob/data.xml")));
        // The inner folder makes data.xml a folder that is not empty, which a plain remove cannot
        // clear away either.
        QVERIFY(QDir().mkpath(m_fx.Path("User/bob/data.xml/x")));
        Select("bob");
        Press("m_btnEdit");
        Fill("bob", "new", "new");
        Click(Item(TreeItemInfo::Device, 15), Qt::Checked);
        Press("m_btnOk");
        QCOMPARE(m_tips->Take(), QStringList({"Not saved"}));
        QVERIFY(Child<QWidget>("m_editWidget")->isVisible());
        CXmlUserInfo stored;
        QCOMPARE(stored.Load(QFile::encodeName(m_fx.Path("User/bob/userinfo.xml")).constData()), 0);
        // Only the device file was blocked, yet the new password must not be in userinfo.xml: a
        // save that fails on one of the two files leaves the user as before. The card in memory
        // must agree.
        QCOMPARE(Decipher(stored.UserPassword), QStringLiteral("bobpw"));
        QCOMPARE(Decipher(Card("bob")->m_userInfo.UserPassword), QStringLiteral("bobpw"));
        QVERIFY(!Card("bob")->DeviceIds().contains(15));
        QVERIFY(LogLines().isEmpty());
        Press("m_btnCancel");
    }

    void pictureChoice()
    {
        QVERIFY(m_fx.Picture("pics/old.png", Qt::red, 20));
        QVERIFY(m_fx.Picture("pics/new.png", Qt::blue, 20));
        // Puts the path only into the card's record in memory. The editor reads that record, and
        // the first OK below writes the path to the file.
        CXmlUserInfo::SetText(Card("bob")->m_userInfo.PicturePath, m_fx.Path("pics/old.png").toUtf8().constData());
        Select("bob");
        Press("m_btnEdit");
        QLabel *preview = Child<QLabel>("m_lbPic");
        QVERIFY(!preview->pixmap(Qt::ReturnByValue).isNull());
        const QImage shown = preview->pixmap(Qt::ReturnByValue).toImage();
        // The chooser answered by its own buttons: first Cancel, then a file.
        QString choose;
        // The click that opens the chooser does not return until the chooser is closed, so the
        // answer has to come from a timer that fires in the dialog's own event loop.
        QTimer answer;
        answer.setInterval(10);
        // choose is captured by reference and read on each tick. While it is empty the dialog is
        // cancelled; once a path is set below, the same timer picks that file.
        connect(&answer, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                QFileDialog *dialog = qobject_cast<QFileDialog *>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                if (choose.isEmpty()) {
                    dialog->reject();
                } else {
                    dialog->selectFile(choose);
                    // QFileDialog makes accept() protected. The call through QDialog is allowed
                    // and, being virtual, still runs the file dialog's own version.
                    static_cast<QDialog *>(dialog)->accept();
                }
            }
        });
        answer.start();
        Child<CPictureButton>("m_btnEdit_2")->click();
        // A cancelled chooser must leave both the preview and the stored path as they were.
        QCOMPARE(preview->pixmap(Qt::ReturnByValue).toImage(), shown);
        Press("m_btnOk");
        CXmlUserInfo stored;
        QCOMPARE(stored.Load(QFile::encodeName(m_fx.Path("User/bob/userinfo.xml")).constData()), 0);
        QCOMPARE(QString::fromUtf8(stored.PicturePath), m_fx.Path("pics/old.png"));

        Press("m_btnEdit");
        choose = m_fx.Path("pics/new.png");
        Child<CPictureButton>("m_btnEdit_2")->click();
        QVERIFY(preview->pixmap(Qt::ReturnByValue).toImage() != shown);
        Press("m_btnOk");
        QCOMPARE(stored.Load(QFile::encodeName(m_fx.Path("User/bob/userinfo.xml")).constData()), 0);
        QCOMPARE(QString::fromUtf8(stored.PicturePath), choose);
    }

    void editAdministratorLocksRights()
    {
        Select("admin");
        Press("m_btnEdit");
        QVERIFY(!Child<QTreeView>("m_deviceTree")->isEnabled());
        // The administrator's rights are shown as granted but cannot be changed, so each button
        // must be checked and disabled at once.
        for (const char *name : {"m_btnMonitor", "m_btnPlayback", "m_btnPtz", "m_btnBackUp", "m_btnAlarm", "m_btnEmap"}) {
            QVERIFY2(!Child<CPictureButton>(name)->isEnabled(), name);
            QVERIFY2(Child<CPictureButton>(name)->isChecked(), name);
        }
        Field("m_edPassword")->setText("s3cret2");
        Field("m_edPasswordCheck")->setText("s3cret2");
        Press("m_btnOk");
        CXmlUserInfo stored;
        QCOMPARE(stored.Load(QFile::encodeName(m_fx.Path("User/admin/userinfo.xml")).constData()), 0);
        QCOMPARE(stored.UserType, 1);
        // 255 has all eight bits set; saving a new password must not lower it.
        QCOMPARE(stored.UserPower, 255);
        QCOMPARE(Decipher(stored.UserPassword), QStringLiteral("s3cret2"));
        // The screen lock of this session takes the new password.
        QCOMPARE(Decipher(CDataManager::GetInstance()->GetCurrentUserInfo()->UserPassword), QStringLiteral("s3cret2"));
    }

    void rightsShowTheirWholeNames()
    {
        // Each right's button is at least 76 x 20 and wide enough for its whole text, inside the edit form.
        m_page->resize(1010, 700);
        // Lets the layout react to the new size before anything is measured.
        QCoreApplication::processEvents();
        for (const char *name : {"m_btnMonitor", "m_btnPlayback", "m_btnPtz", "m_btnBackUp", "m_btnDeviceMag",
                                 "m_btnAlarm", "m_btnEmap"}) {
            CPictureButton *button = Child<CPictureButton>(name);
            const int text = button->fontMetrics().horizontalAdvance(button->text());
            // The wider of two limits counts: a text 60 pixels wide needs the minimum of 76, one
            // of 90 pixels needs 98.
            QVERIFY2(button->width() >= qMax(76, text + 8),
                     qPrintable(QStringLiteral("%1: %2 wide for \"%3\" (%4)")
                                    .arg(QLatin1String(name)).arg(button->width()).arg(button->text()).arg(text)));
            QCOMPARE(button->height(), 20);
            // Skips a button that is hidden somewhere below the page. geometry() is given in the
            // parent's coordinates, which is why it is held against the parent's own rectangle.
            if (button->isVisibleTo(m_page.get()))
                QVERIFY2(button->parentWidget()->rect().contains(button->geometry()), name);
        }
    }

    void ticks()
    {
        Press("m_btnAdd");
        QSignalSpy spy(m_page.get(), &CPersonnelManagePage::sig_SingleDevice);
        // Turns each signal into the device id and a sign: a true second argument means the device
        // was taken off, written "12-", and false means it was added, written "12+". It then
        // clears the spy, so each check sees only what came after the one before.
        auto emitted = [&spy] {
            QStringList out;
            for (const QList<QVariant> &args : spy)
                out << QString::number(args.at(0).toLongLong()) + (args.at(1).toBool() ? "-" : "+");
            spy.clear();
            return out;
        };
        Click(Item(TreeItemInfo::Device, 12), Qt::Checked);
        QCOMPARE(emitted(), QStringList({"12+"}));
        // The root ticks everything below it, once per device whose tick changed.
        Click(Item(TreeItemInfo::Group, 0), Qt::Checked);
        // Device 12 was ticked before the root was, so it is not reported a second time.
        QCOMPARE(emitted(), QStringList({"10+", "11+", "13+", "15+"}));
        QCOMPARE(Item(TreeItemInfo::Group, 3)->checkState(), Qt::Checked);
        // A click that leaves the tick as it was.
        Click(Item(TreeItemInfo::Group, 0), Qt::Checked);
        Click(Item(TreeItemInfo::Device, 10), Qt::Checked);
        QCOMPARE(emitted(), QStringList());
        // Only device 10 loses its tick with this group.
        Click(Item(TreeItemInfo::Group, 2), Qt::Unchecked);
        QCOMPARE(emitted(), QStringList({"10-"}));
        // The root keeps its tick although a device below it has lost one: ticks pass down the
        // tree, not up.
        QCOMPARE(Item(TreeItemInfo::Group, 0)->checkState(), Qt::Checked);
        QCOMPARE(m_page->EditCard()->DeviceIds(), QList<long>({11, 12, 13, 15}));
        // A device ticked twice stands once in the table.
        m_page->EditCard()->slot_SingleDevice(12, false);
        QCOMPARE(m_page->EditCard()->DeviceIds(), QList<long>({11, 12, 13, 15}));
    }

    void tickOfANewItemStartsAfresh()
    {
        Press("m_btnAdd");
        Click(Item(TreeItemInfo::Device, 12), Qt::Checked);
        // The device goes and comes back: its new row is unticked, and a
        // tick on it is news.
        CUserDeviceModel *m = CUserDeviceModel::GetInstance();
        // The page reports only a tick that differs from the one it knew. If it still remembered
        // the removed row of device 12 as ticked, the tick on the new row would be swallowed.
        m->slot_DelDevice(12, 4);
        m->slot_AddDevice(12);
        QCOMPARE(Item(TreeItemInfo::Device, 12)->checkState(), Qt::Unchecked);
        // Created after the row has come back, so it counts the last click alone.
        QSignalSpy spy(m_page.get(), &CPersonnelManagePage::sig_SingleDevice);
        Click(Item(TreeItemInfo::Device, 12), Qt::Checked);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toLongLong(), 12LL);
        Press("m_btnCancel");
    }

    void deleteRefused_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("tip");
        // An empty name tells deleteRefused to select nobody.
        QTest::newRow("no selection") << "" << "Select one";
        QTest::newRow("administrator") << "admin" << "Admin stays";
    }
    void deleteRefused()
    {
        QFETCH(QString, select);
        QFETCH(QString, tip);
        QSignalSpy refill(m_page.get(), &CPersonnelManagePage::sig_RefillUserFilter);
        if (!select.isEmpty())
            Select(select);
        Press("m_btnDelete");
        QCOMPARE(m_tips->Take(), QStringList({tip}));
        QCOMPARE(m_page->Cards().size(), 3);
        QCOMPARE(refill.count(), 0);
    }

    void deleteCancelled()
    {
        QSignalSpy refill(m_page.get(), &CPersonnelManagePage::sig_RefillUserFilter);
        Select("bob");
        // Has to be queued before the press, because the question is asked and answered within it.
        m_tips->QueueCancel();
        Press("m_btnDelete");
        QCOMPARE(m_tips->Take(), QStringList({"Delete bob"}));
        QVERIFY(QFileInfo::exists(m_fx.Path("User/bob/userinfo.xml")));
        QCOMPARE(m_page->Cards().size(), 3);
        QCOMPARE(m_page->ActiveCard(), Card("bob"));
        // The refill signal is sent even though the deletion was cancelled. The refusals above,
        // which end before the question, send none.
        QCOMPARE(refill.count(), 1);
        QVERIFY(LogLines().isEmpty());
    }

    void deleteUser()
    {
        // Bob's log tables, read-only files, a sub-folder and a link out.
        CDataManager *dm = CDataManager::GetInstance();
        // The log tables are made for whichever user name is set at that moment. It is switched to
        // bob for the creation and back to admin before the page is used.
        dm->m_userName = "bob";
        dm->m_logDb.CreateTables();
        // Once bob's indexes are made: a drop during the build waits for it.
        WAIT_VERIFY(dm->m_logDb.IndexesReady());
        dm->m_userName = "admin";
        QVERIFY(m_fx.Write("User/bob/sub/deeper/file.txt", "x"));
        QVERIFY(m_fx.Write("outside/keep.txt", "keep"));
        // The deletion must remove the link itself and not follow it; keep.txt on the far side
        // shows whether it did.
        QVERIFY(QFile::link(m_fx.Path("outside"), m_fx.Path("User/bob/link")));
        QFile::setPermissions(m_fx.Path("User/bob/userinfo.xml"), QFile::ReadOwner);
        // Without write permission on the folder, the file in it cannot be removed, so the
        // deletion has to restore the permission first.
        QFile::setPermissions(m_fx.Path("User/bob/sub/deeper"), QFile::ReadOwner | QFile::ExeOwner);
        QSignalSpy refill(m_page.get(), &CPersonnelManagePage::sig_RefillUserFilter);
        Select("bob");
        Press("m_btnDelete");
        QCOMPARE(m_tips->Take(), QStringList({"Delete bob"}));
        QVERIFY(!QFileInfo(m_fx.Path("User/bob")).exists());
        QCOMPARE(m_fx.Read("outside/keep.txt"), QByteArray("keep"));
        // Restoring permissions must not reach through the link either: the outside folder keeps
        // its owner's write permission.
        QCOMPARE(QFileInfo(m_fx.Path("outside")).permissions() & QFile::WriteOwner, QFile::WriteOwner);
        QCOMPARE(Names(m_page->Cards()), QStringList({"carol", "admin"}));
        QVERIFY(!m_page->ActiveCard());
        QCOMPARE(ListedUsers(), QStringList({"admin", "carol"}));
        QCOMPARE(LogLines(), QStringList({"Deleted user bob"}));
        QCOMPARE(refill.count(), 1);
        {
            // A second connection under its own name, apart from the one the application uses. The
            // block ends the lifetime of db and its query before removeDatabase, which requires
            // that nothing still uses the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(m_fx.Path("User/ProcessInfo.db"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            // No filter on the type, so an index of bob's that was left behind would be counted as
            // well as a table.
            QVERIFY(q.exec("SELECT count(*) FROM sqlite_master WHERE name LIKE 'bob%'"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 0);
            QVERIFY(q.exec("SELECT count(*) FROM sqlite_master WHERE type='table' AND name LIKE 'admin%'"));
            QVERIFY(q.next());
            // The administrator's two tables must still be there: the drop concerns only the
            // deleted user's.
            QCOMPARE(q.value(0).toInt(), 2);
        }
        QSqlDatabase::removeDatabase("check");
    }

    void deleteUnsafeRecord_data()
    {
        QTest::addColumn<QByteArray>("recorded");
        // Joined to the User folder, each of these names leads away from carol's: an empty one
        // gives User itself, ".." its parent, and "../User" comes back to User. Deleting any of
        // them would take the other users along.
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("parent") << QByteArray("..");
        QTest::newRow("slash") << QByteArray("../User");
    }
    void deleteUnsafeRecord()
    {
        // Carol's own file names another folder.
        QFETCH(QByteArray, recorded);
        // The pointer is kept because Card("carol") finds nothing once the name in the record has
        // changed.
        CUserInfoWidget *carol = Card("carol");
        Select("carol");
        QCOMPARE(m_page->ActiveCard(), carol);
        CXmlUserInfo::SetText(carol->m_userInfo.UserName, recorded.constData());
        Press("m_btnDelete");
        // Two tips in a row: the question, which the answerer accepts, then the refusal. With the
        // empty name the question is just "Delete " with its trailing space.
        QCOMPARE(m_tips->Take(), QStringList({"Delete " + QString::fromLatin1(recorded), "Not deleted"}));
        for (const char *kept : {"User/admin/userinfo.xml", "User/bob/userinfo.xml", "User/carol/userinfo.xml"})
            QVERIFY2(QFileInfo::exists(m_fx.Path(kept)), kept);
        QCOMPARE(m_page->Cards().size(), 3);
        // Nor is such a record ever saved.
        QCOMPARE(carol->SaveUserInfo(), -1);
        QCOMPARE(carol->SaveDevices(true), -1);
    }
};

// Creates the application object that widgets need and runs the private slots. The moc output is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_PersonnelManagePage)
#include "tst_personnelmanagepage.moc"
