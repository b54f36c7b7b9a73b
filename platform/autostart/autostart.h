#ifndef AUTOSTART_H
#define AUTOSTART_H

#include <QString>

// The "ORVClient" start-with-the-session entry: a desktop file
// $XDG_CONFIG_HOME/autostart/ORVClient.desktop (~/.config when the variable
// is unset or not absolute) whose Exec line runs the program by its full path.
namespace platform {

QString AutostartEntryPath();
// Writes the entry for programPath; false when it could not be written.
bool SetAutostart(const QString &programPath);
// Removes the entry; true when none is left.
bool RemoveAutostart();
bool AutostartExists();
// The program path as one quoted argument of an Exec line.
QString QuoteExecArgument(const QString &path);

} // namespace platform

#endif
