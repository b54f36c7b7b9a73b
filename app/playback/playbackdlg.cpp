#include "playbackdlg.h"

#include "hub/controllers/playbackhandle.h"
#include "playbacksessionregistry.h"

CPlayBackDlg::CPlayBackDlg(QObject *parent) : QObject(parent)
{
    CPlaybackHandle::GetInstance()->SetPlaybackDlg(this);
}

CPlayBackDlg::~CPlayBackDlg()
{
    CPlaybackHandle::GetInstance()->SetPlaybackDlg(nullptr);
}

void CPlayBackDlg::OnCommandResult(const MdlMessage &request, const MdlMessage &response)
{
    if (request.code == 403 || request.code == 404)
        CPlaybackHandle::GetInstance()->OnResponse(request, response);
}

void CPlayBackDlg::OnPlaybackNotify(const MdlMessage &record)
{
    const int event = record.param[0], kind = record.param[1], key = record.param[6], value = record.param[7];
    CPlaybackHandle *handle = CPlaybackHandle::GetInstance();
    if (event == 3 && kind == 1) {
        TimePlaybackInfo time;
        if (CPlaybackSessionRegistry::GetInstance()->CopyTimePlayInfo(key, &time) && quint32(value) == time.PlayEnd)
            handle->StopPlayback(key, 0, false);
    } else if (event == 3 && kind == 0 && value == 10000) {
        Series_Play_Info_t file;
        if (CPlaybackSessionRegistry::GetInstance()->CopyPlayInfo(key, &file)) {
            const bool more = size_t(file.FileIndex) + 1 < file.Files.size();
            handle->PlayNextFile(key, !more, -1, 0, false);
        }
    }
    handle->OnNotification(record);
}
