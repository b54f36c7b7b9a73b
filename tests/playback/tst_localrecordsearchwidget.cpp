// The local record search panel: its device tree, the record-type codes, the searches it makes of the local
// recording index (a StoryageInfo.db made here, one indexed file missing on disk) and the play-position report.
#include "core/appcontext.h"
#include "../core/fakeday.h"
#include "calendarcell.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "data/recordindexdb.h"
#include "media/decodemanager.h"
#include "playback/localrecordsearchwidget.h"
#include "playback/playbacktips.h"
#include "storefixture.h"
#include "../statewait.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {


// Drives the panel through its own child widgets, found by object name, and checks what comes back
// through signals, tips and tree items. The device store and the recording index are built once in
// initTestCase, while init makes a new panel for every test, so panel state never carries over but
// store and index changes do. A search test spies on the signals, picks a channel, clicks the
// search button and compares the emitted rows with the files indexed at the start. Index rows and
// the calendar's selection share kDay, so the searched day holds the recordings.
const QDate kDay(2024, 3, 5);

// Converts through local time, so the seconds match a day picked on the calendar in whatever zone
// the test runs.
qint32 At(int hour, int minute = 0)
{
    return qint32(QDateTime(kDay, QTime(hour, minute), Qt::LocalTime).toSecsSinceEpoch());
}

// Expected texts go through the same translation as the panel's, so the checks hold in whichever
// language is loaded.
QString T(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

// One message caught by the shower that initTestCase installs, kept so that a test can check it
// instead of a window opening.
struct Tip
{
    QString title, text;
};

} // namespace

// Qt Test runs the private slots in the order declared, with init and cleanup around each one. The
// tests share one store and one index, so a test that edits a device must put it back, and the row
// counts in defaultManualSearch rely on no earlier test having searched those rows.
class TestLocalRecordSearchWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void codes_data();
    void codes();
    void comboEntriesFollowTheMode();
    void defaultManualSearch();
    void normalHasNoTable();
    void pictureSearch();
    void refusals_data();
    void refusals();
    void treeGroupsAndChannels();
    void channelCountAndRename();
    void removeDeviceChains();
    void playPositionOfLocalPane();
    void calendarFollowsTheDay();

private:
    QString Touch(const QString &name);
    void Index(int device, int channel, int type, int start, int end, const QString &path, bool picture = false);
    int IndexRows(const QString &table);
    QTreeWidgetItem *Item(int kind, int id, int device = 0) const;
    // Looked up by object name on each call because the panel is replaced for each test; a pointer
    // kept from an earlier test would dangle.
    QTreeWidget *Tree() const { return m_panel->findChild<QTreeWidget *>("m_deviceTree"); }
    QComboBox *Types() const { return m_panel->findChild<QComboBox *>("m_cmbsearchtype"); }
    QStringList TypeTexts() const;
    void Select(int device, int channel);
    // QAbstractButton::click does nothing on a disabled button, so a search that seems not to run
    // may mean the button was off.
    void Search() { m_panel->findChild<QAbstractButton *>("m_btnSearch")->click(); }

    // Holds the store, the index and the recordings. It is declared before m_panel so that it is
    // destroyed after it.
    QTemporaryDir m_dir;
    std::unique_ptr<CLocalRecordSearchWidget> m_panel;
    QList<Tip> m_tips;
};

