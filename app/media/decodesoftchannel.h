#ifndef DECODESOFTCHANNEL_H
#define DECODESOFTCHANNEL_H

#include "decodechannel.h"

class CPlaySdkInterface;

// A decode channel on the play library of its play-library factory code: every decoding operation is one call of
// that library on the channel's port; without the library it answers false, 0 or 0.0 and calls nothing.
class CDecodeSoftChannel : public CDecodeChannel
{
public:
    explicit CDecodeSoftChannel(int port) : CDecodeChannel(port) {}

    bool OpenStream(int, int adapterFac, bool live) override;
    bool CloseStream(int) override;
    bool OpenFile(int, int ignored, const char *path) override;
    bool CloseFile(int) override;
    bool StartPlay(void *windowHandle) override;
    bool StopPlay(int, int ignored) override;
    bool InputData(int, const char *data, int length, int dataType) override;
    bool PlaySound(int) override;
    bool StopSound(int) override;
    bool CapturePicture(int, const char *path, int format) override;
    bool SetColor(int, int brightness, int contrast, int saturation, int hue) override;
    bool GetColor(int, int *brightness, int *contrast, int *saturation, int *hue) override;
    bool PlayFast(int) override;
    bool PlaySlow(int) override;
    bool Pause(int, bool pause) override;
    bool SetPlayPos(int, float position) override;
    float GetPlayPos(int) override;
    bool StepForward(int) override;
    bool StepBack(int) override;
    int GetBufferValue(int, int kind) override;
    int GetSourceBufferRemain(int) override;
    bool ResetSourceBuffer(int) override;
    bool ResetBuffer(int) override;
    bool RefreshPlay(int) override;
    bool QueryInfo(int, int type, char *buffer, int size, int *returned) override;
    bool StartRecord(int, const char *path, int format) override;
    bool StopRecord(int) override;
    bool SetVolume(int, int volume) override;
    int GetVolume(int) override;
    bool SetParam(int, int id, void *value) override;
    bool SetFileEndCallback(int, PlayApiFileEndCallback callback, void *user) override;
    bool SetDecodePasswordCallback(int, PlayApiDecodeErrorCallback callback, void *user) override;

    // The factory code of a recording's file name: the name's part before its first "_", read as a decimal number
    // (0 when it is not one).
    static int FacFromFileName(const char *path);

private:
    CPlaySdkInterface *Sdk() const;
    void SetPlayFacFrom(int adapterFac);
    // Play libraries that draw into the window themselves.
    bool DrawsItself() const { return m_playFac == 4 || m_playFac == 9; }
};

#endif
