#ifndef PLANTASKCONTRALWIDGET_H
#define PLANTASKCONTRALWIDGET_H

#include <QWidget>

class CTourPlanList;

// The tour plan page of the tools panel: the list of the monitor scheme's tasks, refilled at every showing.
class CPlanTaskContralWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CPlanTaskContralWidget(QWidget *parent = nullptr);

    CTourPlanList *List() const { return m_list; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    CTourPlanList *m_list = nullptr;
};

#endif
