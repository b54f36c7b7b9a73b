// Local recording and snapshots of the live view module.
#include "realplaymdl.h"

#include "hubenvironment.h"
#include "realplaysession.h"

#include "datamanager.h"
#include "initlanguage.h"
#include "utility.h"
#include "debugout.h"

#include <QDateTime>
#include <QDir>
#include <QMutexLocker>

#include <cstring>

namespace {

// The cut counts UTF-8 bytes, not characters: at most 255 go into the 256-byte area, which leaves
// the one byte a terminating zero needs.
void SetCutText(char (&area)[256], const QString &text)
{
    MdlSetText(area, text.toUtf8().left(255));
}

// The record watch and the module thread read the settings while the window's thread may change them: a copy
// taken under the data store's settings lock.
StorageSettings Storage()
{
    StorageSettings s;
    CDataManager::GetInstance()->GetStorageSettings(&s);
    return s;
}

} // namespace

// Callers hold m_sessionMutex and have just called StopRecord on the session, so the times and
// names read here are those of the finished recording. The reason is 0 for a stop on request, 1
// for a cut at the pack interval, 2 for a full drive.
void CRealPlayMdl::SendRecordEnded(CRealPlaySession *session, int reason)
{
    MdlMessage m = MdlZeroed();
    m.code = 10;
    m.param[0] = session->Channel();
    m.param[1] = reason;
    m.param[6] = session->DeviceId();
    m.param[7] = qint32(session->RecordStart());
    m.param[8] = qint32(session->RecordEnd());
    SetCutText(m.text1, session->RecordFileName());
    SetCutText(m.text2, session->RecordFolder());
    SendNotify(&m);
}

// Refused with -1 when the channel has no session or is already recording. The request is answered
// only once the recording runs and the watch has been asked for; a failure goes back through the
// return value alone.
int CRealPlayMdl::StartRecord(const MdlMessage &record)
{
    const QByteArray key = SessionKey(record.param[MDL_PARAM_DEVICE], record.param[0]);
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    CRealPlaySession *session = FindLocked(key);
    if (!session || session->IsRecording())
        return -1;
    const bool ok = session->StartRecord(record.param[1]);
    // Read before the lock is let go, since the session may not be touched without it.
    const bool tooLong = session->RecordPathTooLong();
    CDataManager::GetInstance()->SetChannelRecording(key, ok ? 1 : 0);
    // StartRecordWatch may join an ending watch thread, and that thread takes m_sessionMutex in
    // its passes, so the join must not happen with the lock held.
    lock.unlock();
    if (!ok)
        return tooLong ? MDL_RESULT_PATH_TOO_LONG : -1;
    StartRecordWatch();
    Respond(record);
    return 0;
}

// The answer to the request goes out before notification 10. The watch thread is left running even
// when this was the last recording.
int CRealPlayMdl::StopRecord(const MdlMessage &record)
{
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    CRealPlaySession *session = FindLocked(SessionKey(record.param[MDL_PARAM_DEVICE], record.param[0]));
    if (!session || !session->IsRecording())
        return -1;
    session->StopRecord();
    Respond(record);
    SendRecordEnded(session, 0);
    return 0;
}

// Returns 0 when there is room and -1 when there is not. A drive that cannot be read counts as
// full, and so does a reading of 1; 2 passes.
int CRealPlayMdl::CheckRecordSpace()
{
    const QString folder = Storage().manualRecordPath;
    unsigned int freeMiB = 0;
    if (!GetDiskSpace(freeMiB, folder.toUtf8().constData(), 1) || freeMiB <= 1) {
        qCDebug(PaneLog, "minimun space");
        return -1;
    }
    return 0;
}

// Splits long recordings into files. With the interval at 30, a recording is cut on the first pass
// that finds it 30 * 60 = 1800 seconds old or older, so a file can run over by the pause between
// passes.
void CRealPlayMdl::CutRecordings()
{
    const quint32 now = HubNow();
    int interval = Storage().manualPackInterval;
    if (interval == 0)
        interval = 30;
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    for (auto &e : m_sessions) {
        CRealPlaySession *session = e.second;
        if (!session->IsRecording() || now - session->RecordStart() < quint32(interval) * 60u)
            continue;
        // The order matters: the end is reported between the stop and the new start, while the
        // session still describes the file just finished.
        session->StopRecord();
        SendRecordEnded(session, 1);
        session->StartRecord(-1);
    }
}

