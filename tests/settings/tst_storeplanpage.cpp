// The recording and backup plan page: the stored plan shown, channels
// added from the device tree and removed, the plan written back to
// backup.xml and backupPeriod.xml, the restart offer and the log line.
#include "storeplanfixture.h"
#include "storemark.h"

#include "data/treeiteminfo.h"
#include "settings/cameraitem.h"
#include "settings/storeplanpage.h"
#include "settings/storeplantable.h"
#include "widgets/myfiltertreeview.h"
#include "../statewait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <cstring>

// backup.xml: packing time 20, three channels of which device 99 is gone.
static const char kBackup[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<BackupManager>\n"
    "    <Maininfo Name=\"Night\" PacketTime=\"20\" Cover=\"1\" Reservetime=\"9\" Linkpackettime=\"7\">\n"
    "        <Disk Diskid=\"3\" />\n"
    "        <Disk Diskid=\"1\" />\n"
    "    </Maininfo>\n"
    "    <ChannelS>\n"
    "        <Channel DevID=\"10\" ChannelNo=\"2\" Name=\"x\" channeltype=\"2\" />\n"
    "        <Channel DevID=\"99\" ChannelNo=\"0\" Name=\"Channel0\" channeltype=\"2\" />\n"
    "        <Channel DevID=\"12\" ChannelNo=\"0\" Name=\"y\" channeltype=\"3\" />\n"
    "    </ChannelS>\n"
    "</BackupManager>\n";

// Sunday: eight periods, one of them empty; Monday: 40 seconds; Wednesday:
// the whole day; Saturday stored after the others; no Tuesday entry.
static const char kPeriods[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<BackupManager>\n"
    "    <Weeks>\n"
    "        <Week WeekNo=\"6\">\n"
    "            <Period Status=\"0\" StartTime=\"3600\" EndTime=\"7200\" />\n"
    "        </Week>\n"
    "        <Week WeekNo=\"0\">\n"
    "            <Period Status=\"2\" StartTime=\"0\" EndTime=\"600\" />\n"
    "            <Period Status=\"2\" StartTime=\"1000\" EndTime=\"1000\" />\n"
    "            <Period Status=\"2\" StartTime=\"1200\" EndTime=\"1800\" />\n"
    "            <Period Status=\"2\" StartTime=\"2400\" EndTime=\"3000\" />\n"
    "            <Period Status=\"2\" StartTime=\"3600\" EndTime=\"4200\" />\n"
    "            <Period Status=\"2\" StartTime=\"4800\" EndTime=\"5400\" />\n"
    "            <Period Status=\"2\" StartTime=\"6000\" EndTime=\"6600\" />\n"
    "            <Period Status=\"2\" StartTime=\"7200\" EndTime=\"7800\" />\n"
    "        </Week>\n"
    "        <Week WeekNo=\"1\">\n"
    "            <Period Status=\"2\" StartTime=\"36010\" EndTime=\"36050\" />\n"
    "        </Week>\n"
    "        <Week WeekNo=\"3\">\n"
    "            <Period Status=\"2\" StartTime=\"0\" EndTime=\"86400\" />\n"
    "        </Week>\n"
    "    </Weeks>\n"
    "</BackupManager>\n";

// What the page writes for those two files unchanged (each with the store
// mark after its declaration, see Marked).
static const char kSavedBackup[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<BackupManager>\n"
    "    <Maininfo Name=\"Night\" PacketTime=\"30\" Cover=\"1\" Reservetime=\"9\" Linkpackettime=\"7\">\n"
    "        <Disk Diskid=\"3\" />\n"
    "        <Disk Diskid=\"1\" />\n"
    "    </Maininfo>\n"
    "    <ChannelS>\n"
    "        <Channel DevID=\"10\" ChannelNo=\"2\" Name=\"Channel2\" channeltype=\"2\" />\n"
    "        <Channel DevID=\"12\" ChannelNo=\"0\" Name=\"Port0\" channeltype=\"3\" />\n"
    "    </ChannelS>\n"
    "</BackupManager>\n";

// Days are written in order 0 to 6, and a day without periods becomes an empty Week element.
// Sunday's eight stored periods end up as six: 1000-1000 is empty and dropped, and of the seven
// left, 7200-7800 is one more than a day holds. Saturday's Status 0 comes out as 2, so the stored
// status does not survive a save.
static const char kSavedPeriods[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<BackupManager>\n"
    "    <Weeks>\n"
    "        <Week WeekNo=\"0\">\n"
    "            <Period Status=\"2\" StartTime=\"0\" EndTime=\"600\" />\n"
    "            <Period Status=\"2\" StartTime=\"1200\" EndTime=\"1800\" />\n"
    "            <Period Status=\"2\" StartTime=\"2400\" EndTime=\"3000\" />\n"
    "            <Period Status=\"2\" StartTime=\"3600\" EndTime=\"4200\" />\n"
    "            <Period Status=\"2\" StartTime=\"4800\" EndTime=\"5400\" />\n"
    "            <Period Status=\"2\" StartTime=\"6000\" EndTime=\"6600\" />\n"
    "        </Week>\n"
    "        <Week WeekNo=\"1\">\n"
    "            <Period Status=\"2\" StartTime=\"36010\" EndTime=\"36050\" />\n"
    "        </Week>\n"
    "        <Week WeekNo=\"2\" />\n"
    "        <Week WeekNo=\"3\">\n"
    "            <Period Status=\"2\" StartTime=\"0\" EndTime=\"86400\" />\n"
    "        </Week>\n"
    "        <Week WeekNo=\"4\" />\n"
    "        <Week WeekNo=\"5\" />\n"
    "        <Week WeekNo=\"6\">\n"
    "            <Period Status=\"2\" StartTime=\"3600\" EndTime=\"7200\" />\n"
    "        </Week>\n"
    "    </Weeks>\n"
    "</BackupManager>\n";

// A store as the program writes it: the mark right after the declaration.
static QByteArray Marked(const char *written)
{
    QByteArray bytes(written);
    // The search finds the end of the declaration's line, and adding 1 puts the mark at the start
    // of the second line. Text without a line break would give -1 + 1 = 0 and put the mark before
    // the declaration.
    return bytes.insert(bytes.indexOf('\n') + 1, QByteArray(platform::kXmlStoreMark) + '\n');
}

// Stands in for the main window: keeps the backup-program commands it is sent.
class CFakeMainWindow : public QObject
{
    Q_OBJECT
public:
    QList<int> codes;
public slots:
    // This class is known to this test alone, so the page can reach the slot and the signal below
    // just by name and argument type through the meta-object. Renaming either, or changing int or
    // long, breaks the link.
    void slot_SendBackUpProgress(int code) { codes << code; }
signals:
    void sig_UpdateDevice(long deviceId);
};

namespace {
// Gives one string for each list item, so a single comparison checks number, order, text and
// tooltip together. A row whose tooltip differs from its text gets "!tip" added, and an item
// without a row widget gives "?"; both make a comparison with plain names fail.
QStringList RowTexts(const CStorePlanPage &page)
{
    QStringList out;
    for (int i = 0; i < page.CameraList()->count(); ++i) {
        CCameraItem *row = page.Row(page.CameraList()->item(i));
        out << (row ? row->text() + (row->toolTip() == row->text() ? QString() : QStringLiteral("!tip")) : QStringLiteral("?"));
    }
    return out;
}

QList<QList<int>> Applied(const CStorePlanPage &page)
{
    QList<QList<int>> out;
    for (const CStorePlanPage::AppliedChannel &c : page.AppliedChannels())
        out << QList<int>{c.deviceId, c.channel, c.channelType};
    return out;
}

// The device tree's node of the device (channel -1) or of one of its channels.
QModelIndex Node(const CStorePlanPage &page, int device, int channel)
{
    // Walks the tree depth first with its own stack, starting from the invalid index, which stands
    // for the root in Qt's models. Node(page, 10, -1) matches the device node with id 10;
    // Node(page, 10, 3) needs a channel node, which carries its device's id as well as channel 3.
    // If nothing matches, the caller gets an invalid index.
    QAbstractItemModel *model = page.DeviceTree()->model();
    QModelIndexList stack{QModelIndex()};
    while (!stack.isEmpty()) {
        const QModelIndex parent = stack.takeLast();
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex i = model->index(r, 0, parent);
            const TreeItemInfo *info = TreeItemInfoOf(i);
            if (info && info->id == device
                && ((channel < 0 && info->kind == TreeItemInfo::Device)
                    || (channel >= 0 && info->kind == TreeItemInfo::Channel && info->channel == channel)))
                return i;
            stack << i;
        }
    }
    return QModelIndex();
}

// The name is changed on a copy, which ModifyDevice then hands to the data manager. The window's
// signal is not part of this, so callers emit sig_UpdateDevice themselves. A failed check here
// leaves just this helper, and the calling test runs on.
void Rename(int id, const char *name)
{
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *d = dm->GetDevice(id);
    QVERIFY(d);
    DEVICE_INFO copy;
    copy.Assign(*d);
    d->Release();
    DEVICE_INFO::SetText(copy.DevName, sizeof(copy.DevName), name);
    QCOMPARE(dm->ModifyDevice(id, &copy), 0);
}

// The row is the position at the moment of the call; removing one moves the later rows up. click()
// emits the button's signal before it returns, so tests look at the list right after.
void ClickClose(const CStorePlanPage &page, int row)
{
    CCameraItem *item = page.Row(page.CameraList()->item(row));
    QVERIFY(item);
    item->findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
}
} // namespace

class tst_StorePlanPage : public QObject
{
    Q_OBJECT
    CPlanFixture m_fx;

private slots:
    // Qt Test runs init before and cleanup after each test function and each data row, so
    // packingTime, with five rows, gets five separate Setup and Teardown pairs.
    void init() { m_fx.Setup(); }
    void cleanup() { m_fx.Teardown(); }

    void loadsStoredPlan();
    void packingTime_data();
    void packingTime();
    void savesWhatWasLoaded();
    void addingFromTree();
    void closeButtonDropsChannel();
    void renameUpdatesRows();
    void cancelShowsStoredPlan();
    void restartOfferAndLogLine_data();
    void restartOfferAndLogLine();
    void failedSaveIsReported();
    void unreadFileSetAside_data();
    void unreadFileSetAside();
    void treeColumnFollowsSkin_data();
    void treeColumnFollowsSkin();

private:
    // Saves through the button, answering the prompts in turn.
    static void Save(CStorePlanPage &page, CModalScript &script)
    {
        // The click is put off to the event loop because the prompt it opens is modal and would
        // hold up a direct call. The first wait lets the script answer the boxes; the second makes
        // sure the last one is closed before the caller reads files or messages. Callers add their
        // answers to the script beforehand.
        QTimer::singleShot(0, page.findChild<QPushButton *>(QStringLiteral("m_btnSavePlan")), &QPushButton::click);
        WAIT_VERIFY(script.Done());
        WAIT_VERIFY(!QApplication::activeModalWidget());
    }
};

void tst_StorePlanPage::loadsStoredPlan()
{
    m_fx.Plan(kBackup, kPeriods);
    CStorePlanPage page;
    // Three channels are stored and two rows appear, as device 99 is dropped. The stored names "x"
    // and "y" are not shown: a label is the device's name, or its address if it has none, and the
    // channel counted from 1, so ChannelNo 2 reads DVR_3.
    QCOMPARE(RowTexts(page), QStringList({"DVR_3", "127.0.0.12_1"}));
    QCOMPARE(Applied(page), QList<QList<int>>({{10, 2, 2}, {12, 0, 3}}));
    QListWidgetItem *first = page.CameraList()->item(0);
    QCOMPARE(first->data(33).toInt(), 10);
    QCOMPARE(first->data(34).toInt(), 2);
    QCOMPARE(first->sizeHint(), QSize(153, 28));
    QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("m_EditAlarmPacketTime"))->text(), QStringLiteral("7"));
    QVERIFY(page.findChild<QCheckBox *>(QStringLiteral("m_ckbOverWrite"))->isChecked());
    // isHidden looks at the widget's own state. The page is not shown in this test, so isVisible
    // would be false for its children in any case and prove nothing. The hidden fields are still
    // filled, since their values go back into backup.xml.
    for (const char *hidden : {"m_EditAlarmPacketTime", "m_cmbPlanPackettime", "m_ckbOverWrite", "addCamera"})
        QVERIFY(page.findChild<QWidget *>(QLatin1String(hidden))->isHidden());

    const WeekTimeData &week = page.Table()->GetTimeData(false);
    // The empty period takes up no section: 1200-1800 sits at index 1, not 2. The table has no
    // place for a seventh period, so the list ends with 6000-6600.
    const int sunday[6][2] = {{0, 600}, {1200, 1800}, {2400, 3000}, {3600, 4200}, {4800, 5400}, {6000, 6600}};
    for (int s = 0; s < kDaySections; ++s) {
        QCOMPARE(week.day[0][s].StartSeconds(), sunday[s][0]);
        QCOMPARE(week.day[0][s].EndSeconds(), sunday[s][1]);
    }
    QCOMPARE(week.day[1][0].startSecond, 10);
    QCOMPARE(week.day[1][0].endSecond, 50);
    // 86400 is 24 * 3600. It must stay hour 24 and not wrap to 0, or the whole day would read as 0
    // to 0, an empty section.
    QCOMPARE(week.day[3][0].endHour, 24);
    QCOMPARE(week.day[6][0].StartSeconds(), 3600);
    QVERIFY(week.day[2][0].IsEmpty());
    QCOMPARE(page.Table()->PaintedBar(3, 0), QRect(36, 117, 539, 30));
}

// The stored value passes through the combo box, so what the box cannot show is lost on saving. 20
// is shown and saved as 30, while 100 and -40 select nothing: the text is blank and 0 is written.
void tst_StorePlanPage::packingTime_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("saved");
    QTest::newRow("15") << 15 << "15" << 15;
    QTest::newRow("20") << 20 << "30" << 30;
    QTest::newRow("60") << 60 << "60" << 60;
    QTest::newRow("100") << 100 << "" << 0;
    QTest::newRow("negative") << -40 << "" << 0;
}

