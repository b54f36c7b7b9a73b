/*
 * Builds the settings in layers: the struct's defaults, then each file value in range, then the
 * environment's port, applied last on both ways out so that it wins.
 */
#include "backuplinksettings.h"
#include "core/inisettings.h"

#include <QFileInfo>
#include <QSettings>

namespace {

void ApplyEnvironment(BackupLinkSettings *s)
{
    if (!qEnvironmentVariableIsSet("ORV3_BACKUP_PORT"))
        return;
    bool ok = false;
    const int port = qEnvironmentVariable("ORV3_BACKUP_PORT").trimmed().toInt(&ok);
    if (ok && port >= 0 && port <= 65535)
        s->port = port;
}

} // namespace

BackupLinkSettings LoadBackupLinkSettings(const QString &configFile)
{
    BackupLinkSettings s;
    if (configFile.isEmpty() || !QFileInfo(configFile).isFile()) {
        ApplyEnvironment(&s);
        return s;
    }
    CIniSettings config(configFile);
    bool ok = false;
    const int port = config.value(QStringLiteral("Backup/Port")).toInt(&ok);
    // A missing or unreadable key leaves ok false, and 0 is refused too: only the environment can
    // ask for a free port.
    if (ok && port > 0 && port <= 65535)
        s.port = port;
    const int limit = config.value(QStringLiteral("Backup/QuitLimit")).toInt(&ok);
    if (ok && limit > 0 && limit <= 24 * 3600)
        s.quitLimitSec = limit;
    ApplyEnvironment(&s);
    return s;
}
