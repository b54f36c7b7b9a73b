/*
 * Builds the demo program that the layout tests look at: a store of made-up devices, users, plans
 * and maps on disk, the main window running on it, and a list of named scenes that open one page
 * or dialog each. The constructor runs the steps in a fixed order, because the listeners' ports go
 * into the store, and the store and language must be loaded before the window is created. A step
 * that fails leaves its reason in m_error, and the constructor stops early if that happens before
 * the window exists. The scenes are closures over the window and the builder, so their list has to
 * be dropped before the builder is destroyed. Opening a scene drives the real widgets through
 * their own slots, with device answers played in by hand.
 */
#include "uipagebuilder.h"

#include "../mainwindow/mainwindowfixture.h"

#include "alarms/addalarmsourcedlg.h"
#include "alarms/alarmnoticebar.h"
#include "alarms/alarmnoticewidget.h"
#include "alarms/alarmsourcelist.h"
#include "alarms/alarmvideodlg.h"
#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "data/deviceinfo.h"
#include "data/alarmlinksource.h"
#include "data/alarmtypelink.h"
#include "data/xmlalarmlink.h"
#include "devices/changedevicenetwidget.h"
#include "devices/deviceinfopage.h"
#include "devices/groupadddialog.h"
#include "emap/editmapsources.h"
#include "emap/emapdlg.h"
#include "hub/controllers/devicehandle.h"
#include "hub/controllers/playbackhandle.h"
#include "data/playwndinfo.h"
#include "live/devicetreewidget.h"
#include "live/displaywidget.h"
#include "live/ptzsetupdialog.h"
#include "live/rtmonitoroption.h"
#include "hub/mdlmessage.h"
#include "mainwindow/mainwidget.h"
#include "playback/devrecordsearchwidget.h"
#include "playback/playbackdlg.h"
#include "playback/playbacksessionregistry.h"
#include "playback/searchresultframe.h"
#include "settings/timesect.h"
#include "users/changepw.h"
#include "users/lockdlg.h"
#include "users/logindialog.h"
#include "widgets/tipsdlg.h"
#include "widgets/mytoolbox.h"
#include "widgets/rollingsubtitles.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTime>
#include <QRadioButton>
#include <QSettings>
#include <QTcpServer>
#include <QTextStream>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The demo devices: id, name, address, channels, alarm inputs, device type, group.
struct DemoDevice
{
    // The id ties the demo data together: the schemes, backup channels, map and alarm rows below
    // name devices by this number.
    int id;
    const char *name;
    // Each device has its own loopback address, on which ListenSilently opens that device's
    // listener.
    const char *address;
    int channels;
    int alarms;
    int type;
    // Has to be one of the Org IDs that WriteStore puts into data.xml: 1 for "Demo", 2 for "Car
    // park".
    int group;
};

// The order matters: m_silent is filled in this order, and WriteStore pairs entry i here with
// listener i for its port. A device added or removed also changes the count of 5 that WriteStore
// checks, and its name joins the refusals that WaitForRefusals waits for.
const DemoDevice kDevices[] = {
    {1, "Demo recorder", "127.0.0.1", 4, 4, 1, 1},
    {2, "Demo camera", "127.0.0.12", 1, 1, 2, 1},
    {3, "Lobby decoder", "127.0.0.13", 4, 0, 4, 1},
    {4, "Car park recorder", "127.0.0.14", 8, 2, 1, 2},
    // The 64-channel recorder of the 64-pane scene.
    {CUiPageBuilder::kWallDevice, "Big64", "127.0.0.15", 64, 0, 1, 2},
};

// Gives one Device line of data.xml. The id is used twice, the second time padded to two digits to
// end the MAC address, so device 4 gets ID "4" and a MAC ending in ":04". Name and address go in
// through one two-argument call, so a percent sign in the name could not be taken for a later
// placeholder.
QByteArray Device(const DemoDevice &d, int port)
{
    return QStringLiteral("    <Device ID=\"%1\" bIp=\"0\" MAC=\"00:1a:2b:10:00:%2\" DevName=\"%3\" Adress=\"%4\" "
                          "Port=\"%5\" UserName=\"admin\" PassWord=\"\" TotalChannel=\"%6\" DigitChannel=\"0\" "
                          "AlarmChannel=\"%7\" DevFac=\"0\" DevType=\"%8\" OrgID=\"%9\" />\n")
        .arg(d.id)
        .arg(d.id, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(d.name), QLatin1String(d.address))
        .arg(port)
        .arg(d.channels)
        .arg(d.alarms)
        .arg(d.type)
        .arg(d.group)
        .toUtf8();
}

