/*
 * Creates, removes and looks up the session's autostart entry. Each operation asks
 * AutostartEntryPath afresh, so all follow the current environment, and SetAutostart passes the
 * program path through QuoteExecArgument before placing it in the text.
 */
#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace platform {

QString AutostartEntryPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/ORVClient.desktop");
}

QString QuoteExecArgument(const QString &path)
{
    // Inside quotes the Exec syntax reserves " ` $ and \; the file's own
    // string escaping then doubles every backslash, and % starts a field code.
    QString quoted;
    // Two levels of escaping are written in one pass: "$" becomes two backslashes and "$", a
    // single backslash becomes four. A line break would end the Exec line early, so it turns into
    // a space.
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            quoted += QLatin1Char(' ');
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool SetAutostart(const QString &programPath)
{
    const QString path = AutostartEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // The text goes to a temporary file that replaces the entry only on commit, so a failed write
    // leaves the earlier entry intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=ORVClient\nExec=%1\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(QuoteExecArgument(programPath));
    file.write(text.toUtf8());
    // Also reports an error from the write above, whose own result is therefore not needed.
    return file.commit();
}

bool RemoveAutostart()
{
    const QString path = AutostartEntryPath();
    return !QFile::exists(path) || QFile::remove(path);
}

bool AutostartExists()
{
    return QFile::exists(AutostartEntryPath());
}

} // namespace platform
