#ifndef LOADMETER_H
#define LOADMETER_H

#include <QWidget>

class QTimer;

// The processor load gauge: a small bar with the load in per cent, sampled
// once a second from the kernel's counters in /proc/stat (all processors
// together). What callers rely on: it starts sampling when constructed,
// StopGetInfo stops it for good and may be called any number of times, and
// a missing or unreadable /proc/stat shows 0 %.
class Loadmeter : public QWidget
{
    Q_OBJECT
public:
    explicit Loadmeter(QWidget *parent = nullptr);
    ~Loadmeter() override;

    void StopGetInfo();
    // The last load in per cent (0-100).
    int Load() const { return m_load; }
    // Takes one sample now (also done by the timer).
    void Sample();

    // Reads the "cpu" line of a /proc/stat text: busy and total jiffies.
    // False when the text has no such line.
    static bool ParseCpuTimes(const QByteArray &stat, quint64 *busy, quint64 *total);
    // The load between two samples, in per cent, 0 when the counters did not move or went back.
    static int LoadBetween(quint64 busy0, quint64 total0, quint64 busy1, quint64 total1);
    // Where the counters are read (tests point it at a file of their own).
    static void SetStatPath(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    quint64 m_busy = 0;
    quint64 m_total = 0;
    bool m_haveSample = false;
    int m_load = 0;
};

#endif