// Writes a one-byte file under rec and returns its full path. The content does not matter here:
// the file only has to exist on disk, unlike gone.h264.
QString TestLocalRecordSearchWidget::Touch(const QString &name)
{
    const QString path = m_dir.filePath("rec/" + name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return path;
}

// Adds one row to the index without looking at the disk, so a path may name a file that does not
// exist. The picture flag goes into byTypeAbove10, which accompanies the picture codes 11 and 14.
// A failed QVERIFY leaves only this helper; the caller runs on with the test already marked as
// failed.
void TestLocalRecordSearchWidget::Index(int device, int channel, int type, int start, int end, const QString &path,
                                        bool picture)
{
    RecordRow r;
    // Clears every field not set below, byZero among them, which defaultManualSearch later expects
    // to come back as 1.
    std::memset(&r, 0, sizeof r);
    r.nTag = device;
    r.byChannel = quint8(channel);
    r.byRecordType = quint8(type);
    r.byTypeAbove10 = picture ? 1 : 0;
    r.nStart = start;
    r.nEnd = end;
    r.nFileSize = 4096;
    qstrncpy(r.szFileName, path.toUtf8().constData(), sizeof r.szFileName);
    QVERIFY(CRecordIndexDB::GetInstance()->AddFile(r));
}

// Counts rows through a connection of its own, so the result shows what is stored in the file
// rather than what the index object reports. Returns -1 when the file does not open or the query
// fails, which no expected count can match. The table name is pasted into the statement, so pass a
// plain literal.
int TestLocalRecordSearchWidget::IndexRows(const QString &table)
{
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "probe");
        db.setDatabaseName(m_dir.filePath("User/StoryageInfo.db"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("SELECT COUNT(*) FROM " + table) && q.next())
                rows = q.value(0).toInt();
        }
    }
    // Must stay outside the block above: Qt wants every QSqlDatabase and QSqlQuery on a connection
    // destroyed before that connection is removed, and warns that it is still in use otherwise.
    QSqlDatabase::removeDatabase("probe");
    return rows;
}

// Order matters here: the store is loaded before channel names are set for device 3, and the
// folders exist before the index is opened.
void TestLocalRecordSearchWidget::initTestCase()
{
    using namespace storefixture;
    // Root 0 holds group 2, which holds group 1, and group 4. Devices 1 (8 channels) and 6 (2) are in group 1,
    // device 2 (no name, 4 channels) and device 3 (40 channels, named) in group 4, device 7 in the root; device 5's
    // group does not exist.
    QVERIFY(LoadStore(m_dir.filePath("admin"),
                      Device(1, "Dvr", "127.0.0.11", 8, 0, 1) + Device(2, "", "127.0.0.12", 4, 0, 4)
                          + Device(3, "Big", "127.0.0.13", 40, 0, 4) + Device(5, "Lost", "127.0.0.15", 1, 0, 99)
                          + Device(6, "Second", "127.0.0.16", 2, 0, 1) + Device(7, "Gate", "127.0.0.17", 1, 0, 0),
                      "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                      "        <Org ID=\"2\" OrgID=\"0\" OrgName=\"Outer\">\n"
                      "            <Org ID=\"1\" OrgID=\"2\" OrgName=\"Inner\" />\n"
                      "        </Org>\n"
                      "        <Org ID=\"4\" OrgID=\"0\" OrgName=\"Side\" />\n"
                      "    </Org>\n"));
    CDataManager *dm = CDataManager::GetInstance();
    ChannelNameBlock names;
    std::memset(&names, 0, sizeof names);
    for (int n = 0; n < KOVO_NAME_CHANNELS; ++n) {
        // Channels are numbered from 0 but named from 1, so channel 31 becomes "Cam 32".
        names.entries[n].nChannel = n;
        qsnprintf(names.entries[n].szName, sizeof names.entries[n].szName, "Cam %d", n + 1);
    }
    QCOMPARE(dm->SetChannelNames(3, &names), 0);

    QDir(m_dir.path()).mkpath("bin");
    QDir(m_dir.path()).mkpath("User");
    // The program folder is bin, yet the index is found in User beside it, where IndexRows opens
    // it. The folder is set before the first GetInstance call in this test so that the index is
    // made in the temporary folder.
    CRecordIndexDB::SetProgramFolder(m_dir.filePath("bin"));
    QVERIFY(CRecordIndexDB::GetInstance()->IsOpen());
    // Four rows have type 4: three on channel 0 and one on channel 1. The channel 1 row must stay
    // out of a search of channel 0, and gone.h264 must be dropped from it, which leaves m1 and m2.
    Index(1, 0, 4, At(8), At(9), Touch("m1.h264"));
    Index(1, 0, 4, At(10), At(11), m_dir.filePath("rec/gone.h264")); // indexed, never written
    Index(1, 0, 4, At(12), At(13), Touch("m2.h264"));
    Index(1, 1, 4, At(8), At(9), Touch("other-channel.h264"));
    Index(1, 0, 14, At(9), At(9), Touch("p1.jpg"), true);
    // An alarm picture at the same moment as p1.jpg, so only the type code can keep it out of a
    // manual picture search.
    Index(1, 0, 11, At(9), At(9), Touch("alarm.jpg"), true);
    // The shower receives the text first and the title second, while Tip stores the title first,
    // hence the swap.
    PlaybackTips::SetShower([this](const QString &text, const QString &title) { m_tips << Tip{title, text}; });
}

