#include "sessionsave.h"

#include "datamanager.h"
#include "debugout.h"
#include "logindialog.h"
#include "mainwidget.h"
#include "settings.h"
#include "storedfile.h"
#include "storednotices.h"

#include <QDir>
#include <QGuiApplication>
#include <QSessionManager>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Stored-file notices and warnings told while a session save runs, from any thread.
struct HeldNotices
{
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> notices;
    std::vector<std::pair<std::string, std::string>> warnings;
};

// The application's Quit event while the main window lives: the window's own close routine has already ended
// the loop by then, or the end came from outside (the session manager's "die").
class SessionEndFilter : public QObject
{
public:
    explicit SessionEndFilter(CMainWidget *mainWindow)
        : QObject(mainWindow)
        , m_window(mainWindow)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != qApp || event->type() != QEvent::Quit)
            return false;
        // Does nothing when the window has closed already; its close ends the loop itself in either case.
        m_window->CloseForSessionEnd();
        return true;
    }

private:
    CMainWidget *m_window;
};

} // namespace

void SaveForSessionManager(CMainWidget *mainWindow)
{
    OutputDebugText("ORV3.0----SaveForSessionManager\n");
    auto held = std::make_shared<HeldNotices>();
    const StoredFileNotice notice = SetStoredFileNotice([held](const std::string &path, const std::string &aside) {
        std::lock_guard<std::mutex> lock(held->mutex);
        held->notices.emplace_back(path, aside);
    });
    const StoredFileWarning warning = SetStoredFileWarning([held](const std::string &key, const std::string &aside) {
        std::lock_guard<std::mutex> lock(held->mutex);
        held->warnings.emplace_back(key, aside);
    });
    CDataManager *data = CDataManager::GetInstance();
    if (data->m_deviceXml.HasUnsavedChanges())
        data->SaveDeviceData();
    if (mainWindow)
        mainWindow->SavePreview();
    WritePendingAutoLoginOff();
    SetStoredFileNotice(notice);
    SetStoredFileWarning(warning);

    std::lock_guard<std::mutex> lock(held->mutex);
    if (held->notices.empty() && held->warnings.empty())
        return;
    // Told once the save has gone back to the session manager, by whatever tells them then: a box while the
    // session goes on; the debug output and the next start once the close for the session's end has begun,
    // also when that close comes before the event loop could tell them.
    StoredNotices::Defer(
        [held] {
            std::vector<std::pair<std::string, std::string>> notices, warnings;
            {
                std::lock_guard<std::mutex> lock(held->mutex);
                notices.swap(held->notices);
                warnings.swap(held->warnings);
            }
            for (const auto &n : notices)
                TellStoredFileSetAside(n.first, n.second);
            for (const auto &w : warnings)
                WarnStoredFileSetAside(w.first, w.second);
        });
}

void WritePendingAutoLoginOff()
{
    CDataManager *data = CDataManager::ExistingInstance();
    if (!data || !data->m_settings.autoLoginOffPending)
        return;
    const QString global = GlobalConfigFolder(data->ProgramFolder());
    if (!global.isEmpty() && LoginDialog::WriteAutoLoginOff(global))
        data->m_settings.autoLoginOffPending = false;
}

void BeginSessionNotices()
{
    CDataManager *data = CDataManager::GetInstance();
    const QString global = GlobalConfigFolder(data->ProgramFolder());
    // A close keeps its notices for this user; one before a login kept them in the User folder.
    StoredNotices::BeginSession(data->m_userFolder.isEmpty() ? global : data->m_userFolder);
    if (!data->m_userFolder.isEmpty())
        StoredNotices::ShowKept(data->m_userFolder);
    if (!global.isEmpty() && QDir(global) != QDir(data->m_userFolder))
        StoredNotices::ShowKept(global);
}

void FollowSessionManager(QGuiApplication *app, CMainWidget *mainWindow)
{
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    QObject::connect(app, &QGuiApplication::commitDataRequest, mainWindow,
                     [mainWindow](QSessionManager &) { SaveForSessionManager(mainWindow); });
    app->installEventFilter(new SessionEndFilter(mainWindow));
}