void tst_StorePlanPage::packingTime()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(int, saved);
    // The replacement looks for the exact text PacketTime="20". If kBackup held another value,
    // nothing would be replaced and the rows would all test that value instead of their own.
    const QByteArray backup = QByteArray(kBackup).replace("PacketTime=\"20\"", "PacketTime=\"" + QByteArray::number(stored) + "\"");
    m_fx.Plan(backup.constData(), kPeriods);
    CStorePlanPage page;
    QCOMPARE(page.findChild<QComboBox *>(QStringLiteral("m_cmbPlanPackettime"))->currentText(), shown);
    CModalScript script;
    script.Add(script.Answer(false));
    Save(page, script);
    CXmlBackUpManager file;
    QCOMPARE(file.Load(QFile::encodeName(m_fx.BackupPath()).constData()), 0);
    QCOMPARE(file.GetPacketTime(), saved);
}

// Saving an untouched plan is not a plain copy: PacketTime 20 becomes 30, the channel names are
// written anew as Channel2 and Port0, device 99 disappears and the week is filled up to seven
// days. The comparison is by bytes, so attribute order and indentation count too.
void tst_StorePlanPage::savesWhatWasLoaded()
{
    m_fx.Plan(kBackup, kPeriods);
    CStorePlanPage page;
    CModalScript script;
    script.Add(script.Answer(false));
    Save(page, script);
    QCOMPARE(script.tips, QStringList({QStringLiteral("PROMPT|RESTART")}));
    QCOMPARE(CPlanFixture::Bytes(m_fx.BackupPath()), Marked(kSavedBackup));
    QCOMPARE(CPlanFixture::Bytes(m_fx.PeriodPath()), Marked(kSavedPeriods));
    QVERIFY(QDir(m_fx.folder).entryList({QStringLiteral("*.bad-*")}).isEmpty());
}

