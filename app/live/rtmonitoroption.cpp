/*
 * Builds the side panel's three sections and routes incoming records to them. Notifications and
 * PTZ answers are first stored under m_mutex, then handed on to the tree, the tools or the PTZ
 * panel, so that a result thread never waits for a widget. Notifications and LastPtzResult return
 * copies taken under the same mutex. The constructor creates the layout, then the section bodies,
 * and only then connects the main window, because those connections need the device tree to exist.
 */
#include "rtmonitoroption.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "devicetreewidget.h"
#include "mainwindow/mainwidget.h"
#include "ptzcontralwidget.h"
#include "toolswidget.h"
#include "widgets/eladtictitle.h"
#include "widgets/elasticwnd.h"

#include <QButtonGroup>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Runs fn on the receiver's thread: at once when already there, else queued while the receiver lives.
template <typename Receiver, typename Fn>
void OnGuiThread(Receiver *receiver, Fn fn)
{
    if (!receiver)
        return;
    if (QThread::currentThread() == receiver->thread()) {
        fn(receiver);
        return;
    }
    // The queued call holds its own copy of fn, and with it the captured records, because the
    // caller's references may be gone by the time it runs.
    QPointer<Receiver> guard(receiver);
    QMetaObject::invokeMethod(receiver, [guard, fn] {
        if (guard)
            fn(guard.data());
    }, Qt::QueuedConnection);
}

} // namespace

CRTMonitorOption::CRTMonitorOption(QWidget *parent)
    : QScrollArea(parent)
{
    m_content = new QWidget(this);
    SetupUi(m_content);
    setWidget(m_content);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    CAppContext *ctx = CAppContext::GetInstance();
    const QMargins margin = ctx->m_mainSideContentMargin;
    // The width left between the side margins; when it is not positive, for instance before the
    // context has its sizes, no fixed width is set here or on the sections.
    const int width = ctx->m_mainSideWidth - margin.left() - margin.right();
    if (width > 0)
        setFixedWidth(width);
    // The selector matches by object name. SetupUi gives that name to the content widget, so
    // renaming it there would cost it this border and background.
    setStyleSheet(QStringLiteral("QWidget#CRTMonitorOption{%1 %2}")
                      .arg(ctx->GetSideBorderStyle(0), ctx->SkinValue(QStringLiteral("/MultiView/MAIN_CTGround"))));

    m_buttons = new QButtonGroup(m_content);
    for (CElasticWnd *&section : m_sections)
        section = new CElasticWnd(m_content);
    m_ptz = new PTZContralWidget(m_content);
    m_tools = new CToolsWidget(m_content);
    m_deviceTree = new CDeviceTreeWidget(m_content);
    static const char *const kTitles[3] = {"Right.Device List", "Right.PTZ Control", "Right.Tools"};
    QWidget *const bodies[3] = {m_deviceTree, m_ptz, m_tools};
    // Titles, bodies and m_sections share one index: 0 device list, 1 PTZ control, 2 tools. A
    // change of order has to be made in all three and in the fixed indexes below.
    for (int i = 0; i < 3; ++i) {
        auto *title = new CEladticTitle(CInitLanguage::Translate(QLatin1String(kTitles[i])), false);
        if (width > 0)
            m_sections[i]->setFixedWidth(width);
        m_sections[i]->setTitleWidget(title, true);
        m_sections[i]->setContentWidget(bodies[i]);
    }
    m_sections[0]->setExpanded(true);
    m_sections[0]->setLocked(true);
    m_sections[1]->setExpanded(true);
    m_sections[2]->setExpanded(false);
    for (CElasticWnd *section : m_sections) {
        m_layout->addWidget(section);
        section->show();
    }

    ConnectMainWindow(parent);
    connect(m_tools, &CToolsWidget::sig_ShowAlarmpaneGrid, this, &CRTMonitorOption::slot_ShowAlarmPaneGrid);
    // The PTZ section is for users who may steer cameras; decided once, by the user who logged in.
    m_sections[1]->setVisible(CDataManager::GetInstance()->HasRight(RightPtzControl));
}

CRTMonitorOption::~CRTMonitorOption() = default;

void CRTMonitorOption::SetupUi(QWidget *content)
{
    if (content->objectName().isEmpty())
        content->setObjectName(QStringLiteral("CRTMonitorOption"));
    content->resize(242, 104);
    content->setMinimumSize(242, 0);
    content->setMaximumSize(242, 16777215);
    content->setStyleSheet(QString());
    m_layout = new QVBoxLayout(content);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_layout->setAlignment(Qt::AlignTop);
    content->setWindowTitle(QStringLiteral("Form"));
}

