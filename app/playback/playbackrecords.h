#ifndef PLAYBACKRECORDS_H
#define PLAYBACKRECORDS_H

#include <kovorecords.h>

#include <QMetaType>
#include <QtGlobal>

#include <memory>
#include <vector>

class QWidget;

// The rows of one record search. Readers get a share of the row array, so rows they hold stay valid while the
// playback module merges a later answer into the set (which replaces the registry's array) on another thread.
struct VG_Record_Result_Info
{
    qint32 TotalCount = 0;                 // rows in Rows (0 for an empty answer)
    qint32 BatchCount = 0;                 // rows the device's last answer added
    std::shared_ptr<const RecordRow> Rows; // TotalCount rows of 552 bytes, or null
    qint32 Reserved[2] = {0, 0};

    const RecordRow *Row(int i) const { return (Rows && i >= 0 && i < TotalCount) ? Rows.get() + i : nullptr; }
};

// A row array of count rows copied from rows (count below 1: null).
std::shared_ptr<const RecordRow> CopyRecordRows(const RecordRow *rows, int count);
// A new array of a's rows followed by b's.
std::shared_ptr<const RecordRow> JoinRecordRows(const RecordRow *a, int countA, const RecordRow *b, int countB);

// A file playback, picture view or file download (one series of rows).
struct Series_Play_Info_t
{
    qint32 IsLocal = 0;          // 1 files on the local disk, 0 recordings on a device
    qint32 SessionKey = 0;       // key under which it is stored
    qint32 DevID = 0;
    qint32 Channel = 0;          // 0-based
    qint32 WndNo = -1;           // playback pane 0-3
    QWidget *PaneWidget = nullptr;
    void *PaneWindow = nullptr;  // the pane's native window
    qint32 FileIndex = 0;        // index in Files of the file now played
    qint32 DecodeFac = 0;        // play library that decodes the files
    std::vector<RecordRow> Files;
    bool ViewOnly = false;       // a picture fetched only to be shown
    bool IsPicture = false;      // the rows are pictures
    bool NewSession = false;     // PlayLocalFile: register the record under a new key
};

// A playback (or download) by time span; times in seconds since 1970.
struct TimePlaybackInfo
{
    qint32 SessionKey = 0;
    quint32 DayStart = 0;  // start of the searched day
    quint32 PlayStart = 0; // moment from which playback runs; a seek writes the new start here
    quint32 PlayEnd = 0;   // end of the span; a position report equal to it ends the playback
    qint32 DevID = 0;
    qint32 Channel = 0;
    qint32 WndNo = 0;
    QWidget *PaneWidget = nullptr;
    void *PaneWindow = nullptr;
};

Q_DECLARE_METATYPE(VG_Record_Result_Info)
Q_DECLARE_METATYPE(Series_Play_Info_t)

#endif