void tst_StorePlanPage::addingFromTree()
{
    m_fx.Plan(nullptr, nullptr);
    CStorePlanPage page;
    QVERIFY(page.AppliedChannels().isEmpty());
    CModalScript script;
    // Device 10 has several channels, so a double click on its own node does not say which is
    // meant and adds nothing.
    page.slot_DbClickDeviceTree(Node(page, 10, -1)); // a recorder's device node
    page.on_addCamera_clicked();                     // nothing selected that adds
    page.slot_DbClickDeviceTree(Node(page, 11, -1));
    page.slot_DbClickDeviceTree(Node(page, 12, -1));
    page.slot_DbClickDeviceTree(Node(page, 10, 3));
    QCOMPARE(RowTexts(page), QStringList({"Cam_1", "127.0.0.12_1", "DVR_4"}));
    // Devices 11 and 12 were added from their device nodes and got channel 0. Device 12 has type 2
    // here although kBackup stores it with 3: the type comes from the stored plan when there is
    // one.
    QCOMPARE(Applied(page), QList<QList<int>>({{11, 0, 2}, {12, 0, 2}, {10, 3, 2}}));

    // A click selects; the hidden add button then adds the same channel again.
    script.Add(script.Answer(true));
    // Channel 0 of device 11 is the one its device node already added, so both ways must lead to
    // the same channel. The page warns with ADDED and the count stays at 3. The add call is queued
    // because the modal warning would block it.
    page.slot_ClickDeviceTree(Node(page, 11, 0));
    QTimer::singleShot(0, &page, &CStorePlanPage::on_addCamera_clicked);
    WAIT_VERIFY(script.Done());
    WAIT_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(script.tips, QStringList({QStringLiteral("PROMPT|ADDED")}));
    QCOMPARE(page.CameraList()->count(), 3);
    QCOMPARE(script.unexpected, 0);

    // Through the tree's own signal.
    emit page.DeviceTree()->doubleClicked(Node(page, 10, 0));
    QCOMPARE(RowTexts(page).last(), QStringLiteral("DVR_1"));
}

