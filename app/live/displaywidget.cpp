// The live page: construction, the relays the device layer sends through the main window, and the reconnect
// timer that reopens the panes of a device that has logged in again.
#include "displaywidget.h"

#include "core/appcontext.h"
#include "core/handletable.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "displaywidgetpanes.h"
#include "hub/commandpost.h"
#include "hub/controllers/devicehandle.h"

#include <panegrid.h>

#include <QGridLayout>
#include <QLayout>

CDisplayWidget::CDisplayWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CDisplayWidget"));
    m_reconnectTimer.setInterval(ReconnectInterval);
    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    m_layout->setSizeConstraint(QLayout::SetMaximumSize);

    QString languageFile;
    if (CInitLanguage *language = CInitLanguage::GetInstance())
        languageFile = language->GetLanguageFile();
    CPaneGrid::SetLanguageFile(languageFile);
    m_grid = new CPaneGrid(this, WND_TYPE_LIVE, PaneCount);
    m_grid->setObjectName(QStringLiteral("m_liveGrid"));
    m_layout->addWidget(m_grid, 0, 0);
    setPageNum(StartPanes);
    refreshWndStatus(nullptr);

    CAppContext *ctx = CAppContext::GetInstance();
    {
        LivePaneLock lock;
        for (int i = 0; i < PaneCount; ++i)
            if (QWidget *pane = static_cast<QWidget *>(m_grid->GetHWND(i)))
                ctx->SetLivePaneWindow(pane, quintptr(pane->winId()), i);
    }

    connect(&m_reconnectTimer, &QTimer::timeout, this, &CDisplayWidget::slot_TimerOut);
    m_clock.start();
    connect(&m_freezeTimer, &QTimer::timeout, this, &CDisplayWidget::slot_CheckFrozen);
    m_freezeTimer.start(FreezeCheckInterval);
    // The main window's own slots; a parent without them (a test's) simply gets no call.
    if (parent && parent->metaObject()->indexOfSlot("slot_onActiveWnd(int)") >= 0)
        connect(m_grid, SIGNAL(sig_activeWnd(int)), parent, SLOT(slot_onActiveWnd(int)));
    if (parent && parent->metaObject()->indexOfSlot("slot_setDecVoice(int,int)") >= 0)
        connect(m_grid, SIGNAL(sig_VoiceChanged(int,int)), parent, SLOT(slot_setDecVoice(int,int)));
    connect(m_grid, &CPaneGrid::sig_OnWndBtnClick, this, &CDisplayWidget::slot_OnWndBtnClicked);
    connect(m_grid, &CPaneGrid::sig_OnRightMouseClick, this, &CDisplayWidget::slot_OnRBtnWnd);
    connect(m_grid, &CPaneGrid::sig_SendPtzCommand, this, &CDisplayWidget::slot_OnPTZSend);
    connect(m_grid, &CPaneGrid::sig_RectanglePoint, this, &CDisplayWidget::slot_RectanglePoint);
    connect(m_grid, &CPaneGrid::sig_ChangeWnd, this, &CDisplayWidget::slot_ExchangeDisplay);
    connect(m_grid, &CPaneGrid::sig_SelectRegion, this, &CDisplayWidget::slot_RealRange);
    connect(m_grid, &CPaneGrid::sig_wndNumberChanged, this, &CDisplayWidget::onWndNumberChanged);
    connect(m_grid, &CPaneGrid::sig_DbClickWnd, this, &CDisplayWidget::slot_DbClickWnd);
}

CDisplayWidget::~CDisplayWidget()
{
    m_reconnectTimer.stop();
    // The renderers must not draw into panes that are going; a record another grid has taken over stays.
    CAppContext *ctx = CAppContext::PeekInstance();
    if (!ctx)
        return;
    LivePaneLock lock;
    for (int i = 0; i < PaneCount; ++i) {
        CPlayWndInfo *p = ctx->GetLivePane(i);
        if (p && p->owner && p->owner == m_grid->GetHWND(i))
            ctx->SetLivePaneWindow(nullptr, 0, i);
    }
}

void CDisplayWidget::Post(const MdlMessage &record)
{
    if (m_poster)
        m_poster(record);
    else
        CCommandPost::PostCommand(record);
}

void CDisplayWidget::SetAllVoiceValue(int value)
{
    m_voice = value;
    m_grid->SetVoiceValue(-1, value);
}

int CDisplayWidget::ActivePane() const
{
    return m_grid->GetCurrentWnd();
}

QString CDisplayWidget::PaneMessage(int pane) const
{
    return pane >= 0 && pane < PaneCount ? m_messages[pane] : QString();
}

QString CDisplayWidget::PaneTitle(int pane) const
{
    return pane >= 0 && pane < PaneCount ? m_titles[pane] : QString();
}

// ---- Relays ----

void CDisplayWidget::setPageNum(int n)
{
    m_grid->SetShowWndNo(n);
    CAppContext::GetInstance()->m_livePaneCount = n;
}

void CDisplayWidget::onWndNumberChanged(int n)
{
    CAppContext::GetInstance()->m_livePaneCount = n;
}

void CDisplayWidget::slot_setActiveWnd(int pane)
{
    m_grid->SetActiveWnd(pane);
}

