// A pane of the grid: a thin title bar over the video area. It keeps the texts the host sends and turns the
// user's actions into notices to its grid.
#pragma once

#include <QFrame>
#include <QPoint>

#include "panegrid_global.h"
#include "panegridtypes.h"

class QHBoxLayout;
class CCaptionLabel;
class QMyLabel;
class QSubWidget;

class PANEGRID_EXPORT CVideoWidget : public QFrame
{
    Q_OBJECT
public:
    CVideoWidget(QWidget* parent, int paneIndex);
    ~CVideoWidget() override;

    virtual void SetActive(bool active);
    virtual QString GetSpeedText();

    void SetMouseMode(int mode);
    void SetCursorCode(int code);

    int PaneIndex() const { return m_paneIndex; }
    bool IsActive() const { return m_active; }
    QString Title() const { return m_title; }
    QString SecondTitle() const { return m_secondTitle; }
    QString TitleBarText() const { return m_titleBarText; }
    QSubWidget* VideoArea() const { return m_videoArea; }
    QMyLabel* PictureLabel() const;
    QWidget* TitleBar() const { return m_titleBar; }

signals:
    void sig_activWnd(int pane);
    void sig_OnMouseRightBtnClick(int pane);
    void sig_OnBtnClick(int pane, Btn_type_EX type);
    void sig_dbWndclick(int pane, int kind);
    void sig_setBtnCheck(Btn_type_EX type, bool on);
    void sig_resetWnd();
    void sig_wndMesInfo(WndMessage_type kind, int value, QString text);
    void sig_sendPtzCommand(int pane, int code, int stop);
    void sig_RectanglePoint(int pane, QPoint from, QPoint to);

public slots:
    void slot_onMousePress(QSubWidget* area);
    void slot_OnMouseRightClick();
    void slot_dbVideoWidget(int pane, int kind);
    void slot_sendPtzCommand(int code, int stop);
    void slot_RectanglePoint(QPoint from, QPoint to);
    void slot_SendClose();

protected slots:
    // Accepted by every pane kind; panes show no per-button indicators.
    virtual void slot_setBtnCheck(Btn_type_EX type, bool on);
    virtual void slot_resetWnd();
    virtual void slot_wndMesInfo(WndMessage_type kind, int value, QString text);

protected:
    // Puts a pane's own button at the right end of the title bar.
    void addTitleButton(QWidget* button);
    void setSpeedText(const QString& text) { m_speedText = text; }

private:
    void updateTitleBar();
    void connectToGrid(QWidget* grid);

    int m_paneIndex;
    bool m_active = false;
    QString m_speedText;
    QString m_title;
    QString m_secondTitle;
    QString m_titleBarText;
    QWidget* m_titleBar = nullptr;
    QHBoxLayout* m_titleLayout = nullptr;
    CCaptionLabel* m_titleLabel = nullptr;
    QSubWidget* m_videoArea = nullptr;
};
