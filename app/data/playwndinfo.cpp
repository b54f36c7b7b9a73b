/*
 * Keeps the record of one play pane: the device and channel it shows, its play state and times,
 * and a time bar allocated on first use. ResetPane returns the record to its idle values, and
 * CopyState carries what is playing over to another pane's record without what belongs to the pane
 * itself.
 */
#include "playwndinfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <cstring>

#include "datamanager.h"
#include "deviceinfo.h"
#include "debugout.h"

CPlayWndInfo::CPlayWndInfo(int number)
    : wndNo(number)
{
    std::memset(requestArea, 0, sizeof requestArea);
    // Logs deviceId and channel and deletes timeBar before it sets them, so these members need
    // initial values by now. It leaves requestArea alone, hence the separate clearing above.
    ResetPane();
}

CPlayWndInfo::~CPlayWndInfo()
{
    // Pane records normally live as long as the context; a record destroyed
    // with a time bar still allocated gives it back rather than leaking it.
    delete[] timeBar;
    timeBar = nullptr;
}

void CPlayWndInfo::SetOwner(QWidget *paneWidget, quintptr window)
{
    owner = paneWidget;
    nativeWindow = window;
}

bool CPlayWndInfo::GetDeviceName(QString *out) const
{
    DEVICE_INFO *dev = CDataManager::GetInstance()->GetDevice(deviceId);
    if (!dev)
        return false;
    // The length is bounded by the array, so a name that fills it without a closing zero is not
    // read past its end.
    const QString name = QString::fromUtf8(dev->DevName, int(qstrnlen(dev->DevName, sizeof dev->DevName)));
    if (out) {
        if (name.isEmpty())
            *out = QString::fromUtf8(dev->Adress, int(qstrnlen(dev->Adress, sizeof dev->Adress)));
        else
            *out = QCoreApplication::translate("CPlayWndInfo", name.toUtf8().constData());
    }
    // Gives back the device only after the last read of its fields; a return added above this line
    // would skip it.
    dev->Release();
    return true;
}

// The time bar stays behind, since two records with one pointer would both delete it. So do
// soundOn, decodePort, waiting, LinkedPane, isPrimary, the owner and its window. A new field
// travels only if it is added here.
void CPlayWndInfo::CopyState(const CPlayWndInfo &o)
{
    playState = o.playState;
    state = o.state;
    DisplayKind = o.DisplayKind;
    streamType = o.streamType;
    reconnecting = o.reconnecting;
    sessionKind = o.sessionKind;
    deviceId = o.deviceId;
    channel = o.channel;
    speed = o.speed;
    fileFlags = o.fileFlags;
    stayTime = o.stayTime;
    reserved = o.reserved;
    fileSize = o.fileSize;
    sessionKey = o.sessionKey;
    startTime = o.startTime;
    endTime = o.endTime;
    curTime = o.curTime;
    byTime = o.byTime;
    answered = o.answered;
    recording = o.recording;
    toolFlag = o.toolFlag;
    soundFlag = o.soundFlag;
    openedAt = o.openedAt;
    mouseMode = o.mouseMode;
    title = o.title;
}

bool CPlayWndInfo::IsSameStream(const CPlayWndInfo &o) const
{
    return streamType == o.streamType && deviceId == o.deviceId && channel == o.channel;
}

bool CPlayWndInfo::IsChannel(int dev, int chn) const
{
    return deviceId == dev && channel == chn;
}

void CPlayWndInfo::SetFrameBuffer(const void *cells)
{
    // Null leaves the present bar as it is; otherwise cells must hold at least TimeBarBytes bytes.
    if (!cells)
        return;
    if (!timeBar)
        timeBar = new quint32[TimeBarCells];
    std::memcpy(timeBar, cells, TimeBarBytes);
}

void CPlayWndInfo::ResetPane()
{
    // Logged before the fields are cleared, to name the device and channel the pane had.
    qCDebug(PaneLog).nospace() << "Reset pwndInfo- nwndNo" << wndNo << " Dev:" << deviceId << " nChannel" << channel;
    playState = 0;
    state = 0;
    DisplayKind = 0;
    streamType = 0;
    reconnecting = 0;
    sessionKind = 0;
    deviceId = 0;
    channel = 0;
    speed = NormalSpeed;
    fileFlags = 0;
    stayTime = 0;
    reserved = 0;
    fileSize = 0;
    sessionKey = 0;
    startTime = 0;
    endTime = 0;
    curTime = 0;
    byTime = 0;
    answered = 0;
    recording = 0;
    soundOn = 0;
    toolFlag = 0;
    soundFlag = 0;
    decodePort = -1;
    waiting = 0;
    openedAt = 0;
    mouseMode = 0;
    LinkedPane = nullptr;
    isPrimary = 0;
    delete[] timeBar;
    // The destructor deletes this pointer and SetFrameBuffer writes through it unless it is null,
    // so it must not keep the freed address.
    timeBar = nullptr;
    title.clear();
    qCDebug(PaneLog) << "Reset pwndInfo";
}
