#ifndef CONFIGURE_H
#define CONFIGURE_H

// The Configure stand-in: the device configuration page a host embeds. It
// reads and writes configuration commands only through the host's
// callbacks. Every call is journalled (Configure_Journal).

#if defined(__GNUC__)
#define CONFIGURE_API __attribute__((visibility("default")))
#else
#define CONFIGURE_API
#endif

class QWidget;

extern "C" {
// (command, channel, input parameter, buffer, user, sub-type)
typedef int (*ConfigureGetCallback)(int, int, int, void *, void *, int);
// (command, channel, buffer, user, mode)
typedef int (*ConfigureSetCallback)(int, int, void *, void *, int);

CONFIGURE_API bool Configure_Language(const char *languageFile);
CONFIGURE_API bool Configure_Init(QWidget *parent);
CONFIGURE_API bool Configure_SetCallbackFunc(ConfigureGetCallback get, ConfigureSetCallback set, void *user);
// Reads commands 0 (device information) and 41 (network) and shows them.
CONFIGURE_API bool Configure_Refresh();
CONFIGURE_API bool Configure_MoveWindow(int x, int y, int width, int height, bool show);
CONFIGURE_API bool Configure_UnInit();

// For tests: one read or write through the host's callbacks (-1 without
// them); Apply's write of command 41; the journal, one call a line.
CONFIGURE_API int Configure_Read(int command, int channel, int input, void *buffer, int subType);
CONFIGURE_API int Configure_Write(int command, int channel, void *buffer, int mode);
CONFIGURE_API int Configure_Apply();
CONFIGURE_API int Configure_Journal(char *out, int size);
CONFIGURE_API void Configure_ClearJournal();
}

#endif