// Runs after the last panel is gone and before m_dir deletes its folder, so the index object is
// released while its file still exists.
void TestLocalRecordSearchWidget::cleanupTestCase()
{
    CRecordIndexDB::ReleaseInstance();
    CDecodeManager::ReleaseInstance();
}

void TestLocalRecordSearchWidget::init()
{
    m_panel = std::make_unique<CLocalRecordSearchWidget>();
    // A new panel selects the clock's day, so it is moved to the day that has recordings.
    m_panel->findChild<QCalendarWidget *>("m_calendar")->setSelectedDate(kDay);
    // Cleared last, so a tip raised while the panel was being built does not count against the
    // test.
    m_tips.clear();
}

void TestLocalRecordSearchWidget::cleanup()
{
    m_panel.reset();
}

// Walks the whole tree depth first and returns the first match, or null. Role 35 holds the kind (0
// group, 1 device, 2 channel), role 33 the id and role 34 a channel's device. Channel numbers
// repeat under each device, so the device is compared for kind 2 only: Item(2, 3, 1) is the fourth
// channel of device 1, while Item(1, 3) is device 3.
QTreeWidgetItem *TestLocalRecordSearchWidget::Item(int kind, int id, int device) const
{
    for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
        if ((*it)->data(0, 35).toInt() == kind && (*it)->data(0, 33).toInt() == id
            && (kind != 2 || (*it)->data(0, 34).toInt() == device))
            return *it;
    return nullptr;
}

QStringList TestLocalRecordSearchWidget::TypeTexts() const
{
    QStringList texts;
    for (int i = 0; i < Types()->count(); ++i)
        texts << Types()->itemText(i);
    return texts;
}

// Takes the channel's zero-based number. If the item is missing, QVERIFY returns from here only,
// and the calling test goes on with the old selection.
void TestLocalRecordSearchWidget::Select(int device, int channel)
{
    QTreeWidgetItem *item = Item(2, channel, device);
    QVERIFY(item);
    Tree()->setCurrentItem(item);
}

void TestLocalRecordSearchWidget::codes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("code");
    // Both arrays are read at i + 1, so their first entry belongs to index -1. Pictures at index 1
    // read pictures[2], which is 11. An index outside the list gives the same code as index 0: 3
    // for records, 14 for pictures.
    const int records[] = {3, 3, 4, 1, 2, 3}; // index -1 to 4
    const int pictures[] = {14, 14, 11, 12, 14, 14};
    for (int i = -1; i < 5; ++i) {
        QTest::addRow("records %d", i) << 0 << i << records[i + 1];
        QTest::addRow("pictures %d", i) << 1 << i << pictures[i + 1];
    }
}

void TestLocalRecordSearchWidget::codes()
{
    QFETCH(int, mode);
    QFETCH(int, index);
    QFETCH(int, code);
    QCOMPARE(CLocalRecordSearchWidget::TypeCode(mode, index), code);
}

