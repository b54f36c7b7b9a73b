#ifndef SCROLLWHEELGUARD_H
#define SCROLLWHEELGUARD_H

#include <QObject>

class QWidget;

// On a scrolling page the mouse wheel scrolls the page: a spin box or combo box takes the wheel only once it
// has the focus (clicked or tabbed into), so that scrolling past one does not change its value.
class CScrollWheelGuard : public QObject
{
public:
    // Guards every spin box and combo box under the page; call once its form is built.
    static void Guard(QWidget *page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit CScrollWheelGuard(QObject *parent);
};

#endif // SCROLLWHEELGUARD_H
