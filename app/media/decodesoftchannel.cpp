/*
 * Carries out each decoding operation on the play library selected by the channel's factory code.
 * Opening a stream or a file sets that code, and every operation looks the library up through it
 * again. Decoded pictures come back through DecodedFrameCallback with the channel as user value,
 * and the base class passes them to the display targets. StartPlay, StopPlay and Pause act on the
 * library first and then on those targets, so the panes follow what the library does.
 */
#include "decodesoftchannel.h"

#include "mediasdk.h"
#include "newplayer.h"
#include "playsdkinterface.h"
#include "sdkmanager.h"
#include "debugout.h"

#include <QByteArray>
#include <QDebug>

namespace {
constexpr int kStreamBufferSize = 7680000;
constexpr int kMaxPathBytes = 255;
}

// The code is 0 until the first open. The result can be null, so each caller tests it before use.
CPlaySdkInterface *CDecodeSoftChannel::Sdk() const
{
    return MediaSdkManager()->GetPlaySdk(m_playFac.load());
}

void CDecodeSoftChannel::SetPlayFacFrom(int adapterFac)
{
    const int decodeFac = MediaSdkManager()->GetDecodeFac(adapterFac);
    // -1 means no decoding code is set for the adapter, and its own code is used: adapter code 5
    // gives 5 when the lookup answers -1, but 3 when it answers 3.
    m_playFac = decodeFac == -1 ? adapterFac : decodeFac;
}

// For "rec\11_cam_2.mp4" the part after the last separator is "11_cam_2.mp4", and cutting at the
// first underscore leaves "11", so the answer is 11. "clip.mp4" has no underscore and is no
// number, so it gives 0, as a null path does.
int CDecodeSoftChannel::FacFromFileName(const char *path)
{
    if (!path)
        return 0;
    QByteArray name(path);
    // Both kinds of slash are accepted. Without either the index is -1, and the name then starts
    // at 0, the whole string.
    const int slash = qMax(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    name = name.mid(slash + 1);
    const int underscore = name.indexOf('_');
    if (underscore >= 0)
        name.truncate(underscore);
    bool ok = false;
    const int fac = name.toInt(&ok, 10);
    return ok ? fac : 0;
}

bool CDecodeSoftChannel::OpenStream(int, int adapterFac, bool live)
{
    SetPlayFacFrom(adapterFac);
    CPlaySdkInterface *sdk = Sdk();
    if (!sdk)
        return false;
    if (m_open)
        return true;
    // The library keeps this channel as the callback's user value, so the channel must outlive the
    // open stream.
    const bool ok = sdk->OpenStreamEx(m_port, kStreamBufferSize, live ? 0 : 1, DecodedFrameCallback, 1, this);
    if (ok) {
        // The file flag is cleared before the open flag is set: IsFileOpen reads them in the
        // opposite order, and a flag left from an earlier file would otherwise make the new stream
        // look like a file for a moment.
        m_file = false;
        m_open = true;
    }
    return ok;
}

// Closing a channel that is not open succeeds without calling the library. When the library
// refuses, the channel still counts as open, so the close can be tried again.
bool CDecodeSoftChannel::CloseStream(int)
{
    CPlaySdkInterface *sdk = Sdk();
    if (!sdk)
        return false;
    if (!m_open)
        return true;
    const bool ok = sdk->CloseStream(m_port);
    if (ok)
        m_open = false;
    return ok;
}

// The library is chosen by the recording's file name, not by an adapter code. A null path is
// treated as an empty one.
bool CDecodeSoftChannel::OpenFile(int, int, const char *path)
{
    SetPlayFacFrom(FacFromFileName(path));
    CPlaySdkInterface *sdk = Sdk();
    if (!sdk)
        return false;
    // A copy of at most 255 bytes; a longer path is refused rather than opened cut short.
    const QByteArray copy(path ? path : "");
    if (copy.size() > kMaxPathBytes) {
        m_open = false;
        return false;
    }
    const int fac = m_playFac;
    // For codes 3 and 11 no frame callback is given, so pictures of their files do not come
    // through DeliverFrame.
    PlayApiDecodeCallback frames = (fac == 3 || fac == 11) ? nullptr : DecodedFrameCallback;
    const bool ok = sdk->OpenFileEx(m_port, copy.constData(), EmptyPlayCallback, frames, this);
    m_file = ok;
    m_open = ok;
    return ok;
}

bool CDecodeSoftChannel::CloseFile(int)
{
    CPlaySdkInterface *sdk = Sdk();
    if (!sdk)
        return false;
    const bool ok = sdk->CloseFile(m_port);
    // Unlike CloseStream, the channel counts as closed even when the library reports a failure.
    m_open = false;
    return ok;
}

bool CDecodeSoftChannel::StartPlay(void *windowHandle)
{
    CPlaySdkInterface *sdk = Sdk();
    if (!sdk)
        return false;
    // Only a library that draws by itself gets the window; the others get null, and their pictures
    // reach the panes through the display targets. If the library refuses, no target is told to
    // play.
    if (!sdk->StartPlay(m_port, DrawsItself() ? windowHandle : nullptr))
        return false;
    // The display windows' play requests go out under the target mutex, as every other display change does.
    ForEachTarget([](NewPlayer *player, DisplayTarget *target) { player->PlayWindow(target); });
    return true;
}

bool CDecodeSoftChannel::StopPlay(int, int)
{
    CPlaySdkInterface *sdk = Sdk();
    if (!sdk)
        return false;
    const bool ok = sdk->StopPlay(m_port);
    // The targets are removed even when the library could not stop. Panes must therefore be added
    // again with AddDisplay before a later StartPlay can show anything in them. This takes the
    // target mutex, so StopPlay must not be called from inside ForEachTarget.
    RemoveAllDisplays();
    return ok;
}

bool CDecodeSoftChannel::InputData(int, const char *data, int length, int dataType)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->InputData(m_port, data, length, dataType);
}