// The picture list has no Normal entry, so the same index means different types in the two modes:
// index 2 is alarm for records but motion for pictures.
void TestLocalRecordSearchWidget::comboEntriesFollowTheMode()
{
    const QStringList records = {T("Playback.Normal"), T("Playback.Manual"), T("Playback.Alarm"), T("Playback.Motion")};
    QCOMPARE(TypeTexts(), records);
    QCOMPARE(Types()->currentIndex(), 1);
    QCOMPARE(m_panel->RecordTypeCode(), 4);
    m_panel->findChild<QRadioButton *>("m_radioPicture")->click();
    QCOMPARE(TypeTexts(), QStringList({T("Playback.Manual"), T("Playback.Alarm"), T("Playback.Motion")}));
    QCOMPARE(Types()->currentIndex(), 0);
    QCOMPARE(m_panel->RecordTypeCode(), 14);
    Types()->setCurrentIndex(2);
    QCOMPARE(m_panel->RecordTypeCode(), 12);
    m_panel->findChild<QRadioButton *>("m_radioRecord")->click();
    QCOMPARE(TypeTexts(), records);
    // A change of mode refills the list and selects its first entry. The initial Manual choice is
    // therefore not restored, and the code is now 3 rather than 4.
    QCOMPARE(Types()->currentIndex(), 0);
    QCOMPARE(m_panel->RecordTypeCode(), 3);
    QCOMPARE(m_panel->Mode(), 0);
}

void TestLocalRecordSearchWidget::defaultManualSearch()
{
    QSignalSpy cleared(m_panel.get(), &CLocalRecordSearchWidget::sig_ClearResult);
    QSignalSpy inserted(m_panel.get(), &CLocalRecordSearchWidget::sig_InsertRecords);
    QSignalSpy searched(m_panel.get(), &CLocalRecordSearchWidget::sig_Searched);
    QSignalSpy shown(m_panel.get(), &CLocalRecordSearchWidget::sig_showSearchResult);
    // Counted before the search because the search itself changes the table: 4 rows here, 3
    // afterwards.
    QCOMPARE(IndexRows("ManualRecord"), 4);
    Select(1, 0);
    Search();
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(inserted.count(), 1);
    const VG_Record_Result_Info info = inserted.at(0).at(0).value<VG_Record_Result_Info>();
    QCOMPARE(info.TotalCount, 2);
    QCOMPARE(info.BatchCount, 0);
    QCOMPARE(QString(info.Row(0)->szFileName), m_dir.filePath("rec/m1.h264"));
    QCOMPARE(QString(info.Row(1)->szFileName), m_dir.filePath("rec/m2.h264"));
    for (int i = 0; i < 2; ++i) {
        // Index stored this byte as 0, so the 1 seen here is set on the way to the result.
        QCOMPARE(int(info.Row(i)->byZero), 1);
        QCOMPARE(int(info.Row(i)->byTypeAbove10), 0);
        QCOMPARE(info.Row(i)->nTag, 1);
    }
    QCOMPARE(IndexRows("ManualRecord"), 3); // the missing file's row is gone
    const RecordQuery q = m_panel->LastQuery();
    QCOMPARE(q.nRecordType, 4);
    QCOMPARE(q.nMaxRows, 320);
    QCOMPARE(q.nStart, At(0));
    // The default span ends at 23:59:59, the last second of the day, and not at the next midnight.
    QCOMPARE(q.nEnd, At(23, 59) + 59);
    QCOMPARE(searched.count(), 1);
    QCOMPARE(searched.at(0).at(0).toInt(), 1);
    QCOMPARE(searched.at(0).at(1).toInt(), 0);
    QCOMPARE(searched.at(0).at(2).toString(), QString("2024.03.05 00:00:00-2024.03.05 23:59:59"));
    QCOMPARE(searched.at(0).at(3).toInt(), 1);
    QCOMPARE(shown.count(), 1);
    QVERIFY(m_tips.isEmpty());
}

