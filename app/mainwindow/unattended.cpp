/*
 * Takes its orders from ORV3_ environment variables, read once and then removed, and turns them
 * into timers and signal handlers on the application object, so the steps run from the event loop
 * with no user. Opening and watching panes share one DemoPanes, kept alive by the lambdas that
 * hold it. One timer opens channels as their devices log in; another compares each pane with an
 * earlier grab of it before the window is saved and the loop ends. The other steps stand alone: an
 * exit after a delay or on a file, group renames, and a Quit event. Scheduling belongs on the GUI
 * thread, where widgets are grabbed.
 */
#include "unattended.h"

#include "appcontext.h"
#include "data/datamanager.h"
#include "debugout.h"
#include "hub/controllers/devicehandle.h"
#include "mainwidget.h"
#include "playwndinfo.h"
#include "unattendeddevices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace {

// All in milliseconds. The screenshot's wait runs to the sum of both limits, 60 s from the clock's
// start, so a pane opened only at the 30 s login limit still has 30 s to show its picture.
enum { PollMs = 250, LoginLimitMs = 30000, PictureLimitMs = 30000, SettleMs = 1500 };

QWidget *LivePaneWidget(int pane)
{
    CPlayWndInfo *p = CAppContext::GetInstance()->GetLivePane(pane);
    if (!p)
        return nullptr;
    // The mutex is recursive, so a thread that already holds it can come through here without a
    // deadlock.
    std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
    return p->owner;
}

// A pane without a widget gives a null image, which ShowsPicture takes as "no picture yet".
QImage Grab(int pane)
{
    QWidget *w = LivePaneWidget(pane);
    return w ? w->grab().toImage() : QImage();
}

// The demo's panes: opened once their devices have logged in, then watched until each shows a picture.
struct DemoPanes
{
    // Device and channel for each pane; the index is the pane, from 0. The next two lists run
    // parallel to this one and need an entry for each channel before the first poll.
    QList<QPair<int, int>> channels;
    // How each pane looked before its video, the baseline for ShowsPicture.
    QList<QImage> empty;
    QList<bool> opened;
    // Started once for all panes: the login limit and the picture limit both count from it.
    QElapsedTimer clock;

    // Run at each tick until it returns true, when no channel is left to open. A device slow to
    // log in holds up only its own channels.
    bool OpenReady()
    {
        bool all = true;
        for (int i = 0; i < channels.size(); ++i) {
            if (opened.at(i))
                continue;
            const int device = channels.at(i).first;
            // State 2 counts as logged in. Once 30000 ms have passed the channel is opened
            // whatever the state, so the polling comes to an end.
            if (CDataManager::GetInstance()->GetLoginState(device) != 2 && clock.elapsed() < LoginLimitMs) {
                all = false;
                continue;
            }
            // Has to come before OpenVideo: a baseline that already held the picture would show no
            // change later.
            empty[i] = Grab(i);
            CDeviceHandle::GetInstance()->OpenVideo(device, channels.at(i).second, 1, i, 1);
            opened[i] = true;
            OutputDebugText(QStringLiteral("unattended: opened %1:%2 in pane %3")
                                .arg(device).arg(channels.at(i).second).arg(i + 1));
        }
        return all;
    }

    bool AllShowPictures() const
    {
        for (int i = 0; i < channels.size(); ++i)
            if (!opened.at(i) || !ShowsPicture(Grab(i), empty.at(i)))
                return false;
        return true;
    }
};

// A window destroyed during the wait leaves the pointer null; nothing is saved then, but the loop
// still ends.
void SaveScreenshot(QPointer<QWidget> window, const QString &shot)
{
    if (window) {
        const bool saved = window->grab().save(shot, "PNG");
        OutputDebugText(QStringLiteral("screenshot %1: %2").arg(saved ? "saved" : "failed", shot));
    }
    QApplication::exit(0);
}

// As the group editor renames a group (a change that waits for the save thread), told on the debug output.
void RenameGroup(int group, const QByteArray &name)
{
    GroupEntry entry;
    if (CDataManager::GetInstance()->GetGroup(group, &entry) != 0)
        return;
    // Only the name changes; the other fields go back as GetGroup read them.
    entry.SetName(name.constData());
    CDataManager::GetInstance()->ModifyGroup(entry);
    OutputDebugText(QStringLiteral("unattended: group %1 renamed").arg(group));
}

