// The user card: its texts, its device table and what it writes.
#include "data/datamanager.h"
#include "data/storedfile.h"
#include "data/xmldeviceinfo.h"
#include "data/xmlfilesave.h"
#include "userinfowidget.h"
#include "userpagefixture.h"

#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <cerrno>

// Tests the card from outside and inside: it sets m_userInfo or calls the slots, then reads the
// labels and the table by object name, or the files the card wrote under the fixture's root. A
// card built with false folds its device table and one built with true keeps it open. init resets
// the page before each test, so changes to the files of admin and bob do not carry over.
class tst_UserInfoWidget : public QObject
{
    Q_OBJECT

    CUserPageFixture m_fx;

    // The object name and the QLabel type must both match the card's own child, since the result
    // is used without a null check.
    static QString Label(const CUserInfoWidget &card, const char *name)
    {
        return card.findChild<QLabel *>(QLatin1String(name))->text();
    }
    static QStringList Row(const CUserInfoWidget &card, int row)
    {
        const QTableWidget *table = card.findChild<QTableWidget *>(QStringLiteral("m_tableDevice"));
        QStringList cells;
        // Needs an item in every column of the row, as each cell's text is read through its item.
        for (int column = 0; column < table->columnCount(); ++column)
            cells << table->item(row, column)->text();
        return cells;
    }

private slots:
    void initTestCase()
    {
        m_fx.Start();
        // The words after the equals signs are the ones rightsText and typeText expect in the
        // labels.
        m_fx.Activate("User.MonitorPlan=Plan\nUser.Playback=Play\nUser.PTZCtrl=PTZ\nUser.BackUp=Backup\n"
                      "User.Device Manage=Devices\nUser.Decode Manage=Decoders\nUser.Alarm Link=Alarms\n"
                      "User.E-map=Map\nUser.Normal user=Normal\nUser.System manager=Manager\n");
    }
    void init()
    {
        QVERIFY(m_fx.ResetPage());
    }
    void cleanup()
    {
        CDataManager::ReleaseInstance();
    }

    void rightsText_data()
    {
        QTest::addColumn<int>("power");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "";
        // 0x13 has bits 0, 1 and 4 set, giving "Plan", " Play" and ",Devices". A name brings its
        // separator along even when nothing precedes it, which is why the next two rows begin with
        // a space and a comma.
        QTest::newRow("bits 0, 1, 4") << 0x13 << "Plan Play,Devices";
        QTest::newRow("bit 2 alone") << 0x04 << " PTZ";
        QTest::newRow("bit 4 alone") << 0x10 << ",Devices";
        QTest::newRow("all eight") << 0xff << "Plan Play PTZ Backup,Devices Decoders Alarms Map";
        QTest::newRow("bits above 7 ignored") << (0x100 | 0x4000 | 0x01) << "Plan";
        // -1 has all bits set, the sign bit included, and must read the same as 0xff.
        QTest::newRow("every bit") << -1 << "Plan Play PTZ Backup,Devices Decoders Alarms Map";
    }
    void rightsText()
    {
        QFETCH(int, power);
        QFETCH(QString, text);
        CUserInfoWidget card(false);
        card.m_userInfo.UserPower = power;
        // Setting the field alone does not change the label; RefreshInfo carries it over.
        card.RefreshInfo();
        QCOMPARE(Label(card, "m_lbPower"), text);
    }

