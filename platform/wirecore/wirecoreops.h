// The operations behind Wirecore's ordinal table (internal; callers bind through Wirecore_OrdinalTable).
#ifndef WIRECOREOPS_H
#define WIRECOREOPS_H

#include "wirecorestate.h"

namespace wirecore {

// Counts a device reports, bounded to what Wirecore's records hold before any
// arithmetic (a misbehaving device may send anything).
enum { kMaxDeviceCount = 256 };
// Brings a count into the range 0 to 256: -3 gives 0, 40 stays 40 and 1000 gives 256.
inline int ClampCount(int count)
{
    return count < 0 ? 0 : (count > kMaxDeviceCount ? kMaxDeviceCount : count);
}
// Own plus IP channels of a device.
inline int TotalChannels(const devsim::DeviceInfo &d)
{
    // Each part is clamped before the addition, so the sum cannot overflow and stays between 0 and
    // 512; 300 own channels and 4 IP channels give 260.
    return ClampCount(d.channels) + ClampCount(d.ipChannels);
}

void FillDeviceInfo(const devsim::DeviceInfo &d, WirecoreDeviceInfo *info);

int Start(WirecoreDisconnectCallback cb, void *user);
void End();
int LastErrorOp();
int ConnectTime(int waitMs, int attempts);
int LoginDevice(const char *address, unsigned short port, const char *user, const char *password,
                WirecoreDeviceInfo *info, int flags, int *error, int waitMs, int tunnel);
int Logout(int login);
int SetMessageCallback(WirecoreMessageCallback cb, void *user);
int OpenAlarm(int login);
int CloseAlarm(int login);
int GetConfig(int login, int command, int channel, void *buffer, int size, int *length, int waitMs);
int SetConfig(int login, int command, int channel, const void *buffer, int size, int waitMs);
int SetConfigLan(int command, int channel, const void *block, int size, int waitMs);
int GetList(int login, const void *input, void *buffer, int size, int waitMs);
int StartLive(int login, const WirecoreLiveRequest *request, int waitMs);
int StopLive(int stream);
int SetDataCallback(int stream, WirecoreDataCallback cb, void *user);
int RemoveDataCallback(int stream, WirecoreDataCallback cb, void *user);
// size is in bytes and must hold at least one WirecoreFileRecord. count may be null; otherwise it
// is set to 0 before anything can fail, so a failed search leaves 0 there. A waitMs of 0 or less
// selects the default wait.
int FindFiles(int login, const WirecoreFileQuery *query, void *buffer, int size, int *count, int waitMs);
// Gives a positive handle, or 0 with the thread's last error set. The handle must be ended with
// StopPlayback; StopDownload refuses it.
int StartPlayback(int login, const WirecoreFileQuery *request, WirecorePlayDataCallback dataCb, void *dataUser,
                  WirecorePosCallback posCb, void *posUser);
int StopPlayback(int playback);
// Accepts playbacks only: a download's handle gives WIRECORE_ERR_HANDLE, as an unknown one does.
int PlaybackControl(int playback, int code, int value);
// Opens localPath for writing before the device is asked for the file, so an existing file of that
// name is emptied even if the device then refuses.
int StartDownload(int login, const WirecoreFileRecord *file, const char *localPath, WirecorePosCallback posCb,
                  void *user);
int StopDownload(int download);
int Ptz(int login, int channel, int command, int v1, int v2, int v3, unsigned char stop);
int DeviceControl(int login, int value, int waitMs);
int LanSearch(void *buffer, int size, int *length, int waitMs);
int StartTalk(int login, WirecoreTalkCallback cb, void *user);
int SendTalk(int talk, const char *data, int length);
int StopTalk(int talk);
int KeyFrame(int login, int channel, int stream);
int GetBlock(int login, int kind, void *buffer, int waitMs);
int LookupStatus(const char *name);
int LookupRelease(const char *name);
int LiveSound(int stream, int on);

} // namespace wirecore

#endif // WIRECOREOPS_H