void CRealPlayMdl::StopAllRecordings(int reason)
{
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    for (auto &e : m_sessions) {
        if (!e.second->IsRecording())
            continue;
        e.second->StopRecord();
        SendRecordEnded(e.second, reason);
    }
}

// On a full drive the cover setting decides. When it is off, every recording is stopped with
// reason 2 and false makes the watch loop end; when it is on, notification 11 goes out on each
// such pass and recording goes on.
bool CRealPlayMdl::RecordWatchPass()
{
    if (CheckRecordSpace() != 0) {
        if (!Storage().cover) {
            StopAllRecordings(2);
            return false;
        }
        MdlMessage m = MdlZeroed();
        m.code = 11;
        SendNotify(&m);
    }
    CutRecordings();
    return true;
}

bool CRealPlayMdl::RecordWatchRuns() const
{
    std::lock_guard<std::mutex> lk(m_watchMutex);
    return m_watchRuns;
}

// Does nothing while a watch runs, so each started recording may call it.
void CRealPlayMdl::StartRecordWatch()
{
    std::unique_lock<std::mutex> lk(m_watchMutex);
    if (m_watchRuns)
        return;
    lk.unlock();
    // A watch that ended on a full drive is joined before the next one starts.
    m_watchThread.wait();
    lk.lock();
    m_watchStop = false;
    // Set here rather than by the new thread, so that a call arriving before the loop begins sees
    // a running watch and does not start a second one.
    m_watchRuns = true;
    m_watchThread.SetThreadFunc(&CRealPlayMdl::RecordWatchThreadProc, this);
    m_watchThread.start(QThread::InheritPriority);
}

int CRealPlayMdl::RecordWatchThreadProc(void *self)
{
    static_cast<CRealPlayMdl *>(self)->RecordWatchLoop();
    return 0;
}

// Blocks until a pass under way has ended. The caller must not hold m_sessionMutex, which that
// pass may be waiting for.
void CRealPlayMdl::StopRecordWatch()
{
    {
        // Changed under the mutex so that the loop cannot test the flag, miss the notify and then
        // sleep a whole period.
        std::lock_guard<std::mutex> lk(m_watchMutex);
        m_watchStop = true;
    }
    m_watchCond.notify_all();
    m_watchThread.wait();
}

// The first pass runs at once, then one after each pause. The loop ends on the stop flag or on a
// pass that returns false.
void CRealPlayMdl::RecordWatchLoop()
{
    std::unique_lock<std::mutex> lk(m_watchMutex);
    while (!m_watchStop) {
        // A pass can take long, so m_watchMutex is free meanwhile; a stop set during it is seen by
        // the wait's predicate, which then returns without sleeping.
        lk.unlock();
        const bool goOn = RecordWatchPass();
        lk.lock();
        if (!goOn)
            break;
        m_watchCond.wait_for(lk, std::chrono::milliseconds(m_watchPeriodMs), [this] { return m_watchStop; });
    }
    m_watchRuns = false;
}

// Builds folder/[prefix][label_channel]time.ext, the channel counted from 1: channel 0 of a device
// named Gate gives [RealCapture][Gate_1] for reason 14. An unknown device gives an empty string
// and leaves captureTime untouched.
QString CRealPlayMdl::MakeCaptureFileName(int deviceId, int channel, int reason, quint32 *captureTime)
{
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *device = dm->GetDevice(deviceId);
    if (!device)
        return QString();
    const QString folder = Storage().picturePath;
    QDir().mkpath(folder);
    // strnlen bounds the read, as a name that fills its whole array has no terminating zero.
    QString label = QString::fromUtf8(device->DevName, int(strnlen(device->DevName, sizeof device->DevName)));
    if (label.isEmpty())
        label = QString::fromUtf8(device->Adress, int(strnlen(device->Adress, sizeof device->Adress)));
    device->Release();
    label = FileNamePart(label);
    const quint32 now = HubNow();
    const QString timeText =
        QDateTime::fromSecsSinceEpoch(qint64(now)).toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // The same clock reading as in the name, so the reported time and the file name agree.
    if (captureTime)
        *captureTime = now;
    QString prefix;
    if (reason == 14) {
        prefix = QStringLiteral("[RealCapture]");
    } else {
        // Any type outside 0 to 3 falls back to the first key, which keeps the array index in
        // range.
        int type = 0;
        PlayReasonToAlarmType(reason, type);
        static const char *const keys[] = {"Alarm.AlarmSensor", "Alarm.Motion", "Alarm.Shelter", "Alarm.Lost"};
        const char *k = type >= 0 && type < 4 ? keys[type] : keys[0];
        prefix = QStringLiteral("[%1]").arg(FileNamePart(CInitLanguage::Translate(QString::fromLatin1(k))));
    }
    const QString ext = dm->m_settings.captureFormat == 0 ? QStringLiteral(".jpg") : QStringLiteral(".bmp");
    return folder + QLatin1Char('/') + prefix + QLatin1Char('[') + label + QLatin1Char('_') +
           QString::number(channel + 1) + QLatin1Char(']') + timeText + ext;
}