// Creates the missing folders on the way and replaces any file already there. A file that cannot
// be opened is skipped without a message; for data.xml the device count at the end of WriteStore
// shows it.
void Write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Two tasks and one project that runs them by id. The begin times are seconds of the day: 28800 is
// 08:00 and 72000 is 20:00. Channel numbers count from 0 and stay within the devices' channel
// counts, such as no 5 on device 4, which has 8.
const char kScheme[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<MonitorScheme>\n"
    "    <Tasks idCreator=\"2\">\n"
    "        <Task id=\"1\" name=\"Entrance\" windows=\"4\">\n"
    "            <Window wndNO=\"1\"><Channel id=\"1\" no=\"0\" subStream=\"1\" timeSpan=\"20\" presetPos=\"0\" />"
    "<Channel id=\"1\" no=\"1\" subStream=\"1\" timeSpan=\"30\" presetPos=\"0\" /></Window>\n"
    "            <Window wndNO=\"2\"><Channel id=\"2\" no=\"0\" subStream=\"2\" timeSpan=\"30\" presetPos=\"0\" /></Window>\n"
    "        </Task>\n"
    "        <Task id=\"2\" name=\"Night round\" windows=\"16\">\n"
    "            <Window wndNO=\"3\"><Channel id=\"4\" no=\"5\" subStream=\"1\" timeSpan=\"40\" presetPos=\"0\" /></Window>\n"
    "        </Task>\n"
    "    </Tasks>\n"
    "    <Projects>\n"
    "        <Project name=\"Weekdays\"><ITask id=\"1\" beginTime=\"28800\" endTime=\"0\" />"
    "<ITask id=\"2\" beginTime=\"72000\" endTime=\"0\" /></Project>\n"
    "    </Projects>\n"
    "</MonitorScheme>\n";

// The general settings and the channels of the backup plan, both channels belonging to device 1.
// The plan's times are kept in a file of their own, from kPeriods.
const char kBackup[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<BackupManager>\n"
    "    <Maininfo Name=\"Night\" PacketTime=\"20\" Cover=\"1\" Reservetime=\"9\" Linkpackettime=\"7\">\n"
    "        <Disk Diskid=\"1\" />\n"
    "    </Maininfo>\n"
    "    <ChannelS>\n"
    "        <Channel DevID=\"1\" ChannelNo=\"0\" Name=\"Gate\" channeltype=\"2\" />\n"
    "        <Channel DevID=\"1\" ChannelNo=\"1\" Name=\"Yard\" channeltype=\"2\" />\n"
    "    </ChannelS>\n"
    "</BackupManager>\n";

// Times are seconds since midnight: the first day has 00:00 to 06:00 (21600) and 18:00 (64800) to
// 23:59:59 (86399), the other 10:00 to 12:00. Days without periods are simply left out.
const char kPeriods[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<BackupManager>\n"
    "    <Weeks>\n"
    "        <Week WeekNo=\"0\">\n"
    "            <Period Status=\"2\" StartTime=\"0\" EndTime=\"21600\" />\n"
    "            <Period Status=\"2\" StartTime=\"64800\" EndTime=\"86399\" />\n"
    "        </Week>\n"
    "        <Week WeekNo=\"3\">\n"
    "            <Period Status=\"2\" StartTime=\"36000\" EndTime=\"43200\" />\n"
    "        </Week>\n"
    "    </Weeks>\n"
    "</BackupManager>\n";

// One map whose SCENE id repeats its IMG id, which is how the device mark finds its picture.
// WriteStore paints ground.png at 640 x 400 into the same folder, so the mark at 120, 90 lies on
// it.
const char kMap[] =
    "<EMAPDATA><GlobalID id=\"10001\" /><IMGINFO>"
    "<IMG id=\"10001\" name=\"Ground floor\" image=\"ground.png\" desc=\"Entrance and yard\" parentid=\"0\" />"
    "</IMGINFO><MAPINFO>"
    "<SCENE id=\"10001\"><IDEV id=\"1\" channel=\"0\" channelType=\"1\" posx=\"120\" posy=\"90\" /></SCENE>"
    "</MAPINFO></EMAPDATA>";

// Makes the userinfo.xml of one account. For the operator and the guard the id must be the one
// userlist.xml gives them, 2 and 3.
QByteArray UserInfo(int id, const char *name, int rights)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"%1\" PicturePath=\"\" "
                          "UserPhone=\"555 0100\" UserPassword=\"CBEEECD000105EA6\" UserID=\"%2\" UserType=\"0\" "
                          "UserPower=\"%3\" />\n")
        .arg(QLatin1String(name))
        .arg(id)
        .arg(rights)
        .toUtf8();
}

// Finds a window by its class name, hidden ones included, and gives the first match or null. The
// alarm scenes use it for the notice window, which they look up afresh at each opening and
// closing.
QWidget *TopLevel(const char *className)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits(className))
            return w;
    return nullptr;
}

} // namespace

// The listeners come first because WriteStore needs their ports, and the window comes after store
// and language because its pages are built from both. Waiting for the refusals comes last, so that
// no login still running changes the notice bar while a scene is being looked at.
CUiPageBuilder::CUiPageBuilder()
    : m_tree(new CMainWindowTree)
{
    ListenSilently();
    if (!m_error.isEmpty())
        return;
    WriteStore();
    LoadLanguageAndStyle();
    if (!m_error.isEmpty())
        return;
    CDataManager::GetInstance()->SetProgramFolder(m_tree->Bin());
    m_window = new CMainWidget(CLanguageManage::GetInstance());
    // The operation lines as the window announces them (the bar's ring keeps only the latest few).
    QObject::connect(m_window, &CMainWidget::sig_InsertOperateInfo, m_window,
                     [this](int, const QString &text) { m_announced << text; });
    // The window is shown before it is sized, and SetWindowSize then gives it the default m_size.
    m_window->show();
    SetWindowSize(m_size);
    // What a device's login would tell the playback window.
    for (int id : {1, 2, 4})
        CMainWidget::EmitInsertDeviceToPlaybackDlg(id, 0);
    AddAlarmRows();
    Settle();
    WaitForRefusals();
}