void tst_StorePlanPage::closeButtonDropsChannel()
{
    m_fx.Plan(kBackup, kPeriods);
    CStorePlanPage page;
    page.show();
    page.slot_DbClickDeviceTree(Node(page, 10, 0));
    ClickClose(page, 0); // DVR_3
    QCOMPARE(RowTexts(page), QStringList({"127.0.0.12_1", "DVR_1"}));
    QCOMPARE(Applied(page), QList<QList<int>>({{12, 0, 3}, {10, 0, 2}}));
    ClickClose(page, 1);
    QCOMPARE(RowTexts(page), QStringList({"127.0.0.12_1"}));
    // A widget handed to deleteLater goes away when the event loop gets to it, and this test has
    // not returned to one. Sending the deferred deletes by hand keeps closed rows out of the count
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(page.CameraList()->findChildren<CCameraItem *>().size(), 1);

    CModalScript script;
    script.Add(script.Answer(false));
    Save(page, script);
    CXmlBackUpManager file;
    QCOMPARE(file.Load(QFile::encodeName(m_fx.BackupPath()).constData()), 0);
    CXmlBackupChannel *c = file.GetFirstChannel();
    QVERIFY(c);
    QCOMPARE(QList<int>({c->GetDevID(), c->GetChannelNo(), c->GetChannelType()}), QList<int>({12, 0, 3}));
    QVERIFY(!file.GetNextChannel());
}