void CDisplayWidget::slot_resetWnd(int pane)
{
    if (pane < 0 || pane >= PaneCount)
        return;
    const QString words = m_messages[pane];
    m_titles[pane].clear();
    m_messages[pane].clear();
    SetFrozen(pane, false);
    m_watch[pane] = PaneWatch();
    m_grid->ResetWnd(pane);
    // A reset sent for what the pane showed before (the answer to its old stream's close, read before the user's
    // open gave it its present channel) clears that picture only: the pane keeps what its record holds now, the
    // channel's title and, while it waits, its words.
    const LivePaneView v = ViewLivePane(pane);
    if (!v.Live())
        return;
    slot_SetWindTitle(pane, 0, v.title);
    if (v.reconnecting)
        slot_SetMessage(pane, 0, words);
}

void CDisplayWidget::slot_PanesExchanged(int a, int b)
{
    if (a < 0 || a >= PaneCount || b < 0 || b >= PaneCount || a == b)
        return;
    // The words of a waiting pane are its channel's (why it waits): they move with it, and the reset that
    // follows for a pane that plays nothing keeps them while the pane's record waits.
    std::swap(m_messages[a], m_messages[b]);
    std::swap(m_titles[a], m_titles[b]);
    for (int pane : {a, b}) {
        m_grid->SetMessage(pane, m_messages[pane]);
        m_grid->SetTitle(pane, ShownTitle(pane));
    }
}

void CDisplayWidget::slot_startReconnectTimer()
{
    if (!m_reconnectTimer.isActive())
        m_reconnectTimer.start(ReconnectInterval);
}

void CDisplayWidget::slot_SetWndBtnState(int pane, int button, int state)
{
    m_grid->SetWndBtnState(pane, Btn_type_EX(button), state);
}

void CDisplayWidget::slot_SetMessage(int pane, int kind, QString text)
{
    if (kind != 0 || pane < 0 || pane >= PaneCount)
        return;
    // A pane whose open keeps failing for the same reason is told it once.
    if (m_messages[pane] == text && !text.isEmpty())
        return;
    m_messages[pane] = text;
    m_grid->SetMessage(pane, text);
}

void CDisplayWidget::slot_SetWindTitle(int pane, int kind, QString text)
{
    if (kind != 0 || pane < 0 || pane >= PaneCount)
        return;
    // A pane that has a channel shows that channel's title: one sent for what it showed before (an open's answer
    // still queued when the pane was given another channel) is not shown.
    const LivePaneView v = ViewLivePane(pane);
    if (v.Live() && !v.title.isEmpty())
        text = v.title;
    m_titles[pane] = text;
    m_grid->SetTitle(pane, ShownTitle(pane));
}

void CDisplayWidget::refreshWndStatus(CPlayWndInfo *record)
{
    if (!record) {
        m_grid->SetToolBtnEnable(false, false);
        return;
    }
    int pane = 0;
    bool audio = false;
    bool sound = false;
    bool recording = false;
    bool waiting = false;
    {
        LivePaneLock lock;
        pane = record->wndNo;
        audio = record->toolFlag != 0;
        sound = record->soundOn != 0;
        recording = record->recording != 0;
        waiting = record->reconnecting != 0;
    }
    m_grid->SetToolBtnEnable(true, audio);
    m_grid->SetWndBtnState(pane, BTN_AUDIO, sound ? 1 : 0);
    m_grid->SetWndBtnState(pane, BTN_RECORD, recording ? 1 : 0);
    // The words follow the pane's state, whatever asked for the refresh (its open's answer, the user selecting
    // it): a pane that waits keeps saying what it waits for; one that plays says nothing.
    if (!waiting)
        slot_SetMessage(pane, 0, QString());
}

void CDisplayWidget::refreshWndStatus(int pane, int displayKind)
{
    if (displayKind == 2)
        return;
    if (CPlayWndInfo *record = CAppContext::GetInstance()->GetLivePane(pane))
        refreshWndStatus(record);
}

// ---- Reconnect ----

void CDisplayWidget::slot_TimerOut()
{
    CAppContext *ctx = CAppContext::GetInstance();
    CDataManager *dm = CDataManager::GetInstance();
    bool pending = false;
    for (int i = 0; i < PaneCount; ++i) {
        const LivePaneView v = ViewLivePane(i);
        if (!v.exists || !v.reconnecting)
            continue;
        pending = true;
        if (dm->GetLoginState(v.deviceId) != 2)
            continue;
        // One open per channel in flight: the controller allows the next when the open's result arrives. The
        // channel's stored state is not asked: what a loss left there may be stale, and the live module answers
        // an open of a channel it shows already.
        if (!CDeviceHandle::GetInstance()->ClaimLiveOpen(v.deviceId, v.channel))
            continue;
        const QByteArray key = CDataManager::ChannelKey(v.deviceId, v.channel);
        ChannelStateValues state;
        if (!dm->GetChannelState(key, &state))
            state = ChannelStateValues{{0, 0, 0, 1}};
        state.values[3] = 0;
        dm->SetChannelState(key, state);
        MdlMessage open = PaneRecord(160, MDL_KIND_NOTIFY, v);
        open.param[2] = v.displayKind;
        open.param[5] = qint32(PointerToToken(reinterpret_cast<const void *>(v.nativeWindow)));
        Post(open);
        if (v.recording)
            CDeviceHandle::GetInstance()->StartRecord(ctx->GetLivePane(i));
    }
    if (!pending)
        m_reconnectTimer.stop();
}
