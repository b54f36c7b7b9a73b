// Configuration, record search, playback and download of Rowan. These calls
// are not served yet: each fails cleanly (false, 0 handle, or -1 for a search
// that cannot start) without calling Wirecore or the caller's callbacks.
#include "rowanadapter.h"

bool RowanAdapter::Kovo_GetDevConfig(int hLogin, int nCommand, int nChannel, void *pInput, void *pOutput,
                                     int nWaitMs, int nSubType, bool bRaw)
{
    return false;
}

bool RowanAdapter::Kovo_SetDevConfig(int hLogin, int nCommand, int nChannel, void *pBuffer, int nMode, bool bRaw)
{
    return false;
}

int RowanAdapter::Kovo_QueryRecrodFile(RecordQuery *pQuery, RecordQueryCallback cbResult, void *pUser)
{
    return -1;
}

int RowanAdapter::Kovo_PlaybackByRecordFile(int hLogin, int nChannel, RecordRow *pRow, PlayPosCallback cbPos,
                                            PlayDataCallback cbData, void *pUser)
{
    return 0;
}

int RowanAdapter::Kovo_DownLoadByRecordFile(int hLogin, int nChannel, RecordRow *pRow, const char *szLocalPath,
                                            PlayPosCallback cbPos, void *pUser)
{
    return 0;
}

int RowanAdapter::Kovo_PlaybackByTime(int hLogin, int nChannel, int nStart, int nEnd, PlayPosCallback cbPos,
                                      PlayDataCallback cbData, void *pUser, int nReserved)
{
    return 0;
}

bool RowanAdapter::Kovo_PlaybackControl(int hPlay, int nDirection, int nLevel, int nParam1, int nParam2)
{
    return false;
}

bool RowanAdapter::Kovo_PausePlayback(int hPlay, int nParam1, int nParam2, bool bPause)
{
    return false;
}

bool RowanAdapter::Kovo_StopPlayback(int hPlay, int nParam1, int nParam2)
{
    return false;
}

bool RowanAdapter::Kovo_StopDownLoad(int hDownload, int nParam1, int nParam2)
{
    return false;
}

bool RowanAdapter::Kovo_SeekPlayBack(int hPlay, int nSeconds, int nOffset, int nParam1, int nParam2)
{
    return false;
}
