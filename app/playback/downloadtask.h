#ifndef DOWNLOADTASK_H
#define DOWNLOADTASK_H

#include <kovorecords.h>

#include <QtGlobal>

#include <vector>

// One download request. The result list allocates it and hands it, with its ownership, to the download list
// (CDownloadList::AddTask), which frees it when its row goes.
struct DownloadTask
{
    enum { KindRecordFiles = 2 };
    enum TaskStatus { Waiting = 0, Loading = 1, Stopped = 2, Done = 3, Failed = 4 };

    bool ByFile = false;        // the task downloads the files in Rows
    qint32 DevID = 0;
    qint32 Channel = 0;         // 0-based
    qint32 StartTime = 0;       // seconds since 1970; 0: the rows' own times
    qint32 EndTime = 0;
    qint32 Kind = 0;            // 2: recording files
    qint32 SessionKey = 0;      // key of the running download in the playback-session registry; 0 before a start
    std::vector<RecordRow> Rows;
    qint32 Status = Waiting;
};

#endif