void tst_StorePlanPage::renameUpdatesRows()
{
    m_fx.Plan(nullptr, nullptr);
    CStorePlanPage page;
    CFakeMainWindow window;
    page.ConnectMainWindow(&window);
    page.ConnectMainWindow(&window); // once only
    // The rows become DVR_1, DVR_2, DVR_3 and Cam_1, and the close at row 1 takes out DVR_2. The
    // rename must then find the remaining rows of device 10 by their device, not by a position
    // noted when they were added.
    for (int channel : {0, 1, 2})
        page.slot_DbClickDeviceTree(Node(page, 10, channel));
    page.slot_DbClickDeviceTree(Node(page, 11, -1));
    ClickClose(page, 1);
    Rename(10, "Gate");
    Rename(11, "Lobby");
    // Both devices have new names by now, but the signal names device 10. Row Cam_1 keeps its old
    // text, which shows that the page updates just the rows of the device it is told about.
    emit window.sig_UpdateDevice(10);
    QCOMPARE(RowTexts(page), QStringList({"Gate_1", "Gate_3", "Cam_1"}));
    // A device without a name shows its address; a device that is gone keeps its rows' text.
    Rename(10, "");
    emit window.sig_UpdateDevice(10);
    CDataManager::GetInstance()->DeleteDevice(11);
    emit window.sig_UpdateDevice(11);
    QCOMPARE(RowTexts(page), QStringList({"127.0.0.10_1", "127.0.0.10_3", "Cam_1"}));
}

