#include "unattended.h"

#include "debugout.h"

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

void ScheduleUnattendedSteps(QWidget *mainWindow)
{
    const QString shot = qEnvironmentVariable("ORV3_SCREENSHOT");
    const QStringList quit = qEnvironmentVariable("ORV3_QUIT_AFTER").split(QLatin1Char(','));
    qunsetenv("ORV3_SCREENSHOT");
    qunsetenv("ORV3_QUIT_AFTER");
    QPointer<QWidget> window(mainWindow);
    if (!shot.isEmpty()) {
        QTimer::singleShot(1500, qApp, [window, shot] {
            if (window) {
                const bool saved = window->grab().save(shot, "PNG");
                OutputDebugText(QStringLiteral("screenshot %1: %2").arg(saved ? "saved" : "failed", shot));
            }
            QApplication::exit(0);
        });
    }
    if (quit.size() == 2) {
        const int ms = quit.at(0).toInt();
        const int code = quit.at(1).toInt();
        QTimer::singleShot(ms, qApp, [code] { QApplication::exit(code); });
    }
}
