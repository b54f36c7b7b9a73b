/*
 * Declares a thin wrapper that turns one macro list of export names into an enum of slots, a table
 * of addresses and, in the source file, a table of name strings. The constructor fills the address
 * table from a loaded module, and each forwarding method then reaches its export through its slot.
 * Because the tables grow from one list, a new export needs an entry there plus a method declared
 * here and defined in the source file.
 */
#ifndef PLAYSDKINTERFACE_H
#define PLAYSDKINTERFACE_H

#include <playapi.h>

// The PlayApi_ exports of one play library, bound once when the object is built. A missing export makes only its
// own method fail (false, 0 or 0.0). Immutable after construction: every media thread calls it without a lock.
#define ORV3_PLAYAPI_EXPORTS(X)                                                                                    \
    X(InitDDraw) X(SetStreamOpenMode) X(OpenStream) X(OpenStreamEx) X(CloseStream) X(OpenFile) X(OpenFileEx)        \
    X(CloseFile) X(StartPlay) X(StopPlay) X(InputData) X(PlaySound) X(StopSoundShare) X(StopSound) X(SetVolume)     \
    X(GetVolume) X(SetColor) X(GetColor) X(CatchPic) X(StartDataRecord) X(StopDataRecord) X(PlayFast) X(PlaySlow)   \
    X(PlayPause) X(PlayOneByOneForhead) X(PlayOneByOneBack) X(SetPlayPos) X(GetPlayPos) X(GetBufferValue)          \
    X(GetSourceBufferRemain) X(ResetSourceBuffer) X(ResetBuffer) X(RefreshPlay) X(QueryInfo) X(SetParam)            \
    X(SetFileEndCallBack) X(SetFileRefCallBack) X(SetDisplayCallBack) X(SetDisplayBuf)                             \
    X(SetNeedDecodePasswordCallbackFun) X(OpenAudioRecord) X(CloseAudioRecord)

class CPlaySdkInterface
{
public:
    // Neither value is checked here, and fac does not influence which exports are bound; it is
    // only kept for GetFac.
    CPlaySdkInterface(int fac, void *module);

    int GetFac() const { return m_fac; }
    void *GetModule() const { return m_module; }
    // Useful where a failed call is ambiguous: it reports whether the export was found at
    // construction, without calling it.
    bool HasExport(const char *name) const;

    bool InitDDraw(void *window);
    bool SetStreamOpenMode(int port, int mode);
    bool OpenStream(int port, const char *header, int headerSize, int bufferSize);
    bool OpenStreamEx(int port, int bufferSize, int streamMode, PlayApiDecodeCallback callback, int flag, void *user);
    bool CloseStream(int port);
    bool OpenFile(int port, const char *path);
    bool OpenFileEx(int port, const char *path, PlayApiEmptyCallback empty, PlayApiDecodeCallback callback,
                    void *user);
    bool CloseFile(int port);
    bool StartPlay(int port, void *window);
    bool StopPlay(int port);
    bool InputData(int port, const char *data, int length, int dataType);
    bool PlaySound(int port);
    bool StopSoundShare(int port);
    bool StopSound();
    bool SetVolume(int port, int volume);
    int GetVolume(int port);
    bool SetColor(int port, int region, int brightness, int contrast, int saturation, int hue);
    bool GetColor(int port, int region, int *brightness, int *contrast, int *saturation, int *hue);
    bool CatchPic(int port, const char *path, int format);
    bool StartDataRecord(int port, const char *path, int format);
    bool StopDataRecord(int port);
    bool PlayFast(int port);
    bool PlaySlow(int port);
    bool PlayPause(int port, bool pause);
    bool PlayOneByOneForhead(int port);
    bool PlayOneByOneBack(int port);
    bool SetPlayPos(int port, float position);
    float GetPlayPos(int port);
    int GetBufferValue(int port, int kind);
    int GetSourceBufferRemain(int port);
    bool ResetSourceBuffer(int port);
    bool ResetBuffer(int port, int kind);
    bool RefreshPlay(int port);
    bool QueryInfo(int port, int type, char *buffer, int size, int *returned);
    bool SetParam(int port, int id, void *value);
    bool SetFileEndCallBack(int port, PlayApiFileEndCallback callback, void *user);
    bool SetFileRefCallBack(int port, PlayApiFileRefCallback callback, void *user);
    bool SetDisplayCallBack(int port, PlayApiDisplayCallback callback, void *user);
    bool SetDisplayBuf(int port, int count);
    bool SetNeedDecodePasswordCallbackFun(int port, PlayApiDecodeErrorCallback callback, void *user);
    bool OpenAudioRecord(PlayApiAudioCaptureCallback callback, int bitsPerSample, int sampleRate, int blockSize,
                         int reserved, void *user);
    bool CloseAudioRecord();

private:
#define ORV3_PLAYAPI_SLOT(name) P_##name,
    // Numbers the entries from 0 in list order, so P_InitDDraw is 0 and P_Count, coming last,
    // equals the number of exports. Reordering the list is harmless, as names and slots move
    // together.
    enum Slot { ORV3_PLAYAPI_EXPORTS(ORV3_PLAYAPI_SLOT) P_Count };
#undef ORV3_PLAYAPI_SLOT

    // Held but not owned: the class has no destructor that unloads it, and copies of the object
    // share the same module.
    void *m_module;
    int m_fac;
    // Sized by P_Count, so the enum has to be declared first. The addresses are stored untyped
    // because the signatures differ; each call restores the type from playapi.h, which therefore
    // has to match the loaded library.
    void *m_procs[P_Count] = {};
};

#endif