void tst_StorePlanPage::cancelShowsStoredPlan()
{
    m_fx.Plan(kBackup, kPeriods);
    CStorePlanPage page;
    // Three things change before Cancel: a channel is added, a stored one is removed, and the week
    // is taken for editing with its bars computed again. Cancel must bring all of them back from
    // the stored plan.
    page.slot_DbClickDeviceTree(Node(page, 11, -1));
    ClickClose(page, 0);
    page.Table()->GetTimeData(true);
    page.Table()->SetPaintRect();
    page.findChild<QPushButton *>(QStringLiteral("m_btnCancel"))->click();
    QCOMPARE(RowTexts(page), QStringList({"DVR_3", "127.0.0.12_1"}));
    QCOMPARE(Applied(page), QList<QList<int>>({{10, 2, 2}, {12, 0, 3}}));
    QCOMPARE(page.Table()->GetTimeData(false).day[3][0].endHour, 24);
    QCOMPARE(page.Table()->PaintedBar(3, 0), QRect(36, 117, 539, 30));
    QCOMPARE(CPlanFixture::Bytes(m_fx.BackupPath()), QByteArray(kBackup)); // nothing written
}

void tst_StorePlanPage::restartOfferAndLogLine_data()
{
    QTest::addColumn<bool>("agree");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void tst_StorePlanPage::restartOfferAndLogLine()
{
    QFETCH(bool, agree);
    m_fx.Plan(kBackup, kPeriods);
    CStorePlanPage page;
    CFakeMainWindow window;
    page.ConnectMainWindow(&window);
    CModalScript script;
    script.Add(script.Answer(agree));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    Save(page, script);
    QCOMPARE(script.tips, QStringList({QStringLiteral("PROMPT|RESTART")}));
    // Code 4 goes to the main window when the offer is accepted. After a refusal nothing is sent,
    // but the log message is expected in both cases, as the plan was saved.
    QCOMPARE(window.codes, agree ? QList<int>{4} : QList<int>{});
    const QList<MdlMessage> log = CPlanFixture::Inbox();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].kind, 2);
    QCOMPARE(log[0].code, 5);
    QCOMPARE(log[0].param[1], 10);
    // Four bytes are copied into an eight-byte variable, so it must start at 0 or the other half
    // would be undefined. The number comes out right on a little-endian machine, where the copied
    // bytes are the low ones.
    qint64 when = 0;
    std::memcpy(&when, reinterpret_cast<const char *>(&log[0]) + 44, sizeof(qint32));
    QVERIFY(when >= before && when <= QDateTime::currentSecsSinceEpoch());
    QCOMPARE(QString::fromUtf8(reinterpret_cast<const char *>(&log[0]) + 56), QStringLiteral("Backup plan changed"));
}