// An empty result is reported by one tip, with neither the rows signal nor the show signal sent.
void TestLocalRecordSearchWidget::normalHasNoTable()
{
    QSignalSpy inserted(m_panel.get(), &CLocalRecordSearchWidget::sig_InsertRecords);
    QSignalSpy searched(m_panel.get(), &CLocalRecordSearchWidget::sig_Searched);
    QSignalSpy shown(m_panel.get(), &CLocalRecordSearchWidget::sig_showSearchResult);
    Types()->setCurrentIndex(0);
    QCOMPARE(m_panel->RecordTypeCode(), 3);
    Select(1, 0);
    Search();
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(searched.count(), 1); // the header still names the channel and span
    QCOMPARE(m_tips.size(), 1);
    QCOMPARE(m_tips[0].text, T("Tip.There is no record!"));
    QCOMPARE(m_tips[0].title, T("System.Prompt"));
}

// Picture mode starts on Manual, code 14, so p1.jpg is found and alarm.jpg, code 11, is not. The
// second search reuses the same panel and selection.
void TestLocalRecordSearchWidget::pictureSearch()
{
    QSignalSpy inserted(m_panel.get(), &CLocalRecordSearchWidget::sig_InsertRecords);
    m_panel->findChild<QRadioButton *>("m_radioPicture")->click();
    Select(1, 0);
    Search();
    QCOMPARE(inserted.count(), 1);
    VG_Record_Result_Info info = inserted.at(0).at(0).value<VG_Record_Result_Info>();
    QCOMPARE(info.TotalCount, 1);
    QCOMPARE(QString(info.Row(0)->szFileName), m_dir.filePath("rec/p1.jpg"));
    QCOMPARE(int(info.Row(0)->byTypeAbove10), 1);
    QCOMPARE(int(info.Row(0)->byZero), 1);
    QCOMPARE(int(m_panel->LastQuery().bySearchFlag), 1);

    Types()->setCurrentIndex(2); // motion: none
    Search();
    // Still 1 from the first search. The single tip below likewise comes from the second search
    // alone, as the first one found a picture.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(m_tips.size(), 1);
    QCOMPARE(m_tips[0].text, T("Tip.There is no picture!"));
}

void TestLocalRecordSearchWidget::refusals_data()
{
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QTime>("to");
    QTest::addColumn<int>("kind"); // item selected: 2 channel, 1 device, -1 none
    QTest::addColumn<QString>("tip");
    QTest::newRow("equal times") << QTime(10, 0) << QTime(10, 0) << 2 << "Tip.The set time is error!";
    QTest::newRow("end before start") << QTime(10, 0) << QTime(9, 0) << 2 << "Tip.The set time is error!";
    // The shortest span that passes the time check. It reaches the index, finds nothing and so
    // ends in the "no record" tip instead of the time error.
    QTest::newRow("one second searches") << QTime(10, 0) << QTime(10, 0, 1) << 2 << "Tip.There is no record!";
    QTest::newRow("device item") << QTime(8, 0) << QTime(9, 0) << 1 << "Tip.Please select one channel to search!";
    QTest::newRow("nothing selected") << QTime(8, 0) << QTime(9, 0) << -1
                                      << "Tip.Please select one channel to search!";
}

void TestLocalRecordSearchWidget::refusals()
{
    QFETCH(QTime, from);
    QFETCH(QTime, to);
    QFETCH(int, kind);
    QFETCH(QString, tip);
    m_panel->findChild<QTimeEdit *>("m_timeBeg")->setTime(from);
    m_panel->findChild<QTimeEdit *>("m_timeEnd")->setTime(to);
    if (kind == 2)
        Select(1, 3);
    else if (kind == 1)
        Tree()->setCurrentItem(Item(1, 1));
    // The spies are made after the times and selection are set, so they count only what the click
    // causes.
    QSignalSpy cleared(m_panel.get(), &CLocalRecordSearchWidget::sig_ClearResult);
    QSignalSpy searched(m_panel.get(), &CLocalRecordSearchWidget::sig_Searched);
    Search();
    // Old results are cleared even when the search is then refused.
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(m_tips.size(), 1);
    QCOMPARE(m_tips[0].text, CInitLanguage::Translate(tip));
    // The header signal is sent only when the query was really made, which is the one-second case.
    QCOMPARE(searched.count(), tip == "Tip.There is no record!" ? 1 : 0);
}

