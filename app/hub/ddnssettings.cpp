/*
 * Holds the process's one set of DDNS settings, fills it from an ini file and turns error indexes
 * into text. DdnsLoadSettings picks the path and DdnsLoadSettingsFrom does the reading, into
 * whichever object the caller passes. DdnsQueryDeviceAddress later uses the server, port and host
 * name flag to reach the server.
 */
#include "ddnssettings.h"
#include "core/inisettings.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSettings>
#include <cstring>

// The process-wide objects of start-up, in the order they must be built
// before main (and destroyed after it, in reverse).
static DdnsSettings g_ddnsSettings;
QMutex g_ddnsMutex;
// The position is the error index: the 3 set by DdnsQueryDeviceAddress on a refused connection
// selects the "Cannot Connect" text, so order matters.
const char *const g_ddnsErrorTexts[10] = {
    "DDNS Interal Error",
    "DDNSNo Error",
    "DDNS Invalid Ip or Port",
    "DDNS Cannot Connect to The DDNS Server",
    "DDNS Send Login Request Failed",
    "DDNS User Name or Password Is Not Correct",
    "DDNS Login to The DDNS Server Timeout",
    "DDNS Send Query By ID Request Failed",
    "DDNS The Device of This ID Is Not Existed",
    "DDNS Query By ID Timeout",
};

DdnsSettings::DdnsSettings()
{
    port = 0;
    std::memset(server, 0, sizeof(server));
    std::memset(serverAddress, 0, sizeof(serverAddress));
    std::memset(loginName, 0, sizeof(loginName));
    std::memset(password, 0, sizeof(password));
    hostNameFlag = false;
}

DdnsSettings *DdnsGetSettings()
{
    // The lock ends on return and does not cover the caller's use of the fields.
    QMutexLocker lock(&g_ddnsMutex);
    return &g_ddnsSettings;
}

static void copyText(char *field, size_t size, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::memset(field, 0, size);
    // At most size - 1 bytes are copied, so the zero fill leaves a terminator; size must be at
    // least 1.
    std::memcpy(field, bytes.constData(), qMin(size - 1, size_t(bytes.size())));
}

bool DdnsLoadSettingsFrom(DdnsSettings *settings, const QString &configPath)
{
    if (!settings)
        return false;
    CIniSettings ini(configPath);
    const QString server = ini.value(QStringLiteral("DDNS/ServerIP")).toString();
    copyText(settings->server, sizeof(settings->server), server);
    copyText(settings->loginName, sizeof(settings->loginName), ini.value(QStringLiteral("DDNS/LoginName")).toString());
    copyText(settings->password, sizeof(settings->password), ini.value(QStringLiteral("DDNS/LoginPwd")).toString());
    settings->port = ini.value(QStringLiteral("DDNS/ServerPort")).toInt();
    // Text that does not parse as an IP address, a missing entry included, counts as a host name
    // to resolve.
    settings->hostNameFlag = QHostAddress(server).isNull();
    return true;
}

bool DdnsLoadSettings(DdnsSettings *settings)
{
    return DdnsLoadSettingsFrom(settings, QCoreApplication::applicationDirPath() + QStringLiteral("/../User/Config.ini"));
}

QString DdnsErrorText(int index)
{
    if (index < 0 || index >= 10)
        return QStringLiteral("Tip.DDNS UnKnown Error");
    return QString::fromLatin1(g_ddnsErrorTexts[index]);
}