bool CDecodeSoftChannel::PlaySound(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->PlaySound(m_port);
}

// This silences the channel's own port through StopSoundShare, whereas StopSoundAll uses the
// library's StopSound, which takes no port.
bool CDecodeSoftChannel::StopSound(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->StopSoundShare(m_port);
}

bool CDecodeSoftChannel::CapturePicture(int, const char *path, int format)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->CatchPic(m_port, path, format);
}

bool CDecodeSoftChannel::SetColor(int, int brightness, int contrast, int saturation, int hue)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->SetColor(m_port, 0, brightness, contrast, saturation, hue);
}

bool CDecodeSoftChannel::GetColor(int, int *brightness, int *contrast, int *saturation, int *hue)
{
    CPlaySdkInterface *sdk = Sdk();
    if (!sdk)
        return false;
    // The library fills locals, so a caller may pass null for values it does not want. The outputs
    // are written even when the library reports failure, but stay untouched when there is no
    // library.
    int b = 0, c = 0, s = 0, h = 0;
    const bool ok = sdk->GetColor(m_port, 0, &b, &c, &s, &h);
    if (brightness)
        *brightness = b;
    if (contrast)
        *contrast = c;
    if (saturation)
        *saturation = s;
    if (hue)
        *hue = h;
    return ok;
}

bool CDecodeSoftChannel::PlayFast(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->PlayFast(m_port);
}

bool CDecodeSoftChannel::PlaySlow(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->PlaySlow(m_port);
}

bool CDecodeSoftChannel::Pause(int, bool pause)
{
    CPlaySdkInterface *sdk = Sdk();
    if (!sdk || !sdk->PlayPause(m_port, pause))
        return false;
    // The flag is worked out once, before the target mutex is taken, and is true for libraries
    // that do not draw into the window themselves.
    const bool toggle = !DrawsItself();
    ForEachTarget([toggle](NewPlayer *player, DisplayTarget *target) { player->PauseWindow(target, toggle); });
    qCDebug(PaneLog) << "PlayApi_PlayPause---the param--" << pause;
    return true;
}

bool CDecodeSoftChannel::SetPlayPos(int, float position)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->SetPlayPos(m_port, position);
}

// 0.0 also stands for a missing library, so it does not prove that playback is at the start.
float CDecodeSoftChannel::GetPlayPos(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk ? sdk->GetPlayPos(m_port) : 0.0f;
}

bool CDecodeSoftChannel::StepForward(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->PlayOneByOneForhead(m_port);
}

bool CDecodeSoftChannel::StepBack(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->PlayOneByOneBack(m_port);
}

int CDecodeSoftChannel::GetBufferValue(int, int kind)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk ? sdk->GetBufferValue(m_port, kind) : 0;
}

int CDecodeSoftChannel::GetSourceBufferRemain(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk ? sdk->GetSourceBufferRemain(m_port) : 0;
}

bool CDecodeSoftChannel::ResetSourceBuffer(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->ResetSourceBuffer(m_port);
}

bool CDecodeSoftChannel::ResetBuffer(int)
{
    CPlaySdkInterface *sdk = Sdk();
    // The order is kind 3, then kind 1; if the first reset fails, the second is not tried.
    return sdk && sdk->ResetBuffer(m_port, 3) && sdk->ResetBuffer(m_port, 1);
}

bool CDecodeSoftChannel::RefreshPlay(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->RefreshPlay(m_port);
}

bool CDecodeSoftChannel::QueryInfo(int, int type, char *buffer, int size, int *returned)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->QueryInfo(m_port, type, buffer, size, returned);
}

bool CDecodeSoftChannel::StartRecord(int, const char *path, int format)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->StartDataRecord(m_port, path, format);
}

bool CDecodeSoftChannel::StopRecord(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->StopDataRecord(m_port);
}

bool CDecodeSoftChannel::SetVolume(int, int volume)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->SetVolume(m_port, volume);
}

// A volume of 0 can mean silence or that there is no library.
int CDecodeSoftChannel::GetVolume(int)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk ? sdk->GetVolume(m_port) : 0;
}

bool CDecodeSoftChannel::SetParam(int, int id, void *value)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->SetParam(m_port, id, value);
}

bool CDecodeSoftChannel::SetFileEndCallback(int, PlayApiFileEndCallback callback, void *user)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->SetFileEndCallBack(m_port, callback, user);
}

// Null for both arguments takes the callback back, as the manager does before it deletes a
// channel. The port given here comes back as the callback's first argument, which the manager uses
// as the channel number.
bool CDecodeSoftChannel::SetDecodePasswordCallback(int, PlayApiDecodeErrorCallback callback, void *user)
{
    CPlaySdkInterface *sdk = Sdk();
    return sdk && sdk->SetNeedDecodePasswordCallbackFun(m_port, callback, user);
}
