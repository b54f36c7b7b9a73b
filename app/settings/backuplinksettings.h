#ifndef BACKUPLINKSETTINGS_H
#define BACKUPLINKSETTINGS_H

#include <QString>

// How the backup client reaches and waits for the backup program: read from
// the [Backup] section of the global Config.ini (Port, QuitLimit in seconds),
// never written. Missing or unusable values keep the defaults.
//
// The environment variable ORV3_BACKUP_PORT, when set to a port, overrides
// the file; set to 0 it asks for a free loopback port at every start, so that
// a copy run by tests never meets the backup program of a copy a person runs
// on the same machine.
struct BackupLinkSettings
{
    int port = 9800;             // 0: a free port, taken when the program is started
    int quitLimitSec = 45;       // the program is killed this long after the quit command
    int startTimeoutMs = 30000;  // the program must have started within this
    int connectTimeoutMs = 5000; // a command's connection must be open within this
};

BackupLinkSettings LoadBackupLinkSettings(const QString &configFile);

#endif
