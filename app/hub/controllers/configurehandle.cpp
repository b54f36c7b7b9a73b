/*
 * Turns each call into a zeroed record whose parameter words are filled by hand and passed to one
 * poster, without waiting for the result. Large buffers go as tokens, so they stay shared with the
 * module, while network and login blocks are copied into the record's texts. The answer comes back
 * later through OnResponse together with its request, and what was asked is read from the request,
 * what was found from the response. Word numbers differ between requests, so each method here has
 * to agree with the code that handles its request.
 */
#include "configurehandle.h"
#include "devicehandle.h"

#include "core/handletable.h"
#include "data/datamanager.h"
#include "hub/commandpost.h"
#include "hub/hubdevice.h"
#include "mainwindow/mainwidget.h"

#include "kovorecords.h"

#include <cstring>

namespace {
CConfigureHandle *s_instance = nullptr;
}

CConfigureHandle *CConfigureHandle::GetInstance()
{
    if (!s_instance)
        s_instance = new CConfigureHandle;
    return s_instance;
}

// Pointers handed out earlier are dead after this. The next GetInstance makes a new object without
// a poster, so requests then take the command path until SetPoster is called again.
void CConfigureHandle::ReleaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

// Words a caller does not set go out as 0, which Token also uses for "no buffer". The device id is
// cut to 32 bits.
MdlMessage CConfigureHandle::NewRequest(int code, long deviceId)
{
    MdlMessage record;
    std::memset(&record, 0, sizeof record);
    record.code = code;
    record.kind = MDL_KIND_REQUEST;
    record.param[MDL_PARAM_DEVICE] = qint32(deviceId);
    return record;
}

// Null gives 0. A pointer that already has a token gets the same one again, so passing one buffer
// as both inParam and buffer puts equal values in words 4 and 5.
qint32 CConfigureHandle::Token(const void *pointer)
{
    if (!pointer)
        return 0;
    // One token per buffer, however many requests name it.
    const quint32 known = CHandleTable::Instance().TokenOf(pointer);
    return qint32(known ? known : PointerToToken(pointer));
}

// The record is taken by value and handed on by reference or address, so that the sequence id
// written into it can be returned to the caller.
quint32 CConfigureHandle::Post(MdlMessage record)
{
    if (m_poster)
        m_poster(record);
    else
        CCommandPost::PostCommand(&record);
    return record.seqId;
}

void CConfigureHandle::RequestDeviceInfo(long deviceId)
{
    Post(NewRequest(264, deviceId));
}

// The signal follows the posting at once and does not wait for the answer. The division itself
// arrives later, through case 269 of OnResponse.
void CConfigureHandle::RequestDisplayMode(long deviceId)
{
    Post(NewRequest(269, deviceId));
    emit sig_deviceLogined(deviceId);
}

void CConfigureHandle::GetDecoderChannels(long decoderId, int channel, void *block)
{
    MdlMessage record = NewRequest(266, decoderId);
    record.param[7] = channel;
    record.param[4] = Token(block);
    Post(record);
}

void CConfigureHandle::SetDecoderChannel(long decoderId, int channel, void *block)
{
    MdlMessage record = NewRequest(267, decoderId);
    record.param[7] = channel;
    record.param[4] = Token(block);
    Post(record);
}

// The request is addressed to the decoder, and the camera travels in words 8 and 9 as plain
// numbers.
void CConfigureHandle::BindDecoderChannel(long cameraId, int cameraChannel, long decoderId, int decoderChannel)
{
    MdlMessage record = NewRequest(268, decoderId);
    record.param[8] = qint32(cameraId);
    record.param[9] = cameraChannel;
    record.param[7] = decoderChannel;
    Post(record);
}

void CConfigureHandle::SetDisplayMode(long decoderId, int mode, int channel)
{
    MdlMessage record = NewRequest(270, decoderId);
    record.param[0] = mode;
    record.param[1] = channel;
    Post(record);
}

