#ifndef CONFIGUREHANDLE_H
#define CONFIGUREHANDLE_H

#include "hub/mdlmessage.h"

#include <QObject>

#include <functional>

struct VG_NET_CONFIGURE;
struct VG_CONFIG_NET_COMMON;

// The user interface's side of the configuration module: each operation posts one request (262-274) and
// returns at once; OnResponse, called on the result loop, turns the answers into signals for the pages that
// asked, and a switched alarm output into its new picture in the device tree (through the main window's
// relay). Caller buffers (262, 263, 266, 267) travel as handle-table tokens and must outlive the answer.
class CConfigureHandle : public QObject
{
    Q_OBJECT
public:
    // A poster may write the sequence id it files the request under into the record.
    typedef std::function<void(MdlMessage &record)> Poster;
    enum { LOGIN_INFO_SIZE = 164, IP_CHANNEL_BLOCK_SIZE = 219908 };

    static CConfigureHandle *GetInstance();
    static void ReleaseInstance();
    // Where requests go: the command path unless a test sets its own.
    void SetPoster(Poster poster) { m_poster = std::move(poster); }

    void RequestDeviceInfo(long deviceId);
    void RequestDisplayMode(long deviceId);
    void GetDecoderChannels(long decoderId, int channel, void *block);
    void SetDecoderChannel(long decoderId, int channel, void *block);
    void BindDecoderChannel(long cameraId, int cameraChannel, long decoderId, int decoderChannel);
    void SetDisplayMode(long decoderId, int mode, int channel);
    // Both return the request's sequence id (0 when the poster gave none).
    quint32 GetDevConfig(long deviceId, int channel, int command, void *inParam, void *buffer, int subType);
    quint32 SetDevConfig(long deviceId, int channel, int command, void *buffer, int mode);
    void SetAlarmOutput(long deviceId, int index, int kind, unsigned char on);
    // loginInfo: the 164-byte login block of the device.
    void ChangeDeviceNetwork(const VG_NET_CONFIGURE &config, const void *loginInfo);
    void SetNetworkOverLan(const VG_CONFIG_NET_COMMON &config, const void *loginInfo);
    void LoginDecoder(long deviceId);

    int OnResponse(const MdlMessage &request, const MdlMessage &response);

signals:
    void sig_deviceLogined(long deviceId);
    void updateCfgInfo();
    void updateDigiChTourCfg(bool ok);
    void digiChTourSeted(bool ok);
    void linkWallResponse(bool ok);
    void refreshDecodeScreenDiv(ulong deviceId);
    void sig_RefreshChannelName(long deviceId);

private:
    CConfigureHandle() = default;
    static MdlMessage NewRequest(int code, long deviceId);
    static qint32 Token(const void *pointer);
    quint32 Post(MdlMessage record);

    Poster m_poster;
};

#endif
