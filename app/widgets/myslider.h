#ifndef MYSLIDER_H
#define MYSLIDER_H

#include <QWidget>

class QHBoxLayout;
class QSlider;
class QToolButton;

// A horizontal slider between a minus and a plus picture button. It reports
// only values the user sets: every drag position, the position after a
// click in the groove, and the value after a minus or plus step of 1.
class CMySlider : public QWidget
{
    Q_OBJECT
public:
    explicit CMySlider(QWidget *parent = nullptr);
    ~CMySlider() override;

    int value() const;
    void setRange(int minimum, int maximum);
    void setButtonsVisible(bool visible);

signals:
    void valueChanged(int value);

public slots:
    void setValue(int value); // silent
    void slot_actionTriggered(int action);

private slots:
    void on_m_btnPlus_clicked();
    void on_m_btnSub_clicked();

private:
    struct Form
    {
        QHBoxLayout *horizontalLayout = nullptr;
        QToolButton *m_btnSub = nullptr;
        QSlider *m_hSlider = nullptr;
        QToolButton *m_btnPlus = nullptr;
    };
    void step(int delta);

    Form *m_ui;
};

#endif