// Runs `step` once, on the window's thread, as soon as that file exists.
void WhenFileExists(const QString &file, std::function<void()> step)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(PollMs);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, file, step] {
        if (!QFileInfo::exists(file))
            return;
        // The timer is deleted only when control is back in the event loop, so this lambda and the
        // step it holds outlast the call below.
        poll->deleteLater();
        step();
    });
    poll->start();
}

} // namespace

// For example "3:0, 4:2,5,0:1" gives (3,0) and (4,2): "5" has no channel, and a device id must be
// above 0.
QList<QPair<int, int>> ParseOpenVideoList(const QString &text)
{
    QList<QPair<int, int>> out;
    for (const QString &entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.trimmed().split(QLatin1Char(':'));
        bool deviceOk = false;
        bool channelOk = false;
        // value() gives an empty string for a missing part, which toInt refuses.
        const int device = parts.value(0).toInt(&deviceOk);
        const int channel = parts.value(1).toInt(&channelOk);
        if (parts.size() == 2 && deviceOk && channelOk && device > 0 && channel >= 0)
            out.append(qMakePair(device, channel));
    }
    return out;
}

bool ShowsPicture(const QImage &now, const QImage &empty)
{
    // Both images are read at the same coordinates, so a pane resized since its baseline counts as
    // showing nothing.
    if (now.isNull() || empty.isNull() || now.size() != empty.size() || now.width() < 8 || now.height() < 8)
        return false;
    const int steps = 16;
    int changed = 0;
    for (int y = 0; y < steps; ++y)
        for (int x = 0; x < steps; ++x) {
            // Samples the middle of each of 16 by 16 cells: at a width of 320 the columns are 10,
            // 30, up to 310, so no point falls outside.
            const int px = (2 * x + 1) * now.width() / (2 * steps);
            const int py = (2 * y + 1) * now.height() / (2 * steps);
            if (qAbs(qGray(now.pixel(px, py)) - qGray(empty.pixel(px, py))) > 24)
                ++changed;
        }
    // 64 of the 256 points are enough: 64 * 4 = 256 passes, 63 * 4 = 252 does not.
    return changed * 4 >= steps * steps;
}