void tst_StorePlanPage::failedSaveIsReported()
{
    // The user's folder is gone: neither file can be written.
    CDataManager *dm = CDataManager::GetInstance();
    const QByteArray missing = QFile::encodeName(m_fx.folder + QStringLiteral("/gone"));
    dm->GetBackupManager()->Load((missing + "/backup.xml").constData());
    dm->GetBackupPeriodManager()->Load((missing + "/backupPeriod.xml").constData());
    CStorePlanPage page;
    CFakeMainWindow window;
    page.ConnectMainWindow(&window);
    page.slot_DbClickDeviceTree(Node(page, 11, -1));
    CModalScript script;
    // Answer(true) would also accept a restart offer if one came up. That makes the empty code
    // list a real check: after a failed save the page must stop at NOTSAVED, with no offer and no
    // log message.
    script.Add(script.Answer(true));
    Save(page, script);
    QCOMPARE(script.tips, QStringList({QStringLiteral("PROMPT|NOTSAVED")}));
    QVERIFY(window.codes.isEmpty());
    QVERIFY(CPlanFixture::Inbox().isEmpty());
    QCOMPARE(script.unexpected, 0);
}

void tst_StorePlanPage::unreadFileSetAside_data()
{
    QTest::addColumn<QByteArray>("backup");
    QTest::addColumn<QByteArray>("period");
    QTest::addColumn<QStringList>("setAside");
    const QByteArray garbage("<BackupManager><Maininfo PacketTime=\"30\">");
    // Loaded in part: the channel before the nameless one was read, the rest was not.
    const QByteArray partial = QByteArray(kBackup).replace("Name=\"y\" ", "");
    QTest::newRow("backup.xml not well-formed") << garbage << QByteArray(kPeriods) << QStringList{"backup.xml"};
    // The two channels before the damaged one could be read. Such a file must still count as
    // unread, or the save would put the short list in its place without keeping the original.
    QTest::newRow("backup.xml loaded in part") << partial << QByteArray(kPeriods) << QStringList{"backup.xml"};
    QTest::newRow("backupPeriod.xml without root") << QByteArray(kBackup) << QByteArray("<Other />")
                                                   << QStringList{"backupPeriod.xml"};
    QTest::newRow("both") << garbage << QByteArray("\x01\x02") << QStringList{"backup.xml", "backupPeriod.xml"};
}

