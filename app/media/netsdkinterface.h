#ifndef NETSDKINTERFACE_H
#define NETSDKINTERFACE_H

#include <kovointerface.h>

// One loaded device adapter: one method per export of the adapter interface. The exports are looked up once, when
// the object is built; a missing export makes only its own method fail: 0 for handles, false for bools, and -1 for
// the two calls whose success is 0 (QueryRecrodFile, SetConfigOverNet). Methods of exports that return nothing
// useful answer whether the export was there and (where it has one) its result. Immutable after construction, so
// every thread calls it without a lock.
class CNetSdkInterface
{
public:
    // Binds the module and initialises the adapter with its factory code (the result is not looked at).
    CNetSdkInterface(int fac, void *module);

    int GetFac() const { return m_fac; }
    void *GetModule() const { return m_module; }
    bool HasExport(const char *name) const;

    bool InitSDK(int fac);
    bool UnInitSDK();
    // Ends every login and session of the adapter, a login under way included (it fails at once rather than wait
    // for its device), and sets the adapter up again as it was after loading. From any thread.
    bool CutOffLogins();
    int LoginDevice(const char *address, int port, const char *user, const char *password, DevInfo *info, int mode);
    bool Logout(int login);
    int StartRealPlay(int login, int channel, int streamType, int reserved, RealDataCallback callback, void *user,
                      int *error);
    bool StopRealPlay(int stream, int login, int channel);
    int StartTalk(int login, TalkFormat *format, TalkDataCallback callback, void *user);
    bool StopTalk(int talk, int param);
    bool SendTalkData(int talk, unsigned char *data, int length);
    bool GetDevConfig(int login, int command, int channel, void *input, void *output, int waitMs, int subType,
                      bool raw);
    bool SetDevConfig(int login, int command, int channel, void *buffer, int mode, bool raw);
    bool MakeKeyFrame(int login, int channel, int streamType);
    bool SendPtzCtrl(int login, int channel, int ptzCode, PtzParam *param, void *out, int flag, bool flag2);
    int QueryRecrodFile(RecordQuery *query, RecordQueryCallback callback, void *user);
    int PlaybackByRecordFile(int login, int channel, RecordRow *row, PlayPosCallback posCallback,
                             PlayDataCallback dataCallback, void *user);
    int DownLoadByRecordFile(int login, int channel, RecordRow *row, const char *localPath,
                             PlayPosCallback posCallback, void *user);
    int PlaybackByTime(int login, int channel, int start, int end, PlayPosCallback posCallback,
                       PlayDataCallback dataCallback, void *user, int kind);
    bool PlaybackControl(int play, int command, int value, int param1, int param2);
    bool PausePlayback(int play, int param1, int param2, bool pause);
    bool StopPlayback(int play, int param1, int param2);
    bool StopDownLoad(int download, int param1, int param2);
    bool SeekPlayBack(int play, int seconds, int offset, int param1, int param2);
    bool SearchDevice(SearchRow *rows, int *count, int waitMs);
    bool SetMessageCallback(int kind, void *callback, void *user);
    bool SynDeviceTime(int login);
    bool IoControl(int login, int ioType, void *data, int size);
    bool InitP2PServerAddress(const char *address, int port, const char *user, const char *password, int kind);
    bool AudioEnableSend(int stream, bool on);
    int SetConfigOverNet(int kind, int channel, VG_CONFIG_NET_COMMON *block, int size, int waitMs);

private:
    template <typename Fn>
    Fn Proc(int index) const { return reinterpret_cast<Fn>(m_procs[index]); }

    void *m_module;
    int m_fac;
    void *m_procs[KOVO_EXPORT_COUNT] = {};
};

#endif
