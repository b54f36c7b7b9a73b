#ifndef TOURPLANLIST_H
#define TOURPLANLIST_H

#include "widgets/myctrllist.h"

class CTourPlanListItem;

// The tasks of the monitor scheme, each with a run switch. At most one entry is on: switching one on stops
// whatever the runner had and hands it that task; switching it off stops the runner. The application
// context keeps whether a plan runs and its task's name.
class CTourPlanList : public CMyCtrlList
{
    Q_OBJECT
public:
    explicit CTourPlanList(QWidget *parent = nullptr);

    CTourPlanListItem *Entry(int index) const;

public slots:
    // Rebuilds the entries from the monitor scheme; without the monitor-plan right the list keeps what it had.
    void slot_itemUpdate();
    void slot_changeTourPlan(int index, bool on);

private:
    void StopRunning();
};

#endif