void CUiPageBuilder::ListenSilently()
{
    // Connections are taken by the system and never read: a login waits for an answer until its time is up.
    for (const DemoDevice &d : kDevices) {
        auto server = std::make_unique<QTcpServer>();
        // Port 0 lets the system pick a free port, so runs side by side do not collide. WriteStore
        // reads the chosen port back with serverPort().
        if (!server->listen(QHostAddress(QLatin1String(d.address)), 0)) {
            m_error = QStringLiteral("no listener on %1: %2").arg(QLatin1String(d.address), server->errorString());
            return;
        }
        // Qt stops taking connections from the queue, yet the system still completes them. The
        // login therefore connects and then hears nothing, instead of being refused at once.
        server->pauseAccepting();
        m_silent.push_back(std::move(server));
    }
}

QStringList CUiPageBuilder::DeviceNames()
{
    QStringList names;
    for (const DemoDevice &d : kDevices)
        names << QLatin1String(d.name);
    return names;
}

// Null when the setup ended before the window was made; the callers here that use the bar check
// for that.
CAlarmNoticeBar *CUiPageBuilder::NoticeBar() const
{
    return m_window ? m_window->findChild<CAlarmNoticeBar *>() : nullptr;
}

// Collects the refusals still in the bar's ring. It compares the end of the line because the rest,
// time and device name, differs from line to line.
QStringList CUiPageBuilder::RefusalLines() const
{
    QStringList lines;
    CAlarmNoticeBar *bar = NoticeBar();
    if (!bar)
        return lines;
    // The ending is fetched through the translation, so the comparison holds for the text as shown
    // and not for the key.
    const QString refused = CInitLanguage::Translate(QStringLiteral("Tip.Login error:No answer"));
    for (int i = 0; i < bar->Ring().Count(); ++i) {
        const QString text = QString::fromUtf8(bar->Ring().Item(i)->text);
        if (text.endsWith(refused))
            lines << text;
    }
    return lines;
}

void CUiPageBuilder::WaitForRefusals()
{
    // Every device's refusal, however long its login took to run out, before any page is looked at; then the
    // bar is moved on to a refusal line, the longest it shows.
    const QString refused = CInitLanguage::Translate(QStringLiteral("Tip.Login error:No answer"));
    // True once each demo device has a line with its name in square brackets and the refusal at
    // the end. The brackets make the whole name count, so a device whose name is part of another's
    // would not be taken for it.
    auto told = [this, refused] {
        for (const QString &name : DeviceNames()) {
            const QString tag = QLatin1Char('[') + name + QLatin1Char(']');
            if (!std::any_of(m_announced.begin(), m_announced.end(), [&](const QString &line) {
                    return line.contains(tag) && line.endsWith(refused);
                }))
                return false;
        }
        return true;
    };
    // Up to three minutes, with events handled all the while, since the login timeouts and the
    // announcements need the event loop. It returns as soon as the last refusal is in.
    if (!QTest::qWaitFor(told, 180000)) {
        m_error = QStringLiteral("the window announced no refusal for some device: %1")
                      .arg(m_announced.join(QStringLiteral(" | ")));
        return;
    }
    Settle();
    if (!RollToRefusalLine())
        m_error = QStringLiteral("the notice bar rolls \"%1\", not a refusal line")
                      .arg(NoticeBar()->Rolling()->label()->text());
    Settle();
}

// Moves the strip on without waiting for its real timer. It sends no tick when a refusal is
// already shown, and gives up after MaxItems + 1 ticks, enough to pass the whole ring once. The
// result tells whether a refusal line is in the label at the end.
bool CUiPageBuilder::RollToRefusalLine() const
{
    // The marquee's own restart tick, as often as the ring has lines.
    CAlarmNoticeBar *bar = NoticeBar();
    if (!bar)
        return false;
    CRollingSubtitles *strip = bar->Rolling();
    for (int i = 0; i <= NoticeRing::MaxItems && !RefusalLines().contains(strip->label()->text()); ++i) {
        // The event carries the strip's own restart timer id, so the strip handles it as if that
        // timer had run out. sendEvent delivers it before returning, which is why the event may
        // live on the stack.
        QTimerEvent tick(strip->restartTimerId());
        QCoreApplication::sendEvent(strip, &tick);
    }
    return RefusalLines().contains(strip->label()->text());
}

// Puts a line into the notice bar with a time chosen by the caller and rolls the strip until
// exactly that line shows. Called with "OK" and 00:08:47 it waits for "00:08:47 OK". The time
// makes part of the match, so an older line with the same words but another time does not count.
bool CUiPageBuilder::RollToLineTold(const QString &line, const QTime &at) const
{
    CAlarmNoticeBar *bar = NoticeBar();
    if (!bar)
        return false;
    const qint64 told = QDateTime(QDate(2026, 1, 5), at).toSecsSinceEpoch();
    // The bar's clock is held at the time of the line while it is inserted and rolled. It goes
    // back to the system time after the loop, whether or not the line was found.
    bar->SetClock([told] { return told; });
    MdlMessage entry = MdlZeroed();
    entry.param[1] = 10;
    entry.param[7] = qint32(told);
    MdlSetText(entry.text1, line.toUtf8());
    CMainWidget::InsertOperateInfo(entry);
    const QString shown = at.toString(QStringLiteral("hh:mm:ss ")) + line;
    CRollingSubtitles *strip = bar->Rolling();
    for (int i = 0; i <= NoticeRing::MaxItems && strip->label()->text() != shown; ++i) {
        QTimerEvent tick(strip->restartTimerId());
        QCoreApplication::sendEvent(strip, &tick);
    }
    bar->SetClock([] { return QDateTime::currentSecsSinceEpoch(); });
    return strip->label()->text() == shown;
}

