// The record search panel's queries answered by a simulated recorder: through the controller, the hub's playback
// module, the Rowan adapter and Wirecore to devsim, in a fixed time zone east of UTC.
#include "playbackfixture.h"

#include "hub/controllers/playbackhandle.h"
#include "hub/logicmdl.h"
#include "playback/devrecordsearchwidget.h"
#include "playback/playbacksessionregistry.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTreeWidget>

#include <cstdlib>
#include <ctime>

using namespace playbackfixture;

namespace {

// Local time is UTC+3 here (a POSIX zone, no database needed), so the panel's day and devsim's times must agree
// on the zone rather than on UTC.
struct FixedZone
{
    // The global is built before main, so the zone is already set when the test program first asks
    // Qt for a local time.
    FixedZone()
    {
        // POSIX counts offsets westward, so the minus sign puts the zone east: local midnight of 1
        // January is 21:00 UTC of 31 December.
        setenv("TZ", "ORV-3", 1);
        tzset();
    }
} g_zone;

// A local QDateTime prints without an offset, so one hour after Day() becomes 2026-01-01T01:00:00
// and devsim has to read it in its own zone.
QString At(const QDateTime &t)
{
    return t.toString(Qt::ISODate);
}

// Channel 2 holds five recordings of the day and one of the day before; channel 1 two pictures of the day.
QString SearchConfig()
{
    const QDateTime day = Day();
    QString text = "[device dvr]\nmake = rowan\npassword = 1234\nkind = DVR\nchannels = 4\nfps = 25\nloop = 25\n";
    // One hour before midnight, at 23:00 on 31 December. A search that starts too early would
    // count it as a sixth row.
    text += QString("record = 2 3 %1 60 600000 before.264\n").arg(At(day.addSecs(-3600)));
    // The types are mixed so that a search for every type has to return rows of each of them, not
    // only type 3.
    const int types[5] = {3, 1, 2, 4, 3};
    // The five start at 01:00 to 05:00 and are named day0 to day4. A day taken from UTC midnight,
    // 03:00 local, would lose the first two.
    for (int i = 0; i < 5; ++i)
        text += QString("record = 2 %1 %2 60 600000 day%3.264\n").arg(types[i]).arg(At(day.addSecs((i + 1) * 3600))).arg(i);
    text += QString("record = 0 3 %1 60 600000 ch0.264\n").arg(At(day.addSecs(7 * 3600)));
    text += QString("picture = 1 %1 gate.jpg\n").arg(At(day.addSecs(8 * 3600 + 1800)));
    text += QString("picture = 1 %1 yard.jpg\n").arg(At(day.addSecs(9 * 3600)));
    return text;
}

} // namespace

// Each case checks channels, presses Query and lets AnswerRun play the playback window's part. The
// rows are then read from the session registry under the panel's search keys.
class TestDevRecordSearchDevsim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void channelRowsUnderTheKey();
    void threeChannelsSearchedInSelectionOrder();
    void alarmPictureSearch();

private:
    void Check(int channel);
    // Answers the posted 402s one after another as the playback window would; false on a missing answer.
    bool AnswerRun(int expected);
    // Searches one channel and reads the rows filed under the key.
    bool SearchOne(int channel, VG_Record_Result_Info *set);
    QAbstractButton *Query() { return m_panel->findChild<QAbstractButton *>("m_btnSearch"); }

    Rig m_rig;
    UiInbox m_inbox;
    std::unique_ptr<CLogicMdl> m_hub;
    std::unique_ptr<CDevRecordSearchWidget> m_panel;
    std::mutex m_mutex;
    QList<MdlMessage> m_posted;
    // Raised before use, so the first request carries 5001. AnswerRun finds the answer by this
    // number.
    quint32 m_seq = 5000;
};

void TestDevRecordSearchDevsim::initTestCase()
{
    // The 4 is the channel count in the data store and has to match the one in SearchConfig, or
    // the tree lacks rows that the cases check.
    QVERIFY(m_rig.Start(SearchConfig(), 4));
    m_hub = std::make_unique<CLogicMdl>();
    // The inbox is filled on the hub's thread and emptied on this one, which is why it has a lock
    // of its own.
    m_hub->SetUiCallback(&UiInbox::Callback, &m_inbox);
    RoutePlaybackPosts(m_hub.get(), &m_mutex, &m_posted, &m_seq);
    CDevRecordSearchWidget::SetTipShower([](const QString &text, const QString &) { qWarning() << "tip" << text; });
}

void TestDevRecordSearchDevsim::cleanupTestCase()
{
    // The panel goes before the hub, since its queries reach the hub through a plain pointer held
    // by the poster. The hub goes before the rig logs the device out.
    m_panel.reset();
    m_hub.reset();
    m_rig.Stop();
    CDecodeManager::ReleaseInstance();
    SetMediaSdkManager(nullptr);
}

void TestDevRecordSearchDevsim::init()
{
    m_panel = std::make_unique<CDevRecordSearchWidget>();
    m_panel->AddDevice(1);
    m_panel->findChild<QCalendarWidget *>("m_calendar")->setSelectedDate(Day().date());
    // AnswerRun counts requests from zero, so those of the case before must be gone. The journal
    // is emptied for the same reason.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.clear();
    QVERIFY(m_rig.Sim().ClearJournal("dvr"));
}

