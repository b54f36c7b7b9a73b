#ifndef TOOLSWIDGET_H
#define TOOLSWIDGET_H

#include "hub/mdlmessage.h"

#include <QFrame>

class CChannelContralWidget;
class CColorControlWidget;
class CPlanTaskContralWidget;
class CToolsMoreWidget;
class QAbstractButton;
class QButtonGroup;
class QGridLayout;
class QToolButton;

// The "Tools" section of the live view's side panel: three exclusive tabs over the colour page, the tour plan
// page and the "more" page. Pages are made when first shown and kept for the panel's life, so a page shown
// again is the same object with its state. GUI thread only: the side panel calls OnActiveWndChanged and
// OnColorNotify there.
class CToolsWidget : public QFrame
{
    Q_OBJECT
public:
    explicit CToolsWidget(QWidget *parent = nullptr);

    // The active live pane changed: the colour and "more" pages follow it when they exist.
    void OnActiveWndChanged(int pane);
    // Colour values of a channel (notification 15); reaches the sliders only for the active pane's channel.
    void OnColorNotify(const MdlMessage &record);
    // The channel page is never made, so this does nothing.
    void SetVolumePose(int value);

    QToolButton *ColorTab() const { return m_btnColor; }
    QToolButton *PlanTab() const { return m_btnPlan; }
    QToolButton *MoreTab() const { return m_btnMore; }
    QWidget *CurrentPage() const { return m_current; }
    CColorControlWidget *ColorPage() const { return m_colorPage; }
    CPlanTaskContralWidget *PlanPage() const { return m_planPage; }
    CToolsMoreWidget *MorePage() const { return m_morePage; }

signals:
    void sig_ShowAlarmpaneGrid();
    void sig_setColor(int brightness, int contrast, int saturation, int hue);

public slots:
    void slot_tabChange(QAbstractButton *button);
    void slot_showAlarmpaneGrid();

private:
    QToolButton *MakeTab();

    QToolButton *m_btnColor = nullptr;
    QToolButton *m_btnPlan = nullptr;
    QToolButton *m_btnMore = nullptr;
    QButtonGroup *m_group = nullptr;
    QGridLayout *m_grid = nullptr;
    QWidget *m_current = nullptr;
    CPlanTaskContralWidget *m_planPage = nullptr;
    CColorControlWidget *m_colorPage = nullptr;
    CToolsMoreWidget *m_morePage = nullptr;
    CChannelContralWidget *m_channelPage = nullptr; // never made
};

#endif
