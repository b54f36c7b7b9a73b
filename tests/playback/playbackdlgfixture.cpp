// The shared set-up of the playback window's tests without devices; see playbackdlgfixture.h.
#include "playbackdlgfixture.h"

#include "data/datamanager.h"
#include "playback/devrecordsearchwidget.h"
#include "playback/playbacktips.h"
#include "widgets/mytoolbox.h"

#include <panegrid.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>

namespace playbackdlgfixture {

QString T(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

// The same date is set in the dialog's calendar by InitTestCase, so rows built from this day match
// the day being searched.
QDateTime Day()
{
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::LocalTime);
}

// The record is zeroed first, so fields not set here compare equal between rows. Channel and type
// are cut to 8 bits (256 would become 0), and start and end must fit an int, that is, stay at or
// below 2147483647.
RecordRow Row(int device, int channel, int type, qint64 start, qint64 end)
{
    RecordRow r;
    std::memset(&r, 0, sizeof r);
    r.nTag = device;
    r.byChannel = uint8_t(channel);
    r.byRecordType = uint8_t(type);
    r.nStart = int(start);
    r.nEnd = int(end);
    qstrncpy(r.szFileName, "file.264", sizeof r.szFileName);
    return r;
}

// Total and batch counts are equal, which presents the rows as one complete answer with no further
// batch to come.
VG_Record_Result_Info Set(const std::vector<RecordRow> &rows)
{
    VG_Record_Result_Info set;
    set.TotalCount = set.BatchCount = int(rows.size());
    set.Rows = CopyRecordRows(rows.data(), int(rows.size()));
    return set;
}

MdlMessage Request(int code, int key, int kind)
{
    MdlMessage m = MdlZeroed();
    m.code = code;
    m.kind = MDL_KIND_REQUEST;
    m.param[0] = key;
    m.param[1] = kind;
    return m;
}

// Starts as a copy of the request, so the code and the key in param[0] still tie the answer to its
// question; only the kind and the result differ.
MdlMessage Response(const MdlMessage &request, int result)
{
    MdlMessage m = request;
    m.kind = MDL_KIND_RESPONSE;
    m.result = result;
    return m;
}

MdlMessage Note(int kind, int type, int key, int position)
{
    MdlMessage m = MdlZeroed();
    m.code = 7;
    m.kind = MDL_KIND_NOTIFY;
    m.param[0] = kind;
    m.param[1] = type;
    m.param[6] = key;
    m.param[7] = position;
    return m;
}

// The store is loaded and both hooks are installed before the dialog is built, so that whatever
// its construction reads, posts or shows already meets the test's data and lists.
void PlaybackDlgFixture::InitTestCase()
{
    // Device 1 "Gate" (4 channels), device 2 named so that it would climb out of a folder.
    using namespace storefixture;
    QVERIFY(LoadStore(m_dir.filePath("admin"),
                      Device(1, "Gate", "127.0.0.11", 4, 0, 0) + Device(2, "../up\\x", "127.0.0.12", 2, 0, 0),
                      RootGroup()));
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.picturePath = m_dir.filePath("pictures/new");
    dm->m_settings.manualRecordPath = m_dir.filePath("records");
    dm->m_settings.remoteRecordPath = m_dir.filePath("downloads");
    QDir().mkpath(dm->m_settings.remoteRecordPath);
    // Messages are collected instead of being sent on. The lock lets one arrive from another
    // thread while Posted is reading the list.
    CPlaybackHandle::GetInstance()->SetPoster([this](const MdlMessage &m) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.append(m);
    });
    PlaybackTips::SetShower([this](const QString &text, const QString &title) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tips.append({text, title});
    });
    m_dlg = std::make_unique<CPlayBackDlg>();
    m_dlg->resize(1024, 768);
    m_dlg->DevSearch()->AddDevice(1);
    m_dlg->DevSearch()->AddDevice(2);
    m_dlg->findChild<QTimeEdit *>("m_timeBeg")->setTime(QTime(0, 0));
    m_dlg->findChild<QTimeEdit *>("m_timeEnd")->setTime(QTime(23, 59, 59));
    m_dlg->findChild<QCalendarWidget *>()->setSelectedDate(Day().date());
}

// The panes are reset while the dialog still exists. The tip hook captures this fixture, so it
// must be removed before the fixture goes away, and the playback handle is released last because
// ResetPanes uses it.
void PlaybackDlgFixture::CleanupTestCase()
{
    ResetPanes();
    m_dlg.reset();
    PlaybackTips::SetShower(nullptr);
    CPlaybackHandle::ReleaseInstance();
}

// Asking for winId makes Qt create a native window for the pane if it has none yet. Neither
// InitTestCase nor Init calls this, so a test that needs registered pane windows has to.
void PlaybackDlgFixture::AttachPanes()
{
    for (int i = 0; i < 4; ++i) {
        auto *pane = static_cast<QWidget *>(m_dlg->PaneGrid()->GetHWND(i));
        CAppContext::GetInstance()->SetPlaybackPaneWindow(pane, pane->winId(), i);
    }
}

// The panes come first, so that CloseAll finds no session left to close.
void PlaybackDlgFixture::ResetPanes()
{
    for (int i = 0; i < 4; ++i)
        Pane(i)->ResetPane();
    CPlaybackHandle::GetInstance()->CloseAll(); // nothing plays: only the synchronised flag goes
}