// Dialogs go first, then the window, all within the body, so the listeners in m_silent outlive the
// window whose logins use them. A dialog that was already deleted reads as null in its QPointer,
// and deleting null does nothing. Without a window, after a failed setup, only the first steps
// run.
CUiPageBuilder::~CUiPageBuilder()
{
    for (const QPointer<QWidget> &d : qAsConst(m_dialogs))
        delete d.data();
    CPlaybackHandle::GetInstance()->SetPoster(nullptr);
    if (m_window) {
        // The window's running work is ended while the window is still whole, before it is
        // deleted.
        m_window->CloseAllWork();
        delete m_window;
    }
}

QString CUiPageBuilder::Skin()
{
    return qEnvironmentVariable("ORV3_LAYOUT_SKIN");
}

// The test reads its set of language keys from this file. It lies in the run folder, not in the
// temporary store.
QString CUiPageBuilder::LanguageFile() const
{
    return qEnvironmentVariable("ORV3_RUN_DIR") + QStringLiteral("/Language/English.ini");
}

// Writes the demo files, then loads them into the data manager as a login by admin would leave
// them, without the login dialog. The constructor has already returned if a listener failed, so
// m_silent is as long as kDevices here.
void CUiPageBuilder::WriteStore()
{
    const QString run = qEnvironmentVariable("ORV3_RUN_DIR");
    const QString root = m_tree->Root();
    // The run folder's settings are preferred. QFile::copy reports a missing source only by its
    // result, so the check on the next line decides whether a minimal English configuration is
    // written instead.
    QFile::copy(run + QStringLiteral("/User/Config.ini"), root + QStringLiteral("/User/Config.ini"));
    if (!QFileInfo::exists(root + QStringLiteral("/User/Config.ini")))
        m_tree->SetUserConfig(QStringLiteral("[Basic]\nTitle=ORV3\nLanguage=English\n"));
    // The skin the scenes are shown in (ORV3_LAYOUT_SKIN: an OEM type name), as an operator chooses it.
    if (!Skin().isEmpty()) {
        // Only this one key changes and the rest of the copied file stays. The object ends with
        // the block and writes the file then, before LoadLanguageAndStyle reads it.
        QSettings config(root + QStringLiteral("/User/Config.ini"), QSettings::IniFormat);
        config.setValue(QStringLiteral("UIStyle/OEMType"), Skin());
    }

    const QString admin = root + QStringLiteral("/User/admin");
    Write(admin + QStringLiteral("/userinfo.xml"), UserInfo(1, "admin", 255));
    QByteArray devices;
    for (size_t i = 0; i < m_silent.size(); ++i)
        devices += Device(kDevices[i], m_silent[i]->serverPort());
    Write(admin + QStringLiteral("/data.xml"),
          QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"10\" />\n<DeviceInfo>\n")
              + devices + "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"Demo\" />\n"
                "        <Org ID=\"2\" OrgID=\"0\" OrgName=\"Car park\" />\n"
                "    </Org>\n</OrgInfo>\n");
    Write(admin + QStringLiteral("/userlist.xml"),
          "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo>\n    <GlobalID ID=\"10\" />\n"
          "    <User UserID=\"2\" UserName=\"operator\" />\n    <User UserID=\"3\" UserName=\"guard\" />\n"
          "</Userinfo>\n");
    Write(root + QStringLiteral("/User/operator/userinfo.xml"), UserInfo(2, "operator", 49));
    Write(root + QStringLiteral("/User/guard/userinfo.xml"), UserInfo(3, "guard", 3));
    Write(admin + QStringLiteral("/MonitorScheme.xml"), kScheme);
    Write(admin + QStringLiteral("/backup.xml"), kBackup);
    Write(admin + QStringLiteral("/backupPeriod.xml"), kPeriods);
    Write(admin + QStringLiteral("/maps/map.info"), kMap);
    QImage floor(640, 400, QImage::Format_RGB32);
    floor.fill(QColor(70, 90, 110));
    // Saving a picture does not create folders; the maps folder exists because map.info was
    // written into it just before.
    floor.save(admin + QStringLiteral("/maps/ground.png"), "PNG");

    CAppContext::SetProgramFolder(m_tree->Bin());
    CRecordIndexDB::SetProgramFolder(m_tree->Bin());
    CDataManager *dm = CDataManager::GetInstance();
    // User name and folder are set by hand before LoadAll, which has to know whose files to read.
    dm->m_userName = QStringLiteral("admin");
    dm->m_userFolder = admin;
    dm->LoadAll();
    // Set after LoadAll, so that nothing read from the files can take away rights the scenes'
    // pages depend on.
    dm->GetCurrentUserInfo()->UserPower = 255;
    // One alarm linkage rule: the recorder's first alarm input, linked to its first three cameras, so that the
    // editor shows policy rows.
    auto *source = new AlarmLinkSource(1, 0, 1);
    if (AlarmTypeLink *link = source->AddAction(0))
        for (int channel = 0; channel < 3; ++channel) {
            // Channel and window run together: camera 0 goes to window 0, camera 1 to window 1,
            // camera 2 to window 2, each for a stay time of 20.
            AlarmLinkPolicy policy;
            policy.DevID = 1;
            policy.Channel = int16_t(channel);
            policy.window = int16_t(channel);
            policy.stayTime = 20;
            link->AddPolicy(policy);
        }
    // The rule is complete before it is added, so the lock is held only for the insertion and no
    // reader of the store meets a half-filled rule.
    dm->LockAlarmLink();
    dm->GetAlarmLinkStore()->AddSource(source);
    dm->UnlockAlarmLink();
    // Counts what was really loaded against the entries of kDevices, so a store that was not
    // written or not understood ends the setup instead of giving empty pages.
    if (dm->DeviceCount() != 5)
        m_error = QStringLiteral("the demo store holds %1 devices, not 5").arg(dm->DeviceCount());
}

