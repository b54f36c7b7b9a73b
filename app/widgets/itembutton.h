#ifndef ITEMBUTTON_H
#define ITEMBUTTON_H

#include <QToolButton>

// One button of a CItemButtonBox: reports a left press with itself, then
// goes down and clicks as usual.
class CItemButton : public QToolButton
{
    Q_OBJECT
public:
    explicit CItemButton(const QString &text, QWidget *parent = nullptr);
    explicit CItemButton(QWidget *parent = nullptr);

    void setButtonSize(int width, int height);

signals:
    void pressed(QWidget *button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

#endif
