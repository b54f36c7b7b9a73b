#ifndef ALARMNOTICEBAR_H
#define ALARMNOTICEBAR_H

#include "noticering.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class CRollingSubtitles;

// The main window's one-line strip that rolls the latest alarms and
// operation notices. A left press on its caption or on the rolling text
// emits sig_mousePress (the main window then shows the alarm list).
class CAlarmNoticeBar : public QWidget
{
    Q_OBJECT
public:
    explicit CAlarmNoticeBar(QWidget *parent = nullptr);
    ~CAlarmNoticeBar() override;

    void StartSubtitles();
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Seconds since 1970 used to age notices; the system clock unless set.
    void SetClock(std::function<qint64()> clock);

    QLabel *IconLabel() const { return m_iconLabel; }
    QLabel *TextLabel() const { return m_textLabel; }
    CRollingSubtitles *Rolling() const { return m_rolling; }
    const NoticeRing &Ring() const { return m_ring; }

signals:
    void sig_mousePress();

public slots:
    void slot_InsertOneAlarmToTalbe(long id);
    void slot_InsertOneOperatetoTalbe(long id, QString text);
    void slot_nextItem();

private:
    void AddNotice(long id, const QString &text);

    QLabel *m_iconLabel;
    QLabel *m_textLabel;
    CRollingSubtitles *m_rolling;
    NoticeRing m_ring;
    std::function<qint64()> m_clock;
};

#endif
