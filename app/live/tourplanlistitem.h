#ifndef TOURPLANLISTITEM_H
#define TOURPLANLISTITEM_H

#include "widgets/mylistitem.h"

class QToolButton;

// One task of the tour plan list: its name, and a run switch at the right. The entry's role-32 data is the
// task's position in the monitor scheme. It has no close box.
class CTourPlanListItem : public CMyListItem
{
    Q_OBJECT
public:
    explicit CTourPlanListItem(QWidget *list = nullptr);

    void SetCaption(const char *name);
    bool IsRunning() const;
    void SetRunning(bool on); // silent
    QToolButton *RunSwitch() const { return m_BtnExecute; }

signals:
    void sig_TourChanged(int index, bool on);

public slots:
    void slot_executeTourChanged(bool on);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *m_BtnExecute = nullptr;
};

#endif