// The caller holds m_sessionMutex.
bool CRealPlayMdl::Capture(CRealPlaySession *session, int deviceId, int channel, int reason, int pictureType,
                           bool reportFailure)
{
    quint32 when = 0;
    QByteArray bytes;
    bool ok = false;
    bool tooLong = false;
    if (session) {
        bytes = MakeCaptureFileName(deviceId, channel, reason, &when).toUtf8();
        // A cut path would put the picture elsewhere, even into another folder: no picture is attempted.
        tooLong = bytes.size() > CRealPlaySession::MaxPathBytes;
        if (tooLong) {
            // The notification then carries an empty path and time 0 instead of a truncated path.
            bytes.clear();
            when = 0;
        } else {
            ok = session->CapturePicture(bytes.constData(), pictureType);
        }
    }
    if (!ok && !tooLong && !reportFailure)
        return false;
    MdlMessage m = MdlZeroed();
    m.code = 14;
    m.result = ok ? 0 : tooLong ? MDL_RESULT_PATH_TOO_LONG : -1;
    m.param[0] = channel;
    m.param[1] = reason;
    m.param[6] = deviceId;
    m.param[7] = qint32(when);
    MdlSetText(m.text1, bytes);
    SendNotify(&m);
    // A path too long counts as settled, so TakePendingSnapshots drops the entry instead of trying
    // again.
    return ok || tooLong;
}

void CRealPlayMdl::OnIdle()
{
    if (!m_pendingSnapshots.empty())
        TakePendingSnapshots();
}

void CRealPlayMdl::TakePendingSnapshots()
{
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    for (auto it = m_pendingSnapshots.begin(); it != m_pendingSnapshots.end();) {
        CRealPlaySession *session = FindLocked(it->key);
        // A stream closed or opened anew since has lost its snapshot.
        if (session && (session->StreamHandle() == 0 || session->StreamHandle() != it->streamHandle))
            session = nullptr;
        // On the last try a failure is reported and the entry dropped. That is so when the stream
        // is gone, the deadline has passed or 19 tries failed before, this being the 20th.
        const bool last = !session || now >= it->deadline || it->tries + 1 >= kSnapshotTries;
        // Waiting for the first picture uses up no tries. At the deadline the capture is attempted
        // even without a new picture.
        if (session && !last && session->PicturesDecoded() <= it->picturesAtOpen) {
            ++it;
            continue;
        }
        ++it->tries;
        if (Capture(session, it->deviceId, it->channel, it->reason, it->pictureType, last) || last)
            it = m_pendingSnapshots.erase(it);
        else
            ++it;
    }
}

// A device whose login state is not 2 gets no notification at all, while a missing session is
// reported as a failed capture.
void CRealPlayMdl::CapturePicture(const MdlMessage &record)
{
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int channel = record.param[0];
    if (CDataManager::GetInstance()->GetLoginState(deviceId) != 2)
        return;
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    CRealPlaySession *session = FindLocked(SessionKey(deviceId, channel));
    if (!session) {
        MdlMessage m = MdlZeroed();
        m.code = 14;
        m.result = -1;
        m.param[0] = channel;
        m.param[1] = record.param[1];
        m.param[6] = deviceId;
        SendNotify(&m);
        return;
    }
    Capture(session, deviceId, channel, record.param[1], record.param[7]);
}