// Word 1 is the channel, word 7 the command and word 0 the sub type. A null inParam leaves word 5
// at 0.
quint32 CConfigureHandle::GetDevConfig(long deviceId, int channel, int command, void *inParam, void *buffer, int subType)
{
    MdlMessage record = NewRequest(262, deviceId);
    record.param[1] = channel;
    record.param[7] = command;
    record.param[5] = Token(inParam);
    record.param[4] = Token(buffer);
    record.param[0] = subType;
    return Post(record);
}

quint32 CConfigureHandle::SetDevConfig(long deviceId, int channel, int command, void *buffer, int mode)
{
    MdlMessage record = NewRequest(263, deviceId);
    record.param[1] = channel;
    record.param[7] = command;
    record.param[4] = Token(buffer);
    record.param[0] = mode;
    return Post(record);
}

// OnResponse reads word 0 back from the request to choose the output's new picture, because it is
// the request that says what was switched.
void CConfigureHandle::SetAlarmOutput(long deviceId, int index, int kind, unsigned char on)
{
    MdlMessage record = NewRequest(272, deviceId);
    record.param[1] = index;
    record.param[7] = kind;
    record.param[0] = on;
    Post(record);
}

// The device id is 0, as the device is described by the login block and not by a stored record.
// Both blocks are copied, so the caller may release them on return. A loginInfo that is not null
// must have LOGIN_INFO_SIZE readable bytes; null leaves the second text zeroed.
void CConfigureHandle::ChangeDeviceNetwork(const VG_NET_CONFIGURE &config, const void *loginInfo)
{
    static_assert(sizeof(VG_NET_CONFIGURE) <= sizeof(MdlMessage::text1), "network block fits the first text");
    MdlMessage record = NewRequest(273, 0);
    std::memcpy(record.text1, &config, sizeof config);
    if (loginInfo)
        std::memcpy(record.text2, loginInfo, LOGIN_INFO_SIZE);
    Post(record);
}

void CConfigureHandle::SetNetworkOverLan(const VG_CONFIG_NET_COMMON &config, const void *loginInfo)
{
    static_assert(sizeof(VG_CONFIG_NET_COMMON) <= sizeof(MdlMessage::text1), "network block fits the first text");
    MdlMessage record = NewRequest(274, 0);
    std::memcpy(record.text1, &config, sizeof config);
    if (loginInfo)
        std::memcpy(record.text2, loginInfo, LOGIN_INFO_SIZE);
    Post(record);
}

// Logins belong to the device controller, which also clears the refusal it last told, so this
// login's outcome is reported again.
void CConfigureHandle::LoginDecoder(long deviceId)
{
    CDeviceHandle::GetInstance()->LoginDevice(deviceId);
}

int CConfigureHandle::OnResponse(const MdlMessage &request, const MdlMessage &response)
{
    const int device = response.param[MDL_PARAM_DEVICE];
    switch (response.code) {
    case 264:
        if (response.result == 0)
            emit sig_RefreshChannelName(request.param[MDL_PARAM_DEVICE]);
        break;
    // The module answers these two with 1 on success; nothing else, a failure's -1 least of all, is a success.
    case 266:
        emit updateDigiChTourCfg(response.result == 1);
        break;
    case 267:
        emit digiChTourSeted(response.result == 1);
        break;
    case 268:
    case 269:
        // Word 1 of the answer picks the screen division: 0 gives one picture, any other value
        // gives four. The store is updated before the signal, so a page that reads it on refresh
        // finds the new value.
        CDataManager::GetInstance()->SetDecoderDivision(device, response.param[1] ? 4 : 1);
        emit refreshDecodeScreenDiv(ulong(device));
        break;
    case 272: {
        if (response.result != 0)
            break;
        // The device may have been deleted while the request was under way, and then there is no
        // tree item to repaint.
        DeviceRef record(CDataManager::GetInstance()->GetDevice(device));
        if (!record)
            break;
        // The output's picture in the device tree: state 0 switched on, 1 switched off.
        CMainWidget::EmitSetChannelImage(record->GetTreeItem(), response.param[1], request.param[0] ? 0 : 1,
                                         record->DevType == 2 || record->DevType == 3, true);
        break;
    }
    default:
        break;
    }
    return 0;
}
