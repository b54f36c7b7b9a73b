#ifndef ALARMLINKTEXT_H
#define ALARMLINKTEXT_H

#include <QString>

// Texts and prompts the alarm-linkage list, its dialog and the editor share.
namespace AlarmLinkText {

// The device's name, its address when the name is empty; empty and
// *exists false when the data store holds no such device.
QString DeviceName(int deviceId, bool *exists = nullptr);

// A message box with the translated text key, the translated title
// "System.Prompt" and OK only.
void Prompt(const QString &textKey);

// Asks with OK and Cancel; true for OK.
bool Ask(const QString &textKey);

} // namespace AlarmLinkText

#endif
