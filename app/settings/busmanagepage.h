#ifndef BUSMANAGEPAGE_H
#define BUSMANAGEPAGE_H

#include <QMap>
#include <QWidget>

class CAlarmLinkagePage;
class CAlarmSourceList;
class CEMapEditPage;
class CMonitorPlanWidget;
class CMonitorTaskList;
class CMyToolBox;
class CStorePlanPage;
class CTVWallOption;
class CTVWallPage;
class QHBoxLayout;
class QVBoxLayout;

// The business tab: a column of sections, one per configuration area the
// logged-in user has the right for, beside the configuration page of the
// open section. Each page is made the first time its section opens and
// kept, with its state, as long as this page lives. Sections are fixed at
// construction: rights granted later count from the next login.
class CBusManagePage : public QWidget
{
    Q_OBJECT
public:
    // Section kinds, in the column's fixed order.
    enum Kind { KindStorePlan = 0, KindTour, KindTVWall, KindEMap, KindAlarmLink };

    explicit CBusManagePage(QWidget *parent = nullptr);
    ~CBusManagePage() override;

    // How often the tab has been opened.
    int ShownCount() const { return m_shown; }
    CMyToolBox *ToolBox() const { return m_toolBox; }
    // Tool-box index -> section kind.
    const QMap<int, int> &Sections() const { return m_sections; }
    // The page in the right-hand area; null when none.
    QWidget *CurrentPage() const { return m_currentPage; }
    // The pages made so far (null until first use).
    CMonitorTaskList *TaskList() const { return m_taskList; }
    CMonitorPlanWidget *PlanWidget() const { return m_planWidget; }
    CAlarmSourceList *AlarmSourceList() const { return m_alarmSourceList; }
    CAlarmLinkagePage *AlarmLinkagePage() const { return m_alarmLinkage; }
    CEMapEditPage *EMapEditPage() const { return m_emapEdit; }
    CStorePlanPage *StorePlanPage() const { return m_storePlan; }
    CTVWallOption *TVWallOption() const { return m_tvWallOption; }
    CTVWallPage *TVWallPage() const { return m_tvWallPage; }

signals:
    void sig_RefreshAlarmSourceList();

public slots:
    void switchPage(int index);
    void onSwitchPre(QWidget *leaving);
    void slot_showBusImage();

private:
    void BuildForm();
    void AddSections();
    void ApplySkin();
    // Puts the page of kind 0-3 on the right, making it on first use.
    void ShowSectionPage(int kind);
    void ShowAlarmLinkage();
    void MakeTVWallPage();
    // Hides the current page and takes it out of the right-hand area.
    QWidget *TakeCurrentPage();

    QHBoxLayout *pageLayout = nullptr;
    QWidget *Options = nullptr;
    QVBoxLayout *optionLayout = nullptr;
    QWidget *widget = nullptr;
    QHBoxLayout *rightLayout = nullptr;

    CMyToolBox *m_toolBox = nullptr;
    CMonitorTaskList *m_taskList = nullptr;
    CMonitorPlanWidget *m_planWidget = nullptr;
    CAlarmLinkagePage *m_alarmLinkage = nullptr;
    CAlarmSourceList *m_alarmSourceList = nullptr;
    CEMapEditPage *m_emapEdit = nullptr;
    QWidget *m_emapSection = nullptr;
    CStorePlanPage *m_storePlan = nullptr;
    CTVWallOption *m_tvWallOption = nullptr;
    CTVWallPage *m_tvWallPage = nullptr;
    QWidget *m_currentPage = nullptr;
    QMap<int, int> m_sections;
    int m_shown = 0;
};

#endif
