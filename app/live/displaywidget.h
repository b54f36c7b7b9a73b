#ifndef DISPLAYWIDGET_H
#define DISPLAYWIDGET_H

#include <QString>
#include <QWidget>

class QLabel;

// The live page in the main window's centre area: the live panes in a grid,
// the messages and titles the device layer sets on them, the active pane and
// one volume for all panes. Every slot runs on the GUI thread; the device
// layer reaches them through the main window's queued relays. Kind 0 in a
// message or title addresses these live panes; other kinds belong to other
// windows and are ignored here.
class CDisplayWidget : public QWidget
{
    Q_OBJECT
public:
    enum { PaneCount = 4 };

    explicit CDisplayWidget(QWidget *parent = nullptr);

    // The volume of every pane's sound (0-100).
    void SetAllVoiceValue(int level);
    int VoiceValue() const { return m_voice; }
    int ActivePane() const { return m_activePane; }
    QString PaneMessage(int pane) const;
    QString PaneTitle(int pane) const;

public slots:
    // The pane's buttons follow its record (pane number and display kind).
    void refreshWndStatus(int pane, int displayKind);
    void slot_setActiveWnd(int pane);
    void slot_SetWindTitle(int pane, int kind, QString text);
    void slot_SetMessage(int pane, int kind, QString text);
    void slot_resetWnd(int pane);
    void slot_startReconnectTimer();
    void slot_SetWndBtnState(int pane, int button, int state);

private:
    void Show(int pane);

    QLabel *m_panes[PaneCount] = {};
    QString m_titles[PaneCount];
    QString m_messages[PaneCount];
    int m_activePane = 0;
    int m_voice = 0;
};

#endif
