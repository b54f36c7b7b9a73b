#ifndef ROLLINGSUBTITLES_H
#define ROLLINGSUBTITLES_H

#include <QWidget>

#include <memory>

class QLabel;
class QPropertyAnimation;

// A marquee: one line of text runs from the right edge to beyond the left
// edge, again and again. Before every run after the first it asks its owner
// for the next text (sig_nextItem), which the owner puts into label(); that
// run is laid out for the new text's width, so a line of any length runs
// whole, however wide it is against its strip.
class CRollingSubtitles : public QWidget
{
    Q_OBJECT

public:
    explicit CRollingSubtitles(QWidget *parent = nullptr);
    ~CRollingSubtitles() override;

    void startRolling();
    void stopRolling();

    // The label that runs; the owner sets its text directly.
    QLabel *label() const { return m_label; }
    QPropertyAnimation *animation() const { return m_animation.get(); }
    // Widget width plus label width at the last layout.
    int runLength() const { return m_runLength; }
    // 0 while stopped.
    int restartTimerId() const { return m_restartTimer; }
    // Period of the restart timer: a run plus the pause after it.
    int restartPeriod() const { return m_runLength * 12; }

signals:
    void sig_nextItem();
    void sig_mousePress();

public slots:
    virtual void slot_nextItem();

protected:
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutRun();

    QLabel *m_label;
    std::unique_ptr<QPropertyAnimation> m_animation;
    int m_runLength = 0;
    int m_restartTimer = 0;
};

#endif