void ScheduleUnattendedSteps(QWidget *mainWindow)
{
    const QString shot = qEnvironmentVariable("ORV3_SCREENSHOT");
    // An unset variable splits into one empty string, so the size checks further down also skip
    // the steps nobody asked for.
    const QStringList quit = qEnvironmentVariable("ORV3_QUIT_AFTER").split(QLatin1Char(','));
    const QList<QPair<int, int>> channels = ParseOpenVideoList(qEnvironmentVariable("ORV3_OPEN_VIDEO"));
    const QList<QPair<int, int>> watched = ParseOpenVideoList(qEnvironmentVariable("ORV3_WATCH_VIDEO"));
    qunsetenv("ORV3_SCREENSHOT");
    qunsetenv("ORV3_QUIT_AFTER");
    qunsetenv("ORV3_OPEN_VIDEO");
    qunsetenv("ORV3_WATCH_VIDEO");
    const QStringList rename = qEnvironmentVariable("ORV3_RENAME_GROUP").split(QLatin1Char(','));
    qunsetenv("ORV3_RENAME_GROUP");
    const QStringList renameAtQuit = qEnvironmentVariable("ORV3_RENAME_GROUP_AT_QUIT").split(QLatin1Char(','));
    qunsetenv("ORV3_RENAME_GROUP_AT_QUIT");
    const QString sessionEnd = qEnvironmentVariable("ORV3_SESSION_END_FILE");
    qunsetenv("ORV3_SESSION_END_FILE");
    // The file's name may hold a comma: the code is what follows the last one.
    const QString quitOnFile = qEnvironmentVariable("ORV3_QUIT_ON_FILE");
    qunsetenv("ORV3_QUIT_ON_FILE");
    const QString deviceEdits = qEnvironmentVariable("ORV3_DEVICE_EDITS");
    qunsetenv("ORV3_DEVICE_EDITS");
    if (auto *w = qobject_cast<CMainWidget *>(mainWindow); w && !deviceEdits.isEmpty())
        ScheduleDeviceEdits(w, deviceEdits);
    QPointer<QWidget> window(mainWindow);
    // Panes something else opens (a restored layout): only watched, from how they look now.
    const bool watchOnly = channels.isEmpty() && !watched.isEmpty();

    std::shared_ptr<DemoPanes> demo;
    if (!channels.isEmpty() || watchOnly) {
        demo = std::make_shared<DemoPanes>();
        // Channels beyond the number of live panes are dropped.
        demo->channels = (watchOnly ? watched : channels).mid(0, CAppContext::LivePaneCount);
        for (int i = 0; i < demo->channels.size(); ++i) {
            // When only watching, the baseline is taken now and the pane counts as opened;
            // otherwise the null image holds the place until OpenReady grabs the real one.
            demo->empty.append(watchOnly ? Grab(i) : QImage());
            demo->opened.append(watchOnly);
        }
        demo->clock.start();
    }
    if (!channels.isEmpty()) {
        auto *poll = new QTimer(qApp);
        poll->setInterval(PollMs);
        QObject::connect(poll, &QTimer::timeout, poll, [demo, poll] {
            if (demo->OpenReady())
                poll->deleteLater();
        });
        poll->start();
    }
    if (!shot.isEmpty()) {
        if (!demo) {
            QTimer::singleShot(SettleMs, qApp, [window, shot] { SaveScreenshot(window, shot); });
        } else {
            // Waits for the pictures, within a limit, and gives them a moment to settle.
            auto *watch = new QTimer(qApp);
            watch->setInterval(PollMs);
            QObject::connect(watch, &QTimer::timeout, watch, [demo, watch, window, shot] {
                const bool shown = demo->AllShowPictures();
                // At the limit the screenshot is taken all the same, with whatever the panes show.
                if (!shown && demo->clock.elapsed() < LoginLimitMs + PictureLimitMs)
                    return;
                OutputDebugText(QStringLiteral("unattended: %1 after %2 ms")
                                    .arg(shown ? "pictures shown" : "no pictures yet")
                                    .arg(demo->clock.elapsed()));
                watch->deleteLater();
                // Shown pictures get 500 ms to settle; after a timeout there is nothing more to
                // wait for.
                QTimer::singleShot(shown ? SettleMs / 3 : 0, qApp, [window, shot] { SaveScreenshot(window, shot); });
            });
            watch->start();
        }
    }
    if (quit.size() == 2) {
        const int ms = quit.at(0).toInt();
        const int code = quit.at(1).toInt();
        QTimer::singleShot(ms, qApp, [code] { QApplication::exit(code); });
    }
    const int quitComma = quitOnFile.lastIndexOf(QLatin1Char(','));
    // "/tmp/a,b,7" gives the file "/tmp/a,b" and code 7. No comma, or nothing before it, means no
    // step.
    if (quitComma > 0) {
        const QString file = quitOnFile.left(quitComma);
        const int code = quitOnFile.mid(quitComma + 1).toInt();
        WhenFileExists(file, [code] {
            OutputDebugText(QStringLiteral("unattended: ending with code %1 as asked").arg(code));
            QApplication::exit(code);
        });
    }
    // "5000,12,Yard" renames group 12 after 5 s. A comma in the name would make four parts, and
    // the step is skipped.
    if (rename.size() == 3) {
        const int group = rename.at(1).toInt();
        const QByteArray name = rename.at(2).toUtf8();
        QTimer::singleShot(rename.at(0).toInt(), qApp, [group, name] { RenameGroup(group, name); });
    }
    if (renameAtQuit.size() == 2) {
        const int group = renameAtQuit.at(0).toInt();
        const QByteArray name = renameAtQuit.at(1).toUtf8();
        // As the loop ends: after the window's close, before the end's own work.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [group, name] { RenameGroup(group, name); });
    }
    if (!sessionEnd.isEmpty()) {
        WhenFileExists(sessionEnd, [] {
            OutputDebugText(QStringLiteral("unattended: the session ends"));
            // What Qt's session management makes of the session manager's "die": the application's Quit event.
            QEvent quit(QEvent::Quit);
            // sendEvent delivers before it returns, so the event can live on the stack. The filter
            // that FollowSessionManager installs answers it by closing the window for the
            // session's end.
            QCoreApplication::sendEvent(qApp, &quit);
        });
    }
}