void tst_StorePlanPage::unreadFileSetAside()
{
    QFETCH(QByteArray, backup);
    QFETCH(QByteArray, period);
    QFETCH(QStringList, setAside);
    m_fx.Plan(backup.constData(), period.constData());
    CStorePlanPage page;
    CModalScript script;
    // The files' notices wait for the event loop, which the question's box runs: they come up over the question, or
    // (on a busy machine) the question is seen first. Each box is answered as it says: kept as ... (OK), restart? (no).
    const CModalScript::Step answer = script.AnswerBy([](const QString &texts) { return !texts.endsWith("|RESTART"); });
    // The loop runs once more than there are files, for the restart question: with both files set
    // aside, three boxes are answered. Each gets the same step because their order is not fixed.
    for (int i = 0; i <= setAside.size(); ++i)
        script.Add(answer);
    Save(page, script);
    QVERIFY2(script.tips.size() == setAside.size() + 1, qPrintable(script.tips.join(QLatin1String(" // "))));
    QStringList notices = script.tips;
    // Taking the question out, wherever it stood, leaves the notices in their own order, so they
    // can be matched with setAside by index. The count of 1 also proves that it was asked once.
    QCOMPARE(notices.removeAll(QStringLiteral("PROMPT|RESTART")), 1);
    for (int i = 0; i < setAside.size(); ++i) {
        const QString &name = setAside[i];
        const QStringList aside = QDir(m_fx.folder).entryList({name + QStringLiteral(".bad-*")});
        QCOMPARE(aside.size(), 1);
        // One message per file, in the order the files were set aside, naming the file and the name it is kept under.
        QVERIFY2(notices[i].startsWith(QStringLiteral("PROMPT|KEPT\n")), qPrintable(notices[i]));
        QVERIFY(notices[i].contains(QLatin1Char('/') + name + QLatin1Char('\n')));
        QVERIFY(notices[i].endsWith(aside[0]));
        QCOMPARE(CPlanFixture::Bytes(m_fx.folder + QLatin1Char('/') + aside[0]),
                 name == QLatin1String("backup.xml") ? backup : period);
    }
    // Both files are written whole and read back.
    CXmlBackUpManager b;
    CXmlBackupPeriodTimeManager p;
    QCOMPARE(b.Load(QFile::encodeName(m_fx.BackupPath()).constData()), 0);
    QCOMPARE(p.Load(QFile::encodeName(m_fx.PeriodPath()).constData()), 0);
    QCOMPARE(p.WeekCount(), 7);
    QCOMPARE(CPlanFixture::Inbox().size(), 1);

    // Told once: the next save finds nothing to set aside.
    script.Add(script.Answer(false));
    Save(page, script);
    // The script goes on collecting over both saves. With both files set aside, the first save
    // gave two notices and the question, and this one adds a question: 2 + 2 = 4.
    QCOMPARE(script.tips.size(), setAside.size() + 2);
    QCOMPARE(script.tips.last(), QStringLiteral("PROMPT|RESTART"));
    QCOMPARE(QDir(m_fx.folder).entryList({QStringLiteral("*.bad-*")}).size(), setAside.size());
}

void tst_StorePlanPage::treeColumnFollowsSkin_data()
{
    QTest::addColumn<int>("leftRight");
    QTest::addColumn<int>("treeColumn");
    QTest::newRow("tree right") << 0 << 1;
    QTest::newRow("tree left") << 1 << 0;
}

void tst_StorePlanPage::treeColumnFollowsSkin()
{
    QFETCH(int, leftRight);
    QFETCH(int, treeColumn);
    // init has already run Setup without an argument, so that is undone and repeated with the skin
    // value wanted here. It must happen before the page is built, as the layout is checked right
    // after.
    m_fx.Teardown();
    m_fx.Setup(leftRight);
    m_fx.Plan(nullptr, nullptr);
    CStorePlanPage page;
    auto *grid = page.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    int row = 0, column = 0, rows = 0, columns = 0;
    // getItemPosition fills the four variables through their pointers, and each call overwrites
    // them. The tree's panel spans rows 0 and 1; the bottom panel lies in row 2 across both
    // columns.
    grid->getItemPosition(grid->indexOf(page.findChild<QWidget *>(QStringLiteral("search"))), &row, &column, &rows, &columns);
    QCOMPARE(QList<int>({row, column, rows}), QList<int>({0, treeColumn, 2}));
    grid->getItemPosition(grid->indexOf(page.findChild<QWidget *>(QStringLiteral("center"))), &row, &column, &rows, &columns);
    QCOMPARE(column, 1 - treeColumn);
    grid->getItemPosition(grid->indexOf(page.findChild<QWidget *>(QStringLiteral("bottom"))), &row, &column, &rows, &columns);
    QCOMPARE(QList<int>({row, column, columns}), QList<int>({2, 0, 2}));
    QVERIFY(page.DeviceTree()->isHeaderHidden());
}

QTEST_MAIN(tst_StorePlanPage)
#include "tst_storeplanpage.moc"