    void typeText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("normal") << 0 << "Normal";
        QTest::newRow("manager") << 1 << "Manager";
        // A type other than 0 and 1 leaves the label empty.
        QTest::newRow("other") << 2 << "";
    }
    void typeText()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        CUserInfoWidget card(false);
        card.m_userInfo.UserType = type;
        card.RefreshInfo();
        QCOMPARE(Label(card, "m_lbNameType"), text);
    }

    void deviceRows()
    {
        // Bob's file holds 12 and 13 and an id the master list lacks.
        QVERIFY(m_fx.Write("User/bob/data.xml", CUserPageFixture::UserData({13, 99, 12})));
        CUserInfoWidget card(false);
        card.LoadDeviceFile(m_fx.Path("User/bob/data.xml"));
        // Id 99 is dropped because the master list lacks it. DeviceIds answers in ascending order,
        // while the table keeps the order of the file, so row 0 is device 13.
        QCOMPARE(card.DeviceIds(), QList<long>({12, 13}));
        QCOMPARE(Row(card, 0), QStringList({"13", "Root cam", "127.0.0.13", "8013"}));
        // With false the slot adds a device. The second call for 11 must not make a duplicate, and
        // 98 adds nothing, so the new row is row 2, after 13 and 12.
        card.slot_SingleDevice(11, false);
        card.slot_SingleDevice(11, false);
        card.slot_SingleDevice(98, false);
        QCOMPARE(card.DeviceIds(), QList<long>({11, 12, 13}));
        // Unnamed: its address stands for the name.
        QCOMPARE(Row(card, 2), QStringList({"11", "127.0.0.11", "127.0.0.11", "8011"}));

        UserDeviceEntry entry;
        entry.ID = 13;
        // Put in by hand so that the removal below, asked for with true, has to clear device 13
        // from the user record as well as from the table.
        card.m_userInfo.Devices().push_back(entry);
        card.slot_SingleDevice(13, true);
        QCOMPARE(card.DeviceIds(), QList<long>({11, 12}));
        QVERIFY(card.m_userInfo.Devices().empty());
        QCOMPARE(Row(card, 0).first(), QStringLiteral("12"));

        // Written ascending, at the store's path.
        QCOMPARE(card.SaveDevices(false), 0);
        QCOMPARE(m_fx.Read("User/bob/data.xml").count("<Device "), 2);
        XMLDeviceInfo check;
        QCOMPARE(check.Load(QFile::encodeName(m_fx.Path("User/bob/data.xml")).constData()), 0);
        DEVICE_INFO d;
        d.Clear();
        QCOMPARE(check.GetFirstDevice(&d), 0);
        // Device 11 was added last and stands below 12 in the table, yet it comes first in the
        // file.
        QCOMPARE(int(d.ID), 11);
    }

    void sharedStoreOutlivesItsFirstCard()
    {
        // Held by pointer so that the editor can be destroyed while the list card still uses its
        // device store. The store must keep both the devices and the path they were loaded from,
        // because the list card saves without having loaded a file itself.
        auto editor = std::make_unique<CUserInfoWidget>(true);
        editor->LoadDeviceFile(m_fx.Path("User/bob/data.xml"));
        CUserInfoWidget list(false);
        list.SetDeviceStore(editor->DeviceStore());
        editor.reset();
        QCOMPARE(list.DeviceIds(), QList<long>({12, 13}));
        list.slot_SingleDevice(15, false);
        QCOMPARE(list.SaveDevices(false), 0);
        QVERIFY(m_fx.Read("User/bob/data.xml").contains("ID=\"15\""));
    }

    void savingWithoutPathWritesNothing()
    {
        CUserInfoWidget card(false);
        // This card has a device but never loaded a file, so its store has no path to save to.
        card.slot_SingleDevice(12, false);
        QVERIFY(card.SaveDevices(false) != 0);
    }

    void rememberedPassword_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("remember");
        QTest::addColumn<QString>("loginUser");
        QTest::addColumn<bool>("written");
        // The stored password is replaced when three things hold: the type is 1, remembering is
        // "true", and the login name matches the saved user regardless of case ("Admin" against
        // "admin"). Each of the other rows breaks one of them.
        QTest::newRow("manager remembered for him") << 1 << "true" << "Admin" << true;
        QTest::newRow("not remembered") << 1 << "false" << "admin" << false;
        QTest::newRow("remembered for another") << 1 << "true" << "bob" << false;
        QTest::newRow("normal user") << 0 << "true" << "admin" << false;
    }
    void rememberedPassword()
    {
        QFETCH(int, type);
        QFETCH(QString, remember);
        QFETCH(QString, loginUser);
        QFETCH(bool, written);
        const QByteArray config = "[Login]\nUser=" + loginUser.toLatin1() + "\nRemeberPW=" + remember.toLatin1()
                                  + "\nPW=OLD\n";
        QVERIFY(m_fx.Write("User/Config.ini", config));
        CUserInfoWidget card(false);
        CXmlUserInfo::SetText(card.m_userInfo.UserName, "admin");
        CXmlUserInfo::SetText(card.m_userInfo.UserPassword, "ABCDEF");
        card.m_userInfo.UserType = type;
        QCOMPARE(card.SaveUserInfo(), 0);
        // The user's own file is written in every row; the rows differ just in what happens to PW
        // in Config.ini.
        QVERIFY(m_fx.Read("User/admin/userinfo.xml").contains("ABCDEF"));
        QSettings settings(m_fx.Path("User/Config.ini"), QSettings::IniFormat);
        QCOMPARE(settings.value("Login/PW").toString(), written ? QStringLiteral("ABCDEF") : QStringLiteral("OLD"));
    }

    void failedWriteLeavesTheRecordWhereItWas_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<bool>("damaged");
        // The text breaks off inside the tag, so it cannot be parsed. The other row is well
        // formed, but its phone number holds bytes that are not valid UTF-8, and that leads to the
        // notice for converted files instead.
        QTest::newRow("did not load") << QByteArray("<?xml version=\"1.0\" ?>\n<Userinfo UserName=\"admin\" Pic") << true;
        // GBK 分机 in the phone number, after a byte-order mark.
        QTest::newRow("read from GBK")
            << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                          "UserPhone=\"8001 \xB7\xD6\xBB\xFA\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" "
                          "UserType=\"1\" UserPower=\"255\" />\n")
            << false;
    }
    void failedWriteLeavesTheRecordWhereItWas()
    {
        QFETCH(QByteArray, original);
        QFETCH(bool, damaged);
        const QString path = m_fx.Path("User/admin/userinfo.xml");
        QVERIFY(m_fx.Write("User/admin/userinfo.xml", original));
        // Collects the kind of notice and the path of the kept copy, so one comparison shows which
        // notice came and that it came once.
        QStringList told;
        // The setter returns the previous notice. It is put back further down because this lambda
        // refers to told, which ends with the function.
        const StoredFileNotice notice = SetStoredFileNotice(
            [&](const std::string &, const std::string &aside) { told << "damaged" << QString::fromStdString(aside); });
        const StoredFileConvertedNotice converted = SetStoredFileConvertedNotice(
            [&](const std::string &, const std::string &copy, const std::string &) {
                told << "converted" << QString::fromStdString(copy);
            });
        // Lists the copies kept beside the record. The pattern needs a dot after "xml", so
        // userinfo.xml itself does not match.
        auto kept = [&] {
            return QDir(m_fx.Path("User/admin")).entryList({"userinfo.xml.*"}, QDir::Files);
        };
        CUserInfoWidget card(false);
        CXmlUserInfo::SetText(card.m_userInfo.UserName, "admin");
        CXmlUserInfo::SetText(card.m_userInfo.UserPassword, "ABCDEF");
        card.m_userInfo.UserType = 1;

        // A disk that fails at the sync: the record stays where it was,
        // nothing kept beside it, nothing told.
        SetFileSyncFunction([](int) {
            // Reports failure the way fsync does, by returning -1 with errno set.
            errno = EIO;
            return -1;
        });
        const int failed = card.SaveUserInfo();
        // Reset before the first comparison: QCOMPARE returns from the test on failure, and the
        // failing sync would otherwise stay in place for later tests.
        SetFileSyncFunction(nullptr);
        // -2 stands for a failed write, as against the -1 that a refused user name gives.
        QCOMPARE(failed, -2);
        QCOMPARE(m_fx.Read("User/admin/userinfo.xml"), original);
        QCOMPARE(kept(), QStringList());
        QCOMPARE(told, QStringList());

        // The same card saves again with a working sync. Now the old bytes must be kept in exactly
        // one copy, and the notice must name that copy.
        QCOMPARE(card.SaveUserInfo(), 0);
        SetStoredFileNotice(notice);
        SetStoredFileConvertedNotice(converted);
        QCOMPARE(kept().size(), 1);
        const QString copy = m_fx.Path("User/admin/" + kept().first());
        QCOMPARE(m_fx.Read("User/admin/" + kept().first()), original);
        // The outer parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        QCOMPARE(told, (QStringList{damaged ? "damaged" : "converted", copy}));
        QVERIFY(m_fx.Read("User/admin/userinfo.xml").contains("ABCDEF"));
    }

    void unsafeNamesAreNotSaved_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("empty") << QByteArray();
        // Used as a folder name under User, ".." would put the files straight into the root, and
        // an empty name would put them into User itself. The checks below look in both places.
        QTest::newRow("parent") << QByteArray("..");
        QTest::newRow("slash") << QByteArray("x/y");
        QTest::newRow("not ASCII") << QByteArray("b\xc3\xb6");
    }
    void unsafeNamesAreNotSaved()
    {
        QFETCH(QByteArray, name);
        // Taken before the saves and compared at the end, so any new entry in the root shows up,
        // whatever its name.
        const QStringList before = QDir(m_fx.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        CUserInfoWidget card(false);
        CXmlUserInfo::SetText(card.m_userInfo.UserName, name.constData());
        card.slot_SingleDevice(12, false);
        // Both saves must refuse the name. The device is added first so that SaveDevices has
        // something to write.
        QCOMPARE(card.SaveUserInfo(), -1);
        QCOMPARE(card.SaveDevices(true), -1);
        QVERIFY(!QFileInfo::exists(m_fx.Path("User/userinfo.xml")));
        QVERIFY(!QFileInfo::exists(m_fx.Path("userinfo.xml")));
        QVERIFY(!QFileInfo::exists(m_fx.Path("User/data.xml")));
        QCOMPARE(QDir(m_fx.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    void folding()
    {
        CUserInfoWidget list(false);
        CUserInfoWidget editor(true);
        QSignalSpy spy(&list, &CUserInfoWidget::sig_activeWidger);
        // A child counts as visible only when its window is shown, so both cards are shown before
        // the tables are checked.
        list.show();
        editor.show();
        QTableWidget *listTable = list.findChild<QTableWidget *>(QStringLiteral("m_tableDevice"));
        QTableWidget *editorTable = editor.findChild<QTableWidget *>(QStringLiteral("m_tableDevice"));
        QVERIFY(!listTable->isVisible());
        QVERIFY(editorTable->isVisible());
        QTest::mouseClick(list.findChild<QWidget *>(QStringLiteral("m_baseInfoWidget")), Qt::LeftButton);
        QVERIFY(listTable->isVisible());
        QCOMPARE(spy.count(), 1);
        // The signal carries the card that was clicked.
        QCOMPARE(spy.at(0).at(0).value<CUserInfoWidget *>(), &list);
        QTest::mouseClick(list.findChild<QWidget *>(QStringLiteral("m_baseInfoWidget")), Qt::LeftButton);
        QVERIFY(!listTable->isVisible());
        // The same click that folds the list card must leave the editor's table open.
        QTest::mouseClick(editor.findChild<QWidget *>(QStringLiteral("m_baseInfoWidget")), Qt::LeftButton);
        QVERIFY(editorTable->isVisible());
    }
};

QTEST_MAIN(tst_UserInfoWidget)
#include "tst_userinfowidget.moc"