void TestDevRecordSearchDevsim::cleanup()
{
    m_panel.reset();
}

void TestDevRecordSearchDevsim::Check(int channel)
{
    auto *tree = m_panel->findChild<QTreeWidget *>("m_deviceTree");
    // Role 35 tells the kind of row (2 is a channel), role 34 the device and role 33 the channel
    // counted from 0.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, 35).toInt() == 2 && (*it)->data(0, 34).toInt() == 1 && (*it)->data(0, 33).toInt() == channel) {
            qobject_cast<QCheckBox *>(tree->itemWidget(*it, 1))->click();
            return;
        }
    // This returns from the helper only: the test is marked as failed, but its caller carries on.
    QFAIL("no such channel row");
}

bool TestDevRecordSearchDevsim::AnswerRun(int expected)
{
    for (int i = 0; i < expected; ++i) {
        MdlMessage request;
        {
            // The lock ends before the wait. PostNextQuery calls the poster on this thread, which
            // takes the same mutex, so holding it any longer would deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            // Exactly one new request is due per round. More would mean that the run did not wait
            // for the answer, fewer that it stopped early.
            if (m_posted.size() != i + 1)
                return false;
            request = m_posted[i];
        }
        MdlMessage response;
        if (!m_inbox.WaitResponse(request.seqId, &response) || response.result != 0)
            return false;
        m_panel->PostNextQuery();
    }
    // The last PostNextQuery came after the final answer and must not have posted anything more.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posted.size() == expected;
}

bool TestDevRecordSearchDevsim::SearchOne(int channel, VG_Record_Result_Info *set)
{
    Check(channel);
    Query()->click();
    return AnswerRun(1) &&
           CPlaybackSessionRegistry::GetInstance()->GetQueryResult(m_panel->CurrentSearchKey(), set) == 0;
}

void TestDevRecordSearchDevsim::channelRowsUnderTheKey()
{
    VG_Record_Result_Info set;
    QVERIFY(SearchOne(2, &set));
    QCOMPARE(set.TotalCount, 5);
    for (int i = 0; i < 5; ++i) {
        const RecordRow *row = set.Row(i);
        QCOMPARE(row->nTag, 1);
        QCOMPARE(int(row->byChannel), 2);
        QCOMPARE(int(row->byTypeAbove10), 0);
        // For i = 0 this is 01:00 local, which is 22:00 UTC of the day before.
        QCOMPARE(qint64(row->nStart), Day().addSecs((i + 1) * 3600).toSecsSinceEpoch());
        QCOMPARE(QByteArray(row->szFileName), QByteArray("day") + QByteArray::number(i) + ".264");
    }
}

void TestDevRecordSearchDevsim::threeChannelsSearchedInSelectionOrder()
{
    // Set before the channels are checked, because without it each new channel replaces the one
    // before.
    m_panel->findChild<QCheckBox *>("m_checkMulti")->setChecked(true);
    Check(3);
    Check(0);
    Check(2);
    Query()->click();
    QVERIFY(AnswerRun(3));
    QStringList finds;
    // The second word of a record-find line is the channel, so the list shows the order in which
    // the recorder was really asked.
    for (const QString &line : m_rig.Sim().Journal("dvr"))
        if (line.startsWith("record-find"))
            finds << line.section(' ', 1, 1);
    QCOMPARE(finds, QStringList({"3", "0", "2"}));
    VG_Record_Result_Info set;
    // Positions follow the selection 3, 0, 2, so position 1 is channel 0 with its single
    // recording. Channel 3 has none, yet its search still has to answer with result 0.
    QCOMPARE(CPlaybackSessionRegistry::GetInstance()->GetQueryResult(m_panel->GetSearchKey(1, true), &set), 0);
    QCOMPARE(set.TotalCount, 1);
    QCOMPARE(QByteArray(set.Row(0)->szFileName), QByteArray("ch0.264"));
    QCOMPARE(CPlaybackSessionRegistry::GetInstance()->GetQueryResult(m_panel->GetSearchKey(2, true), &set), 0);
    QCOMPARE(set.TotalCount, 5);
}

void TestDevRecordSearchDevsim::alarmPictureSearch()
{
    m_panel->findChild<QRadioButton *>("m_radioPicture")->click();
    m_panel->findChild<QComboBox *>("m_cmbsearchtype")->setCurrentIndex(3); // "Playback.Alarm"
    // Index 3 stands for record code 1, and picture mode adds 10.
    QCOMPARE(m_panel->RecordTypeCode(), 11);
    VG_Record_Result_Info set;
    QVERIFY(SearchOne(1, &set));
    QCOMPARE(set.TotalCount, 2);
    QCOMPARE(QByteArray(set.Row(0)->szFileName), QByteArray("gate.jpg"));
    QCOMPARE(QByteArray(set.Row(1)->szFileName), QByteArray("yard.jpg"));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(int(reinterpret_cast<const quint8 *>(set.Row(i))[5]), 1);
        QCOMPARE(set.Row(i)->nTag, 1);
        QCOMPARE(int(set.Row(i)->byChannel), 1);
    }
}

QTEST_MAIN(TestDevRecordSearchDevsim)
#include "tst_devrecordsearchdevsim.moc"