// The scan comes before the load, which picks the language named in the store's Config.ini; if the
// scan fails, the load is not tried. A failure is noted in m_error but the style sheet is still
// applied, and the constructor checks the error afterwards.
void CUiPageBuilder::LoadLanguageAndStyle()
{
    const QString run = qEnvironmentVariable("ORV3_RUN_DIR");
    CInitLanguage *language = CInitLanguage::GetInstance();
    if (!language->ScanLanguages(run + QStringLiteral("/bin"))
        || !language->LoadCurrentLanguage(m_tree->Root() + QStringLiteral("/User/Config.ini")))
        m_error = QStringLiteral("the English language file did not load from %1").arg(run);
    // As the program starts: the default skin's style sheet over the whole application.
    QFile style(m_tree->Root() + QStringLiteral("/Resources/Style.conf"));
    if (style.open(QIODevice::ReadOnly)) {
        QTextStream in(&style);
        // Without this, Qt 5 would read the file in the system's own encoding, and the result
        // could differ between machines.
        in.setCodec("UTF-8");
        m_styleSheet = in.readAll();
    }
    qApp->setStyleSheet(m_styleSheet);
}

// Eight alarms, each a minute older than the one before, taken in turn from devices 1 and 4. For i
// = 3 that is device 4, param[0] 3, param[1] 4 and a time 180 seconds ago.
void CUiPageBuilder::AddAlarmRows()
{
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    for (int i = 0; i < 8; ++i) {
        MdlMessage m = MdlZeroed();
        m.param[MDL_PARAM_DEVICE] = i % 2 ? 4 : 1;
        m.param[0] = i % 4;
        m.param[1] = 1 + i % 4;
        m.param[7] = int(now - 60 * quint32(i));
        CMainWidget::InsertAlarmInfo(m);
    }
}

// Both directions start on the live page and do nothing if the display, the tree or the device is
// missing. Hiding has to undo all that showing does, pane by pane and in the tree, because the
// scenes after this one use the same window.
void CUiPageBuilder::ShowWall(bool show)
{
    // The 64-channel recorder in all 64 live panes, each titled by the device layer's answer to its opening, and
    // its channels in the device tree, as after its login; hidden again, the panes and the tree are as before.
    CMainWidget *w = m_window;
    w->slot_ChangePage(CMainWidget::PageMonitor);
    Settle();
    auto *display = w->findChild<CDisplayWidget *>();
    CDeviceTreeWidget *tree = CMainWidget::RtMonitorOption() ? CMainWidget::RtMonitorOption()->DeviceTree() : nullptr;
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(kWallDevice);
    if (!display || !tree || !device)
        return;
    // The tree item is copied out while the device is still held; after Release the pointer is not
    // used again.
    const quint32 treeItem = device->TreeItem;
    device->Release();
    CAppContext *ctx = CAppContext::GetInstance();
    if (!show) {
        for (int pane = 0; pane < CDisplayWidget::PaneCount; ++pane) {
            {
                // The lock covers only the change to the shared pane data and is let go before the
                // display redraws the pane.
                std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
                ctx->GetLivePane(pane)->ResetPane();
            }
            display->slot_resetWnd(pane);
        }
        display->setPageNum(CDisplayWidget::StartPanes);
        tree->slot_DeleteDevTreeItem(treeItem, false);
        Settle();
        return;
    }
    // The recorder names its first channels itself; the later ones have no stored name.
    ChannelNameBlock names;
    // Zeroing the block first leaves no chance bytes in the fields that the loop does not set.
    std::memset(&names, 0, sizeof names);
    for (int n = 0; n < KOVO_NAME_CHANNELS; ++n) {
        names.entries[n].nChannel = n;
        qstrncpy(names.entries[n].szName, QStringLiteral("Camera %1").arg(n + 1).toUtf8().constData(),
                 sizeof names.entries[n].szName);
    }
    // The names are stored before the channel items are created, so that the tree can find them
    // when it builds its entries.
    CDataManager::GetInstance()->SetChannelNames(kWallDevice, &names);
    tree->slot_CreateDevChannelItem(treeItem, kWallDevice, 64, 0, false);
    display->setPageNum(CDisplayWidget::PaneCount);
    for (int pane = 0; pane < CDisplayWidget::PaneCount; ++pane) {
        {
            std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
            CPlayWndInfo *p = ctx->GetLivePane(pane);
            // The pane must already name its device and channel when the opening notification
            // arrives, as it would after a real request. The lock ends with the inner block,
            // before OnNotification runs.
            p->deviceId = kWallDevice;
            p->channel = pane;
        }
        // Stands in for the device layer's message that pane n opened channel n. It is handed
        // straight to the handler, so no connection is needed.
        MdlMessage opened = MdlZeroed();
        opened.code = 3;
        opened.kind = MDL_KIND_NOTIFY;
        opened.param[MDL_PARAM_DEVICE] = kWallDevice;
        opened.param[0] = pane;
        opened.param[3] = pane;
        opened.param[7] = 1;
        CDeviceHandle::GetInstance()->OnNotification(opened);
    }
    Settle();
}

