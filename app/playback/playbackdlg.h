#ifndef PLAYBACKDLG_H
#define PLAYBACKDLG_H

#include "hub/mdlmessage.h"

#include <QObject>
#include <QString>

// The least of the playback window that the playback controller and the result loop call: the receivers of the
// playback module's answers and progress notifications, and the two signals by which the window's widgets learn
// of download states and of panes to reset. The playback window itself replaces it. Called on the result loop;
// the signals reach widgets queued on the GUI thread.
class CPlayBackDlg : public QObject
{
    Q_OBJECT
public:
    explicit CPlayBackDlg(QObject *parent = nullptr);
    ~CPlayBackDlg() override;

    void OnCommandResult(const MdlMessage &request, const MdlMessage &response);
    // Notification 7: a time playback whose reported time is its span's end stops; a file playback moves to the
    // next file of its series at 10000 (or stops after the last).
    void OnPlaybackNotify(const MdlMessage &record);

    // state: 0 waiting, 1 downloading, 4 failed.
    void EmitFlushDownLoadStatus(int key, int state, const QString &text) { emit sig_FlushDownLoadStatus(key, state, text); }
    // Only panes 0-3 act.
    void EmitResetWndBtnStatus(int pane)
    {
        if (pane >= 0 && pane <= 3)
            emit sig_ResetWndBtnStatus(pane);
    }

signals:
    void sig_FlushDownLoadStatus(int key, int state, const QString &text);
    void sig_ResetWndBtnStatus(int pane);
};

#endif
