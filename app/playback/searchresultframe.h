#ifndef SEARCHRESULTFRAME_H
#define SEARCHRESULTFRAME_H

#include "playback/playbackrecords.h"
#include "widgets/titledialog.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class CPictureButton;
class CSplitter;
class QFrame;
class QLabel;
class QScrollArea;
class QTableWidget;
struct DownloadTask;

// The result list of the playback window: a header naming the source, channel and span of the last search and a
// table of the files found, one row each with a check box, its span and size, and Play (and, for recordings on a
// device, Download) links. It plays one file or the checked ones in series, views a picture, or hands download
// tasks to the download list.
//
// The frame keeps its own copy of the rows it shows (and of the last local search's rows), so a row stays valid
// after the registry let its result set go. A GUI-thread object; slot_InsertRecords is reached queued from the
// result loop.
class CSearchResultFrame : public CTitleDialog
{
    Q_OBJECT
public:
    enum { SourceDevice = 0, SourceLocal = 1, RowRole = 5 };

    explicit CSearchResultFrame(QWidget *parent = nullptr);
    ~CSearchResultFrame() override;

    // 0 device results, 1 local results; the playback window calls it as its page or active pane changes.
    void ShowSource(int source);
    int Source() const { return m_source; }

    // Where download tasks go (the playback window's AddDownloadTask): true when taken, and then owned by the
    // taker; a refused task (or any task without a sink) is deleted by the frame.
    typedef std::function<bool(DownloadTask *task)> DownloadSink;
    void SetDownloadSink(DownloadSink sink) { m_downloadSink = std::move(sink); }

    // The row behind table row i, or null.
    const RecordRow *RowAt(int i) const;

signals:
    void sig_startfilePlayback(Series_Play_Info_t info);
    void sig_ShowDevQueryResult();

public slots:
    void slot_onSearched(long deviceId, int channel, QString timeSpan, int source);
    void slot_chanelListChange(long deviceId, int channel, QDateTime start, QDateTime end, int searchKey);
    void slot_InsertRecords(VG_Record_Result_Info info);
    void slot_onMultiChecked(bool on);
    void slot_ClearResult();
    void slot_onSelectAll(bool on);
    void slot_onTableCellClick(int row, int column);
    void slot_btnPlay(int row);
    void slot_btnDown(int row);
    void slot_PlayAll();
    void slot_DownAll();
    void resizeHeader(int position, int index);
    void resizeHeader(QList<int> &sizes);
    void resizeHeader(QList<int> &sizes, bool fitWidth);

private:
    void BuildForm();
    void FillRows(const VG_Record_Result_Info &info);
    void ClearTable();
    void ShowSourceLabel();
    int GetPictureFlag(int row) const;
    // Table rows a Play or Download of row (-1: the checked rows) takes, in table order.
    QList<int> TakenRows(int row) const;
    void PlayRecords(int row);
    void ShowPicture(int row);
    void Tip(const char *key);

    // form
    QWidget *m_form = nullptr;
    QLabel *m_lbSearch = nullptr;
    QFrame *m_top = nullptr;
    QLabel *m_lbSearchSource = nullptr;
    QLabel *m_lbSource = nullptr;
    QLabel *m_lbSearchChn = nullptr;
    QLabel *m_lbChannel = nullptr;
    QLabel *m_lbSearchTime = nullptr;
    QLabel *m_lbTime = nullptr;
    CPictureButton *m_btnSelAll = nullptr;
    CPictureButton *m_btnPlayAll = nullptr;
    CPictureButton *m_btnDownLoad = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_bottom = nullptr;
    CSplitter *m_splitter = nullptr;
    QLabel *m_headerNO = nullptr;
    QLabel *m_headerFile = nullptr;
    QLabel *m_headerPlay = nullptr;
    QTableWidget *m_tableWidget = nullptr;

    QString m_devChannelText;
    QString m_devTimeText;
    QString m_localChannelText;
    QString m_localTimeText;
    bool m_multi = false;
    int m_source = SourceDevice;
    VG_Record_Result_Info m_localResult; // the frame's copy of the last local search
    VG_Record_Result_Info m_shown;       // the frame's copy of the rows in the table
    DownloadSink m_downloadSink;
};

#endif