// The lists are emptied last, after the reset and the queued events have run, so that nothing they
// cause is counted in the next test. The lock is taken only then: the hooks lock the same
// non-recursive mutex, and a message posted from processEvents on this thread would otherwise
// deadlock.
void PlaybackDlgFixture::Init()
{
    ResetPanes();
    CAppContext::GetInstance()->m_activePlaybackPane = 0;
    m_dlg->ToolBox()->setCurrentItem(0);
    QCoreApplication::processEvents();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.clear();
    m_tips.clear();
}

QList<MdlMessage> PlaybackDlgFixture::Posted(int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<MdlMessage> out;
    for (const MdlMessage &m : m_posted)
        if (m.code == code)
            out.append(m);
    return out;
}

QList<Tip> PlaybackDlgFixture::Tips()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tips;
}

// Drives the panel as an operator would and returns the session keys of the requests that this one
// search posted, in order. The list is empty when the search posted none.
QList<int> PlaybackDlgFixture::Search(const QList<int> &channels, bool picture)
{
    CDevRecordSearchWidget *panel = m_dlg->DevSearch();
    auto *multi = panel->findChild<QCheckBox *>("m_checkMulti");
    auto *tree = panel->findChild<QTreeWidget *>("m_deviceTree");
    // Clear what an earlier search left checked.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // Uses click rather than setChecked so that handlers connected to the clicked signal run
        // too.
        if (auto *box = qobject_cast<QCheckBox *>(tree->itemWidget(*it, 1)))
            if (box->isChecked())
                box->click();
    }
    // One channel needs the multiple choice off, two or more need it on; it is clicked only when
    // its state differs, since a click toggles it.
    if (multi->isChecked() != (channels.size() > 1))
        multi->click();
    for (int channel : channels) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            // A channel that no item matches is passed over without an error, so a wrong number
            // shows only in the returned keys.
            if ((*it)->data(0, 35).toInt() == 2 && (*it)->data(0, 34).toInt() == 1 &&
                (*it)->data(0, 33).toInt() == channel) {
                // Making the item current is the whole choice where it has no check box; where it
                // has one, the box is clicked as well.
                tree->setCurrentItem(*it);
                if (auto *box = qobject_cast<QCheckBox *>(tree->itemWidget(*it, 1)))
                    box->click();
            }
        }
    }
    panel->findChild<QRadioButton *>(picture ? "m_radioPicture" : "m_radioRecord")->click();
    // Posted messages are only appended during a test, so the count taken here marks where the new
    // ones begin: with 3 before and 5 after, indexes 3 and 4 are this search's.
    const int before = Posted(402).size();
    panel->slot_btnSearch();
    QList<int> keys;
    const QList<MdlMessage> posted = Posted(402);
    for (int i = before; i < posted.size(); ++i)
        keys.append(posted[i].param[0]);
    return keys;
}

void PlaybackDlgFixture::Answer(int key, const std::vector<RecordRow> &rows, int result)
{
    // The response carries just the key and the result, so the rows must be in the registry before
    // the dialog is told. With a non-zero result nothing is stored and the rows are ignored.
    if (result == 0) {
        const VG_Record_Result_Info set = Set(rows);
        CPlaybackSessionRegistry::GetInstance()->SetQueryResult(key, &set);
    }
    const MdlMessage request = Request(402, key);
    m_dlg->OnCommandResult(request, Response(request, result));
}

// Builds a playing file session without any device: the registry gets the play info under a fresh
// key, then the pane is marked with that key. With 3 files the starts are 1000, 1001, 1002 and the
// ends 2000, 2001, 2002.
int PlaybackDlgFixture::FilePane(int pane, int device, int channel, int files, int fac)
{
    const int key = ++m_nextKey;
    Series_Play_Info_t info;
    info.SessionKey = key;
    info.DevID = device;
    info.Channel = channel;
    info.WndNo = pane;
    info.DecodeFac = fac;
    for (int i = 0; i < files; ++i)
        info.Files.push_back(Row(device, channel, 0, 1000 + i, 2000 + i));
    CPlaybackSessionRegistry::GetInstance()->SetPlayInfo(key, &info);
    MarkPlaying(pane, device, channel, key, 0);
    return key;
}

// The range is the hour before the end, so 7200 gives 3600 to 7200. The end must be at least 3600,
// because the unsigned subtraction would wrap below that.
int PlaybackDlgFixture::TimePane(int pane, int device, int channel, quint32 end)
{
    const int key = ++m_nextKey;
    TimePlaybackInfo info;
    info.SessionKey = key;
    info.DevID = device;
    info.Channel = channel;
    info.WndNo = pane;
    info.PlayStart = end - 3600;
    info.PlayEnd = end;
    CPlaybackSessionRegistry::GetInstance()->SetTimePlayInfo(key, &info);
    MarkPlaying(pane, device, channel, key, 1);
    return key;
}

// Writes the pane's record directly, with no command sent. byTime is set for kind 1 but not
// cleared for others, so a pane that played by time must be reset before it is reused for files.
void PlaybackDlgFixture::MarkPlaying(int pane, int device, int channel, int key, int sessionKind)
{
    CPlayWndInfo *p = Pane(pane);
    p->state = 2;
    if (sessionKind == 1)
        p->byTime = 1;
    p->deviceId = device;
    p->channel = channel;
    p->sessionKey = key;
    p->playState = 1;
    p->sessionKind = sessionKind;
}

}  // namespace playbackdlgfixture
