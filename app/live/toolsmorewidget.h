#ifndef TOOLSMOREWIDGET_H
#define TOOLSMOREWIDGET_H

#include <QWidget>

class CPictureButton;
class QGridLayout;
class QLabel;
class QToolButton;

// The "more" page of the tools panel: the e-map viewer, the alarm video window and the backup program's
// switch (start when idle, pause while running, resume when paused; checked only while it runs).
class CToolsMoreWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CToolsMoreWidget(QWidget *parent = nullptr);

    void OnActiveWndChanged(int pane);

    QToolButton *EmapButton() const { return m_btnEmap; }
    QToolButton *AlarmButton() const { return m_btnAlarm; }
    CPictureButton *BackupSwitch() const { return m_btnStoragePlan; }

signals:
    void sig_showAlarmPaneGrid();

public slots:
    void slot_ShowEmap();
    void slot_ShowAlarmPaneGrid();
    void slot_ChangeStoragePlan(bool checked);
    void slot_ChangeBackUpBtn();

private:
    void BuildUi();

    QWidget *m_layoutWidget = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    QLabel *m_lbEMap = nullptr;
    QToolButton *m_btnEmap = nullptr;
    QLabel *m_lbAlarmLink = nullptr;
    QToolButton *m_btnAlarm = nullptr;
    QLabel *m_lbRdPlan = nullptr;
    CPictureButton *m_btnStoragePlan = nullptr;
    QLabel *m_lbSVAC = nullptr;
    QToolButton *m_btnShowType = nullptr;
};

#endif