// Several passes, because handling one event often posts the next: a resize asks for a new layout,
// which in turn resizes children. It does not wait, so timers that are not yet due stay pending;
// the tests add a short qWait where that matters.
void CUiPageBuilder::Settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void CUiPageBuilder::SetWindowSize(QSize size)
{
    // Kept even when there is no window, and used later by Fit to size the windows that open over
    // the main one.
    m_size = size;
    if (!m_window)
        return;
    // Leaves the maximised state first, so that the geometry set next is the one the window really
    // takes.
    m_window->showNormal();
    m_window->setGeometry(QRect(QPoint(0, 0), size));
    Settle();
}

// Lays a separate window over the main one at the scene's size and brings it to the front. Null
// passes through, and the scene test then fails with the scene's name.
QWidget *CUiPageBuilder::Fit(QWidget *w) const
{
    if (w) {
        w->setGeometry(QRect(m_window->pos(), m_size));
        w->show();
        w->raise();
    }
    return w;
}

// Not a plain getter: PageScenes switches pages to count their sections, so the window stands on
// another page afterwards. Without a window the list is empty. The order of the list is the order
// in which the tests show the scenes.
QList<UiScene> CUiPageBuilder::Scenes()
{
    QList<UiScene> scenes;
    if (!m_window)
        return scenes;
    scenes += PageScenes(CMainWidget::PageMonitor, QStringLiteral("live"));
    // The closing step matters here, since the 64 panes and the added channels would otherwise
    // still be there in the next scenes.
    scenes << UiScene{QStringLiteral("live-64panes"), [this] {
                          ShowWall(true);
                          return static_cast<QWidget *>(m_window);
                      }, [this] { ShowWall(false); }};
    scenes += PageScenes(CMainWidget::PageUsers, QStringLiteral("users"));
    scenes += PageScenes(CMainWidget::PageDevices, QStringLiteral("devices"));
    scenes += PageScenes(CMainWidget::PageBusiness, QStringLiteral("business"));
    scenes += PageScenes(CMainWidget::PageSystem, QStringLiteral("system"));
    scenes += PlaybackScenes();
    scenes += AlarmScenes();
    scenes += DialogScenes();
    return scenes;
}

// Opens the page once to see how many sections its tool box has. With none or one it gives a
// single scene with the plain page name, otherwise one per section: section 2 of the business page
// becomes "business-tvwall", while a page without an entry in the table gets a number, as in
// "devices-1".
QList<UiScene> CUiPageBuilder::PageScenes(int page, const QString &name)
{
    // One scene per open section of the page's tool box, named by section.
    static const QMap<QString, QStringList> sections{
        {QStringLiteral("business"),
         {QStringLiteral("plans"), QStringLiteral("tours"), QStringLiteral("tvwall"), QStringLiteral("emap"),
          QStringLiteral("alarmlink")}},
    };
    CMainWidget *w = m_window;
    w->slot_ChangePage(page);
    Settle();
    CMyToolBox *box = w->CurrentPage() ? w->CurrentPage()->findChild<CMyToolBox *>() : nullptr;
    QList<UiScene> scenes;
    const int count = box ? box->count() : 0;
    if (count <= 1) {
        scenes << UiScene{name, [w, page] {
                              w->slot_ChangePage(page);
                              return static_cast<QWidget *>(w);
                          }, {}};
        return scenes;
    }
    for (int i = 0; i < count; ++i) {
        const QString state = sections.value(name).value(i, QString::number(i));
        // The closure keeps only the page and the section number and looks for the tool box again
        // each time it is opened, instead of holding the pointer found while counting.
        scenes << UiScene{name + QLatin1Char('-') + state, [w, page, i] {
                              w->slot_ChangePage(page);
                              Settle();
                              if (CMyToolBox *b = w->CurrentPage()->findChild<CMyToolBox *>())
                                  if (b->currentIndex() != i)
                                      b->setCurrentItem(i);
                              // The alarm section's editor opens with a rule chosen from its list.
                              if (auto *sources = w->CurrentPage()->findChild<CAlarmSourceList *>())
                                  if (sources->isVisible() && sources->count() > 0)
                                      sources->setCurrentIndex(0);
                              return static_cast<QWidget *>(w);
                          }, {}};
    }
    return scenes;
}

QList<UiScene> CUiPageBuilder::PlaybackScenes()
{
    CMainWidget *w = m_window;
    // The page is changed first and the dialog asked for afterwards, because the dialog may not
    // exist until the playback page has been opened.
    auto open = [w](int section) {
        w->slot_ChangePage(CMainWidget::PagePlayback);
        CPlayBackDlg *dlg = w->PlaybackDlg();
        if (dlg->ToolBox()->currentIndex() != section)
            dlg->ToolBox()->setCurrentItem(section);
        return static_cast<QWidget *>(dlg);
    };
    auto close = [w] {
        if (w->PlaybackDlg())
            w->PlaybackDlg()->hide();
    };
    QList<UiScene> scenes;
    scenes << UiScene{QStringLiteral("playback-devices"), [open] { return open(0); }, close};
    scenes << UiScene{QStringLiteral("playback-results"), [this, open] {
                          QWidget *dlg = open(0);
                          AnswerRecordSearch();
                          return dlg;
                      }, close};
    // Shows the result frame as a window of its own. Closing hides both it and the playback window
    // beneath, and the last value, false, exempts it from the test that a window keeps the main
    // window's size.
    scenes << UiScene{QStringLiteral("playback-resultlist"), [this, open] {
                          CPlayBackDlg *dlg = static_cast<CPlayBackDlg *>(open(0));
                          AnswerRecordSearch();
                          dlg->slot_ShowSearchResult();
                          return static_cast<QWidget *>(dlg->ResultFrame());
                      }, [w] {
                          if (w->PlaybackDlg()) {
                              w->PlaybackDlg()->ResultFrame()->hide();
                              w->PlaybackDlg()->hide();
                          }
                      }, false};
    scenes << UiScene{QStringLiteral("playback-local"), [open] { return open(1); }, close};
    scenes << UiScene{QStringLiteral("playback-downloads"), [open] { return open(2); }, close};
    return scenes;
}