void CRTMonitorOption::ConnectMainWindow(QWidget *mainWindow)
{
    // With a parent of another type the cast gives null and the tree simply gets no device
    // signals.
    if (auto *main = qobject_cast<CMainWidget *>(mainWindow)) {
        // The device layer's changes of the tree; items travel as tokens, which the tree resolves.
        connect(main, &CMainWidget::sig_AddDevice, m_deviceTree, &CDeviceTreeWidget::slot_AddDevice);
        connect(main, &CMainWidget::sig_UpdateDevice, m_deviceTree, &CDeviceTreeWidget::slot_UpdateDevice);
        connect(main, &CMainWidget::sig_EditGroupOrg, m_deviceTree, &CDeviceTreeWidget::slot_UpdateGroup);
        connect(main, &CMainWidget::sig_DelDevTreeItem, m_deviceTree, &CDeviceTreeWidget::slot_DeleteDevTreeItem);
        connect(main, &CMainWidget::sig_SetDevImage, m_deviceTree, &CDeviceTreeWidget::slot_SetDevImage);
        connect(main, &CMainWidget::sig_CreateDevChannelItem, m_deviceTree,
                &CDeviceTreeWidget::slot_CreateDevChannelItem);
        connect(main, &CMainWidget::sig_SetChannelImage, m_deviceTree, &CDeviceTreeWidget::slot_SetChannelImage);
    }
    // The live page takes the pane count through the main window's slot, where the window has one.
    if (mainWindow && mainWindow->metaObject()->indexOfSlot("slot_changeWndNum(int)") >= 0)
        connect(this, SIGNAL(sig_ChangeWndNum(int)), mainWindow, SLOT(slot_changeWndNum(int)));
}

CElasticWnd *CRTMonitorOption::Section(int index) const
{
    return index >= 0 && index < 3 ? m_sections[index] : nullptr;
}

int CRTMonitorOption::DispatchNotify(const MdlMessage &record)
{
    // Leaving before the store keeps code 5 out of Notifications() as well.
    if (record.code == 5)
        return 0;
    {
        // The block ends the lock before any widget is called. The mutex is not recursive, so a
        // handler that ran at once on this thread and asked for Notifications() would otherwise
        // deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        const NotifyKey key(record.code, record.param[MDL_PARAM_DEVICE], record.param[MDL_PARAM_CHANNEL]);
        KeptNotify &kept = m_latest[key];
        // A repeated key overwrites its record and takes a new arrival number. If A, B and A again
        // arrive, A holds 3 and B holds 2, so the list reads B, A.
        kept.order = ++m_arrivals;
        kept.record = record;
        // One call adds at most one key, so dropping one entry restores the limit. The record just
        // stored has the highest number and can't be the one dropped.
        if (m_latest.size() > size_t(MaxKeptNotifications)) {
            auto oldest = std::min_element(m_latest.begin(), m_latest.end(), [](const auto &a, const auto &b) {
                return a.second.order < b.second.order;
            });
            m_latest.erase(oldest);
        }
    }
    if (record.code == 15) {
        // The record is captured by value, since the reference may not outlive this call.
        OnGuiThread(m_tools, [record](CToolsWidget *tools) { tools->OnColorNotify(record); });
        return 0;
    }
    // Reads the data store and emits the tree's own signals, queued when this is the result loop's thread.
    m_deviceTree->OnDeviceStateNotify(record);
    return 0;
}

QList<MdlMessage> CRTMonitorOption::Notifications() const
{
    std::vector<const KeptNotify *> kept;
    // The lock is held to the end because the collected pointers lead into the map, where another
    // thread could overwrite or erase the entries.
    std::lock_guard<std::mutex> lock(m_mutex);
    kept.reserve(m_latest.size());
    for (const auto &entry : m_latest)
        kept.push_back(&entry.second);
    // The map is ordered by code, device and channel, so the order of arrival has to be rebuilt
    // from the numbers.
    std::sort(kept.begin(), kept.end(), [](const KeptNotify *a, const KeptNotify *b) { return a->order < b->order; });
    QList<MdlMessage> records;
    records.reserve(int(kept.size()));
    for (const KeptNotify *k : kept)
        records.append(k->record);
    return records;
}

int CRTMonitorOption::DispatchPtzResult(const MdlMessage &request, const MdlMessage &response)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored before delivery, so a handler that asks for LastPtzResult() finds this answer or
        // a newer one.
        m_lastPtz = response;
    }
    OnGuiThread(m_ptz, [request, response](PTZContralWidget *ptz) { ptz->OnPtzResult(request, response); });
    return 0;
}

MdlMessage CRTMonitorOption::LastPtzResult() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastPtz;
}

void CRTMonitorOption::OnActiveWndChanged(int pane)
{
    if (m_ptz)
        m_ptz->OnActiveWndChanged(pane);
    if (m_tools)
        m_tools->OnActiveWndChanged(pane);
}

void CRTMonitorOption::EmitChangeWndNum(int count)
{
    emit sig_ChangeWndNum(count);
}

void CRTMonitorOption::slot_btnClicked(QAbstractButton *)
{
}

void CRTMonitorOption::slot_ShowAlarmPaneGrid()
{
    emit sig_ShowAlarmPaneGrid();
}

// The base class would scroll even with the bars hidden by policy, so its handler is not called.
void CRTMonitorOption::wheelEvent(QWheelEvent *)
{
}
