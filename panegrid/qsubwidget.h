// The video area of a pane: holds the picture label, draws the pane border and turns the mouse into PTZ
// commands (press/move/release, wheel zoom) or a rectangle selection.
#pragma once

#include <QFrame>
#include <QPoint>

#include "panegrid_global.h"

class QImage;
class QMyLabel;

class PANEGRID_EXPORT QSubWidget : public QFrame
{
    Q_OBJECT
public:
    // PTZ codes carried by sig_sendPtzCommand (second value 0 starts, 1 stops).
    enum PtzCode { PtzNone = 0, PtzUp, PtzDown, PtzLeft, PtzRight, PtzLeftUp, PtzLeftDown, PtzRightUp,
                   PtzRightDown, PtzZoomIn, PtzZoomOut };
    // Cursor codes beyond the PTZ ones, set by the grid's drag-swap.
    enum { CursorDrag = 11, CursorHand = 12 };

    QSubWidget(QWidget* parent, int paneIndex);
    ~QSubWidget() override;

    // -1 and 0 none, 1 PTZ by mouse, 2 rectangle selection; other values keep the mode.
    void SetMouseMode(int mode);
    void SetActiveFrame(bool active);
    void ShowMessage(const QString& text);
    // Mode none and an empty message; a running PTZ command, zoom or selection is not stopped.
    void Reset();
    void SetCursorCode(int code);

    int PaneIndex() const { return m_paneIndex; }
    QMyLabel* PictureLabel() const { return m_label; }
    bool IsPtzMode() const { return m_ptzMode; }
    bool IsSelectionMode() const { return m_selectMode; }
    bool IsActiveFrame() const { return m_activeFrame; }
    int CursorCode() const { return m_cursorCode; }
    int RunningCode() const { return m_runningCode; }
    QPoint Centre() const { return QPoint(m_centreX, m_centreY); }

    // Direction of a pointer offset from the centre (y grows downward): codes 1..8; an offset of (0, 0) gives 3.
    static int SectorCode(int dx, int dy);
    // Code under a pointer: 0 inside the dead zone (centre / 5 each way), else the sector.
    static int CodeAt(const QPoint& pos, int centreX, int centreY);
    // Picture key of IconSetting.Conf group "PTZ" for a cursor code; empty for codes without a picture.
    static QString CursorPictureKey(int code);

signals:
    void action(QSubWidget* area);
    void sig_rightBtnClick();
    void DoubleClickVideoWidget(int pane, int kind);
    void ExchangeDisplay(int from, int to);
    void sig_sendPtzCommand(int code, int stop);
    void sig_RectanglePoint(int pane, QPoint from, QPoint to);
    void sig_selectRegion(int pane, QPoint from, QPoint to);
    void sig_mouseRelease();

public slots:
    // The area's own frame under the picture label; nothing in the host fills it.
    void slot_BufferChange(ulong address, int width, int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void updateCentre(const QSize& size);
    void onPress(QMouseEvent* event);
    void onMove(QMouseEvent* event);
    void onRelease(QMouseEvent* event);
    void onWheel(QWheelEvent* event);

    int m_paneIndex;
    QMyLabel* m_label;
    QImage* m_frame = nullptr;
    bool m_activeFrame = false;
    bool m_ptzMode = false;
    bool m_selectMode = false;
    bool m_leftHeld = false;
    int m_centreX = 0;
    int m_centreY = 0;
    int m_deadX = 0;
    int m_deadY = 0;
    int m_cursorCode = 0;
    int m_runningCode = 0;
    QPoint m_selStart;
    QPoint m_selEnd;
    int m_selTimer = 0;
    int m_zoomTimer = 0;
    int m_zoomCode = 0;
    qint64 m_lastWheel = 0;
};