void CUiPageBuilder::AnswerRecordSearch()
{
    // The search as the user runs it: the recorder's first two channels over one day, the request caught where
    // it would leave for the device and answered with a day of files.
    CPlayBackDlg *dlg = m_window->PlaybackDlg();
    CDevRecordSearchWidget *panel = dlg->DevSearch();
    auto *multi = panel->findChild<QCheckBox *>(QStringLiteral("m_checkMulti"));
    auto *tree = panel->findChild<QTreeWidget *>(QStringLiteral("m_deviceTree"));
    if (!multi || !tree)
        return;
    // A click, unlike setChecked, also sends the clicked signal, so the panel reacts as it does to
    // a user. The check before it is needed because the search runs in several scenes and sizes,
    // and a second click would clear the box again.
    if (!multi->isChecked())
        multi->click();
    tree->expandAll();
    // Of the items that match, those with a number below 2 are taken, which gives channels 0 and
    // 1. The check box is a widget set into column 1, and a box that is already ticked is left
    // alone.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->data(0, 35).toInt() == 2 && (*it)->data(0, 34).toInt() == 1 && (*it)->data(0, 33).toInt() < 2)
            if (auto *box = qobject_cast<QCheckBox *>(tree->itemWidget(*it, 1)))
                if (!box->isChecked())
                    box->click();
    }
    const QDate day = QDate::currentDate();
    panel->findChild<QTimeEdit *>(QStringLiteral("m_timeBeg"))->setTime(QTime(0, 0));
    panel->findChild<QTimeEdit *>(QStringLiteral("m_timeEnd"))->setTime(QTime(23, 59, 59));
    if (auto *calendar = panel->findChild<QCalendarWidget *>())
        calendar->setSelectedDate(day);
    if (auto *record = panel->findChild<QRadioButton *>(QStringLiteral("m_radioRecord")))
        record->click();
    QList<MdlMessage> posted;
    // While this poster is set, requests with code 402 are collected and other messages are
    // dropped. It holds a reference to the local list, so it must be removed before the function
    // returns, as happens right after the search.
    CPlaybackHandle::GetInstance()->SetPoster([&posted](const MdlMessage &m) {
        if (m.code == 402)
            posted << m;
    });
    panel->slot_btnSearch();
    CPlaybackHandle::GetInstance()->SetPoster(nullptr);
    const qint64 start = QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
    for (const MdlMessage &request : qAsConst(posted)) {
        std::vector<RecordRow> rows;
        // Twelve half-hour files, one at the start of each hour from midnight. Row 5 runs from
        // 05:00 to 05:30 on channel 1 with type 2 and is named "ch1_5.264".
        for (int i = 0; i < 12; ++i) {
            RecordRow r;
            std::memset(&r, 0, sizeof r);
            r.nTag = 1;
            r.byChannel = uint8_t(i % 2);
            r.byRecordType = uint8_t(i % 3);
            r.nStart = int(start + 3600 * i);
            r.nEnd = int(start + 3600 * i + 1800);
            qstrncpy(r.szFileName, QStringLiteral("ch%1_%2.264").arg(i % 2).arg(i).toLatin1().constData(),
                      sizeof r.szFileName);
            rows.push_back(r);
        }
        VG_Record_Result_Info set;
        // Total and batch are equal, so the answer is whole in one batch. The rows are copied
        // because the vector ends with this pass of the loop.
        set.TotalCount = set.BatchCount = int(rows.size());
        set.Rows = CopyRecordRows(rows.data(), int(rows.size()));
        // The response itself carries no rows: they are filed under the request's first parameter,
        // and that has to happen before the dialog is told that the command is done.
        CPlaybackSessionRegistry::GetInstance()->SetQueryResult(request.param[0], &set);
        MdlMessage response = request;
        response.kind = MDL_KIND_RESPONSE;
        response.result = 0;
        dlg->OnCommandResult(request, response);
    }
    Settle();
}

// These windows belong to the program, so closing a scene only hides them and the next opening
// shows the same ones. Fit gives each the scene's size, which the scene test then holds them to.
QList<UiScene> CUiPageBuilder::AlarmScenes()
{
    CMainWidget *w = m_window;
    QList<UiScene> scenes;
    // The notice window: the live alarm list, the system notices and the log search.
    const QList<QPair<QString, int>> categories{
        {QStringLiteral("alarms-live"), 0}, {QStringLiteral("alarms-notices"), 4}, {QStringLiteral("alarms-search"), 5}};
    for (const auto &c : categories) {
        const int category = c.second;
        scenes << UiScene{c.first, [this, w, category] {
                              w->slot_ShowAllInfoDlg();
                              auto *notice = qobject_cast<CAlarmNoticeWidget *>(TopLevel("CAlarmNoticeWidget"));
                              if (notice)
                                  notice->slot_ChangeBtnSelect(category);
                              return Fit(notice);
                          }, [] {
                              if (QWidget *n = TopLevel("CAlarmNoticeWidget"))
                                  n->hide();
                          }};
    }
    scenes << UiScene{QStringLiteral("alarm-video"), [this, w] {
                          w->slot_ShowAlarmpaneGrid();
                          return Fit(CMainWidget::AlarmVideoDlg());
                      }, [] {
                          if (CMainWidget::AlarmVideoDlg())
                              CMainWidget::AlarmVideoDlg()->hide();
                      }};
    scenes << UiScene{QStringLiteral("emap-viewer"), [this, w] {
                          w->slot_ShowEmap();
                          return Fit(CMainWidget::EmapDlg());
                      }, [] {
                          if (CMainWidget::EmapDlg())
                              CMainWidget::EmapDlg()->hide();
                      }};
    return scenes;
}

