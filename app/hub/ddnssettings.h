#ifndef DDNSSETTINGS_H
#define DDNSSETTINGS_H

#include <QMutex>
#include <QString>

// The process-wide DDNS server settings, read once from ../User/Config.ini at
// start-up. Built before main and zero-filled.
struct DdnsSettings
{
    DdnsSettings();

    qint32 port;
    char server[256];        // as configured: an IP address or a host name
    char serverAddress[256]; // resolved address of a host name; empty until resolved
    char loginName[64];
    char password[64];
    bool hostNameFlag;       // server is not a numeric address
};

extern QMutex g_ddnsMutex;
extern const char *const g_ddnsErrorTexts[10];

DdnsSettings *DdnsGetSettings();
// Reads DDNS/ServerIP, LoginName, LoginPwd and ServerPort from the Config.ini
// in ../User beside the program folder. Returns true.
bool DdnsLoadSettings(DdnsSettings *settings);
bool DdnsLoadSettingsFrom(DdnsSettings *settings, const QString &configPath);
// The text for a DDNS error index; any other index gives "Tip.DDNS UnKnown Error".
QString DdnsErrorText(int index);

#endif
