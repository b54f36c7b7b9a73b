#ifndef DISPLAYWIDGET_H
#define DISPLAYWIDGET_H

#include "hub/mdlmessage.h"

#include <panegridtypes.h>

#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class CPaneGrid;
class CPlayWndInfo;
class QAction;
class QGridLayout;
class QMenu;
struct LivePaneView;

// The live page in the monitor tab's centre: one grid of 64 live panes whose
// tool-bar buttons, pane menu, mouse PTZ, rectangles, double clicks and drags
// become work for the device layer (CDeviceHandle and posted command
// records). The page keeps no video state of its own: every pane's state is
// its live pane record in the application context, read and written here
// under the context's PaneMutex. The page also reopens, once a second, the
// panes whose device went away and has logged in again (a channel whose open
// failed waits the controller's growing pause first), and marks a pane whose
// stream gives no new pictures as not live.
//
// Every slot runs on the GUI thread; the device layer reaches them through
// the main window's queued relays. Kind 0 in a message or title addresses
// these live panes; other kinds belong to other windows and are ignored.
// Relays reach the page in the order they were sent, which is not the order
// the records changed in: the user's open changes a record here and tells at
// once, while an answer read the record earlier on the result loop and tells
// later. So a reset and a title are judged against the pane's record as it
// stands when they arrive: a pane that has taken a channel since shows that
// channel's title and, while it waits, keeps its words; a reset takes only the
// picture.
class CDisplayWidget : public QWidget
{
    Q_OBJECT
public:
    enum { PaneCount = 64, StartPanes = 4, ReconnectInterval = 1000 };
    // A pane meant to play live video whose stream has given no new decoded picture for FreezeAfterMs is marked as
    // not live in its title (checked every FreezeCheckInterval ms) until its next picture.
    enum { FreezeCheckInterval = 500, FreezeAfterMs = 10000 };
    // The data of the pane menu's entries.
    enum MenuAction { MenuPtzSimulate = 2, MenuRegionEnlarge = 3, MenuCloseVideo = 4, MenuCloseAll = 5,
                      MenuRecord = 6 };
    typedef std::function<void(const MdlMessage &record)> Poster;

    explicit CDisplayWidget(QWidget *parent = nullptr);
    ~CDisplayWidget() override;

    // The volume slider of every pane (0-100).
    void SetAllVoiceValue(int value);
    // The snapshot file for a live pane: empty unless the pane shows live
    // video of a device the data store knows. The picture folder is created
    // when missing; *format receives the picture format setting (0 JPEG).
    QString BuildSnapshotPath(int pane, int *format = nullptr);
    // The pane menu as the right click shows it; null when the pane shows no
    // live video or its device is unknown. The caller owns the menu.
    QMenu *CreatePaneMenu(int pane, QWidget *parent = nullptr);
    // The PTZ code for a grid direction code (1-10); 255 for any other.
    static int PtzCodeOf(int gridCode);

    CPaneGrid *Grid() const { return m_grid; }
    bool IsReconnectTimerActive() const { return m_reconnectTimer.isActive(); }
    int ActivePane() const;
    int VoiceValue() const { return m_voice; }
    QString PaneMessage(int pane) const;
    QString PaneTitle(int pane) const;
    // The pane is meant to play but its stream has given no new picture for FreezeAfterMs.
    bool IsPaneFrozen(int pane) const;
    // Where the page's command records go: the main window's command path
    // unless a test sets its own.
    void SetPoster(Poster poster) { m_poster = std::move(poster); }

public slots:
    void setPageNum(int n);
    void onWndNumberChanged(int n);
    void slot_setActiveWnd(int pane);
    void slot_resetWnd(int pane);
    // The device layer has exchanged the two panes' records (a pane dragged onto another): what each pane says
    // goes with its channel, before the resets and titles that follow the exchange arrive.
    void slot_PanesExchanged(int a, int b);
    void slot_startReconnectTimer();
    // button is a Btn_type_EX; the relays carry it as an int.
    void slot_SetWndBtnState(int pane, int button, int state);
    void slot_SetMessage(int pane, int kind, QString text);
    void slot_SetWindTitle(int pane, int kind, QString text);
    // The tool bar follows the record: disabled for null, else enabled with
    // the record's sound and recording buttons and its message cleared.
    void refreshWndStatus(CPlayWndInfo *record);
    // The relay's form: the live pane's record when it shows live video
    // (display kind 2 belongs to the alarm video window and is ignored).
    void refreshWndStatus(int pane, int displayKind);

    void slot_TimerOut();
    // The not-live check of every live pane.
    void slot_CheckFrozen();
    void slot_OnWndBtnClicked(int pane, Btn_type_EX button);
    void slot_OnRBtnWnd(int pane);
    void slot_OnMenuTriggered(QAction *action);
    void slot_OnPTZSend(int pane, int code, int stop);
    void slot_RectanglePoint(int pane, QPoint first, QPoint second);
    void slot_RealRange(int pane, QPoint first, QPoint second);
    void slot_ExchangeDisplay(int source, int target);
    void slot_DbClickWnd(int pane);

signals:
    // The user closed the pane's video (its stop button or the pane menu);
    // the pane is not to come back at the next start.
    void sig_PaneClosedByUser(int pane);

private:
    void Post(const MdlMessage &record);
    void SwitchSound(int pane);
    void SetMouseMode(int pane, int mode);
    // A notification about the pane: channel, stream, pane widget, device and pane number filled in.
    static MdlMessage PaneRecord(int code, int kind, const LivePaneView &pane);
    // 169 or 170 with the two corners (x, y) at +56 and +312.
    static MdlMessage RectangleRecord(int code, const LivePaneView &pane, const QPoint &first, const QPoint &second);

    CPaneGrid *m_grid = nullptr;
    QGridLayout *m_layout = nullptr;
    QTimer m_reconnectTimer;
    QTimer m_freezeTimer;
    QElapsedTimer m_clock;
    struct PaneWatch
    {
        int deviceId = 0;       // the stream watched: device, channel and stream type
        int channel = -1;
        int streamType = 0;
        int port = -1;          // the live port that decodes the pane's stream; -1 none found
        uint64_t pictures = 0;  // that port's picture count at the last check
        qint64 pictureAt = -1;  // m_clock's time of the stream's last new picture; -1 not watched
        bool frozen = false;

        bool Watches(const LivePaneView &pane) const;
    };
    PaneWatch m_watch[PaneCount];
    // The title shown: the pane's own, marked while no picture comes.
    QString ShownTitle(int pane) const;
    void SetFrozen(int pane, bool frozen);
    Poster m_poster;
    QString m_titles[PaneCount];
    QString m_messages[PaneCount];
    int m_voice = 0;
};

#endif
