#ifndef MYLABEL_H
#define MYLABEL_H

#include <QLabel>

// A monitor's title or one of its screens: at least 30 x 30, a green border
// while it has the focus, and the screen's number within its monitor.
class CMyLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CMyLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(30, 30); }
    QSize minimumSizeHint() const override { return QSize(30, 30); }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_index = 0;
};

#endif