void TestLocalRecordSearchWidget::treeGroupsAndChannels()
{
    QCOMPARE(Tree()->topLevelItemCount(), 1);
    QTreeWidgetItem *root = Tree()->topLevelItem(0);
    QCOMPARE(root->text(0), QString("Root"));
    QTreeWidgetItem *inner = Item(0, 1);
    QVERIFY(inner);
    QCOMPARE(inner->parent()->text(0), QString("Outer"));
    QCOMPARE(inner->parent()->parent(), root);
    QCOMPARE(inner->childCount(), 2);
    QCOMPARE(inner->child(0)->text(0), QString("Dvr"));
    QCOMPARE(inner->child(1)->text(0), QString("Second"));
    // Device 2 has no name in the store, so its address is shown instead.
    QCOMPARE(Item(1, 2)->text(0), QString("127.0.0.12"));
    QCOMPARE(Item(1, 2)->parent()->text(0), QString("Side"));
    QVERIFY(!Item(1, 5)); // its group is missing
    QCOMPARE(Item(1, 1)->childCount(), 8);
    QTreeWidgetItem *channel = Item(2, 3, 1);
    // The item keeps the zero-based number 3 while its label counts from 1.
    QCOMPARE(channel->text(0), T("Playback.Channel") + "4");
    QCOMPARE(channel->data(0, 34).toInt(), 1);
    // Only the name table's 32 entries name channels; later ones are numbered.
    QCOMPARE(Item(1, 3)->childCount(), 40);
    QCOMPARE(Item(2, 31, 3)->text(0), QString("Cam 32"));
    QCOMPARE(Item(2, 32, 3)->text(0), T("Playback.Channel") + "33");
    QCOMPARE(Item(2, 39, 3)->text(0), T("Playback.Channel") + "40");
    m_panel->AddDevice(1); // already there
    QCOMPARE(inner->childCount(), 2);
}

// Edits the shared device record and lets UpdateDevice bring the tree in line, first growing from
// 2 channels to 5, then shrinking to 1.
void TestLocalRecordSearchWidget::channelCountAndRename()
{
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *d = dm->GetDevice(6);
    QVERIFY(d);
    d->TotalChannel = 5;
    DEVICE_INFO::SetText(d->DevName, sizeof d->DevName, "Renamed");
    m_panel->UpdateDevice(6);
    QCOMPARE(Item(1, 6)->text(0), QString("Renamed"));
    QCOMPARE(Item(1, 6)->childCount(), 5);
    QCOMPARE(Item(2, 4, 6)->text(0), T("Playback.Channel") + "5");
    d->TotalChannel = 1;
    DEVICE_INFO::SetText(d->DevName, sizeof d->DevName, "Second");
    m_panel->UpdateDevice(6);
    QCOMPARE(Item(1, 6)->text(0), QString("Second"));
    QCOMPARE(Item(1, 6)->childCount(), 1);
    // Channel 1 is the first one beyond the new count of 1, so its item must be gone.
    QVERIFY(!Item(2, 1, 6));
    // Together with the name set back above, this restores the stored device, since the panels of
    // later tests are built from the same record.
    d->TotalChannel = 2;
    d->Release();
}