QList<UiScene> CUiPageBuilder::DialogScenes()
{
    // Dialogs keep the size they give themselves; each is shown without its modal loop.
    QList<UiScene> scenes;
    // Wraps a maker function into a scene. The dialog is made at the first opening and used again
    // for later sizes; opening and closing share one QPointer, so a dialog that deleted itself is
    // simply made anew. It is also entered in m_dialogs, from which the destructor frees it.
    auto dialog = [this](const QString &name, std::function<QWidget *()> make) {
        auto held = std::make_shared<QPointer<QWidget>>();
        return UiScene{name, [this, held, make] {
                           if (!*held) {
                               *held = make();
                               m_dialogs << *held;
                           }
                           (*held)->show();
                           return held->data();
                       }, [held] {
                           if (*held)
                               (*held)->hide();
                       }, false};
    };
    // The picture's path is built from the program folder, so it does not depend on the folder the
    // test is started from.
    const QString loginStyle =
        QStringLiteral("QDialog#LoginDialog{background-image:url(%1/../Resources/loginDlg_back.png);}")
            .arg(m_tree->Bin());
    scenes << dialog(QStringLiteral("dialog-login"), [loginStyle] {
        auto *d = new LoginDialog(nullptr);
        d->setStyleSheet(loginStyle);
        return d;
    });
    scenes << dialog(QStringLiteral("dialog-password"), [] { return new ChangePW(nullptr); });
    scenes << dialog(QStringLiteral("dialog-lock"), [] { return new LockDlg(nullptr); });
    scenes << dialog(QStringLiteral("dialog-group"), [] { return new CGroupAddDialog(nullptr); });
    scenes << dialog(QStringLiteral("dialog-alarm-source"), [] { return new CAddAlarmSourceDlg(nullptr); });
    scenes << dialog(QStringLiteral("dialog-time-sections"), [] { return new CTimeSect(nullptr); });
    scenes << dialog(QStringLiteral("dialog-device-add"), [] {
        auto *d = new DeviceInfoPage(nullptr);
        d->setDeviceInfo(0, nullptr, false);
        return d;
    });
    scenes << dialog(QStringLiteral("dialog-device-edit"), [] {
        auto *d = new DeviceInfoPage(nullptr);
        // GetDevice hands out a counted reference, which is given back once the page has been
        // filled. Without the device the page opens empty, as in the scene for adding one.
        DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(1);
        d->setDeviceInfo(0, device, false);
        if (device)
            device->Release();
        return d;
    });
    scenes << dialog(QStringLiteral("dialog-device-network"), [] {
        auto *d = new CChangeDeviceNetWidget(nullptr);
        DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(1);
        if (device) {
            d->fillFromDevice(device);
            device->Release();
        }
        return d;
    });
    scenes << dialog(QStringLiteral("dialog-ptz-setup"), [] { return new CPtzSetupDialog(nullptr); });
    scenes << dialog(QStringLiteral("dialog-map-picture"), [] { return new CEditMapSources(nullptr); });
    // The message boxes with the longest texts, each as its caller shows it (`whole`: the box grows to hold every
    // line, as every box of several sentences must; else it keeps its size). The tests' boxes answer by themselves,
    // so ShowTip returns at once.
    const QString bin = m_tree->Bin();
    // Text and growth are set in the maker, so they are applied once per box and not again at each
    // size. ShowWholeText comes before ShowTip, so that the box knows it may grow when the text
    // arrives.
    auto tip = [dialog](const QString &name, const QString &text, bool whole) {
        return dialog(name, [text, whole] {
            auto *box = new TipsDlg(nullptr);
            if (whole)
                box->ShowWholeText();
            box->ShowTip(text, CInitLanguage::Translate(QStringLiteral("System.Prompt")), true, 0);
            return box;
        });
    };
    const auto tr = [](const char *key) { return CInitLanguage::Translate(QLatin1String(key)); };
    scenes << tip(QStringLiteral("dialog-tip-logout-mark-nowhere"),
                  tr("Tip.Automatic log-in could not be switched off in the settings file, nor noted anywhere."), true);
    scenes << tip(QStringLiteral("dialog-tip-login-mark-nowhere"),
                  tr("Tip.Automatic log-in is still on: it could not be switched off, nor noted anywhere."), true);
    // The longest case: two messages in one box, with the path of the file on its own line and a
    // blank line between them. The path starts with the temporary program folder, so its length
    // depends on where that lies.
    scenes << tip(QStringLiteral("dialog-tip-close-not-kept"),
                  tr("Tip.The device list could not be saved at the close, nor kept anywhere. Your latest changes are lost:")
                      + QLatin1Char('\n') + bin + QStringLiteral("/../User/admin/data.xml\n\n")
                      + tr("Tip.The pane layout could not be saved at the close, nor kept anywhere."),
                  true);
    return scenes;
}
