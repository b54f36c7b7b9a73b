// The main window's start-up and shut-down wiring of the data store's
// shared services, run from the run folder's program folder (its SDK list).
#include "data/datamanager.h"
#include "data/mydevicelistmodel.h"
#include "data/recordindexdb.h"
#include "mainwindow/mainwidget.h"
#include "core/languagemanage.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Loads a one-device data.xml into the data store, builds a main window over it and checks what
// construction wires up: the SDK adapters, the record index database and the shared device list.
// Edits then go in two steps, first the change in CDataManager and then the window's signal, and
// the list is read back as flat names after them. User, folder, groups, devices and the database's
// program folder are all set before the window is made. CloseAllWork ends the shared list before
// the window is deleted.
const char kData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<GlobalID ID=\"20\" />\n"
    "<DeviceInfo>\n"
    "    <Device ID=\"10\" bIp=\"0\" MAC=\"\" DevName=\"Gate\" Adress=\"127.0.0.10\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"2\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n"
    "</DeviceInfo>\n"
    "<OrgInfo>\n"
    "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
    "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n"
    "        <Org ID=\"2\" OrgID=\"0\" OrgName=\"South\" />\n"
    "    </Org>\n"
    "</OrgInfo>\n";

// Walks the tree depth first, so a parent's name comes directly before those of its children and
// one flat list shows both order and nesting. A model without rows gives an empty list.
QStringList Names(const QAbstractItemModel *m, const QModelIndex &parent = QModelIndex())
{
    QStringList out;
    for (int row = 0; row < m->rowCount(parent); ++row) {
        const QModelIndex i = m->index(row, 0, parent);
        out << i.data().toString() << Names(m, i);
    }
    return out;
}

} // namespace

class TestMainWidget : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void startUpAndShutDown()
    {
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
        const QString folder = m_dir.filePath(QStringLiteral("User/admin"));
        QDir().mkpath(folder);
        QDir().mkpath(m_dir.filePath(QStringLiteral("bin")));
        QFile f(folder + QLatin1String("/data.xml"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kData);
        f.close();
        CDataManager *dm = CDataManager::GetInstance();
        dm->m_userName = QStringLiteral("admin");
        dm->m_userFolder = folder;
        dm->LoadGroups();
        dm->LoadDevices();
        CRecordIndexDB::SetProgramFolder(m_dir.filePath(QStringLiteral("bin")));

        CMainWidget *window = new CMainWidget(CLanguageManage::GetInstance());

        // The SDK list's adapters reached the data store.
        NetSdkInfo info;
        QCOMPARE(dm->GetFirstNetSdkInfo(&info), 0);
        QCOMPARE(info.nFactory, 0);
        QCOMPARE(int(info.byLoaded), 1);
        QCOMPARE(QByteArray(info.szInfo), QByteArray("Rowan"));

        QVERIFY(CRecordIndexDB::GetInstance()->IsOpen());
        // The database lies beside the program folder, not in it: with bin as program folder, it
        // is found under the sibling User.
        QVERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("User/StoryageInfo.db"))));

        // The shared device list follows the window's five signals.
        QPointer<CMyDeviceListModel> model = CMyDeviceListModel::GetInstance();
        // South holds no device at this point and is not in the expected list.
        QCOMPARE(Names(model), QStringList({"Root", "North", "Gate", "Channel1", "Channel2"}));
        DEVICE_INFO *d = dm->GetDevice(10);
        // The copy is taken while the reference from GetDevice is still held; after Release the
        // pointer must not be used.
        DEVICE_INFO copy = *d;
        d->Release();
        copy.OrgID = 2;
        DEVICE_INFO::SetText(copy.Adress, sizeof copy.Adress, "127.0.0.11");
        DEVICE_INFO::SetText(copy.DevName, sizeof copy.DevName, "Door");
        const int id = dm->AddDevice(copy);
        QVERIFY(id > 0);
        emit window->sig_AddDevice(id);
        QVERIFY(Names(model).contains(QStringLiteral("Door")));
        DEVICE_INFO *added = dm->GetDevice(id);
        copy = *added;
        added->Release();
        DEVICE_INFO::SetText(copy.DevName, sizeof copy.DevName, "Back door");
        QCOMPARE(dm->ModifyDevice(id, &copy), 0);
        emit window->sig_UpdateDevice(id);
        QVERIFY(Names(model).contains(QStringLiteral("Back door")));
        GroupEntry north;
        QCOMPARE(dm->GetGroup(1, &north), 0);
        north.SetName("Upper");
        dm->ModifyGroup(north);
        emit window->sig_EditGroupOrg(1);
        QVERIFY(Names(model).contains(QStringLiteral("Upper")));
        // The store still has group 1 here, as no delete call was made. The signal alone takes the
        // group and its device out of the list.
        emit window->sig_DelGroupOrg(1);
        QVERIFY(!Names(model).contains(QStringLiteral("Gate")));
        dm->DeleteDevice(id);
        // The device has already left the store, so the signal brings the group id, 2, along with
        // the device id.
        emit window->sig_DelDevice(id, 2);
        QCOMPARE(Names(model), QStringList({"Root"}));

        window->CloseAllWork();
        // The QPointer turns null when the model is destroyed, which shows that CloseAllWork ended
        // it while the window still existed.
        QVERIFY(model.isNull());
        delete window;
    }
};

QTEST_MAIN(TestMainWidget)
#include "tst_mainwidget.moc"