// The second argument of RemoveDevice is the id of the device's group. An emptied group goes too,
// and so does each parent left empty by that, up to but not including the top item.
void TestLocalRecordSearchWidget::removeDeviceChains()
{
    // Two devices in Inner: the first removal takes only the device.
    m_panel->RemoveDevice(6, 1);
    QVERIFY(!Item(1, 6));
    QVERIFY(Item(0, 1));
    // The last device of the chain takes Inner and Outer with it; the top item stays.
    m_panel->RemoveDevice(1, 1);
    QVERIFY(!Item(1, 1));
    QVERIFY(!Item(0, 1));
    QVERIFY(!Item(0, 2));
    // Side still holds devices 2 and 3, so emptying the other branch must not touch it.
    QVERIFY(Item(0, 4));
    // A device of the top group goes alone.
    m_panel->RemoveDevice(7, 0);
    QVERIFY(!Item(1, 7));
    QCOMPARE(Tree()->topLevelItemCount(), 1);
    m_panel->RemoveDevice(2, 4);
    m_panel->RemoveDevice(3, 4);
    // Side disappears only with the second of its two devices.
    QVERIFY(!Item(0, 4));
    QCOMPARE(Tree()->topLevelItemCount(), 1);
    // Added back, the chain is made again.
    m_panel->AddDevice(1);
    QCOMPARE(Item(1, 1)->parent(), Item(0, 1));
    QCOMPARE(Item(0, 1)->parent(), Item(0, 2));
    QCOMPARE(Item(0, 2)->parent(), Tree()->topLevelItem(0));
}

void TestLocalRecordSearchWidget::playPositionOfLocalPane()
{
    // The decode channels are made before the pane is marked as playing.
    QVERIFY(CDecodeManager::GetInstance()->CreateChannels(80));
    CAppContext *ctx = CAppContext::GetInstance();
    ctx->m_activePlaybackPane = 2;
    CPlayWndInfo *pane = ctx->GetPlaybackPane(2);
    QSignalSpy position(m_panel.get(), &CLocalRecordSearchWidget::sig_setWndPose);
    pane->state = 3; // a local file
    QVERIFY(position.wait(20000));
    QCOMPARE(position.at(0).at(0).toInt(), 2);
    const qulonglong value = position.at(0).at(1).toULongLong();
    // The position runs from 0 to 1000. Read as unsigned, a negative value would turn into a huge
    // number and fail here too.
    QVERIFY(value <= 1000);
    QCOMPARE(position.at(0).at(2).toBool(), false);
    // A second report shows that the position is sent repeatedly while the state lasts, not just
    // once on the change.
    WAIT_VERIFY(position.count() >= 2);
    pane->state = 2; // from the device: nothing
    // Cleared after the state change, so the silence is measured over the following 2.5 seconds
    // alone.
    position.clear();
    QTest::qWait(2500);
    QCOMPARE(position.count(), 0);
    // The pane and the active index belong to the application-wide context, so both are put back
    // for the tests that follow.
    pane->ResetPane();
    ctx->m_activePlaybackPane = 0;
}

void TestLocalRecordSearchWidget::calendarFollowsTheDay()
{
    // The local panel keeps today on the clock's day as the device panel does.
    const QDate loginDay(2026, 3, 31), newDay(2026, 4, 1);
    // Starts ten seconds before midnight and must exist before the panel, which reads the day when
    // it is built. That is why the test makes its own panel: m_panel was made by init on the real
    // clock.
    CFakeDay clock(QDateTime(loginDay, QTime(23, 59, 50)));
    CLocalRecordSearchWidget panel;
    auto *calendar = panel.findChild<QCalendarWidget *>("m_calendar");
    QCOMPARE(calendar->selectedDate(), loginDay);
    QCOMPARE(HighlightedDay(calendar), loginDay.day());
    QVERIFY(clock.MoveTo(QDateTime(newDay, QTime(0, 0, 10))));
    QCOMPARE(calendar->selectedDate(), newDay);
    QCOMPARE(HighlightedDay(calendar), newDay.day());
    QCOMPARE(calendar->dateTextFormat(newDay).background().color(), QColor(Qt::gray));
    // The old day must lose its gray background, otherwise two days would be marked as today.
    QCOMPARE(calendar->dateTextFormat(loginDay).background().style(), Qt::NoBrush);
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestLocalRecordSearchWidget)
#include "tst_localrecordsearchwidget.moc"
