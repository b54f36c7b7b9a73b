/*
 * Draws the processor load as a bar with a percentage. A timer calls Sample, which reads the
 * kernel's running totals, compares them with the previous reading through LoadBetween and asks
 * for a repaint. The totals only grow, so a load needs two good readings in a row.
 */
#include "loadmeter.h"

#include <QFile>
#include <QList>
#include <QPainter>
#include <QTimer>

namespace {
QString &StatPath()
{
    static QString path = QStringLiteral("/proc/stat");
    return path;
}
} // namespace

Loadmeter::Loadmeter(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Loadmeter"));
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &Loadmeter::Sample);
    // Sets the starting point only; the load stays 0 until the first tick.
    Sample();
    m_timer->start();
}

Loadmeter::~Loadmeter()
{
    StopGetInfo();
}

void Loadmeter::StopGetInfo()
{
    if (m_timer)
        m_timer->stop();
}

void Loadmeter::SetStatPath(const QString &path)
{
    StatPath() = path;
}

bool Loadmeter::ParseCpuTimes(const QByteArray &stat, quint64 *busy, quint64 *total)
{
    for (const QByteArray &line : stat.split('\n')) {
        // The trailing space skips the per-processor lines such as "cpu0".
        if (!line.startsWith("cpu "))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        // user nice system idle iowait irq softirq steal ...
        if (fields.size() < 5)
            return false;
        quint64 sum = 0, idle = 0;
        // Stops at the eighth counter, because the guest times after it are already counted in
        // user and nice. For 100 0 50 800 50 0 0 0 the total is 1000, idle 850 and busy 150.
        for (int i = 1; i < fields.size() && i <= 8; ++i) {
            bool ok = false;
            const quint64 v = fields[i].toULongLong(&ok);
            if (!ok)
                return false;
            sum += v;
            if (i == 4 || i == 5) // idle and iowait
                idle += v;
        }
        if (busy)
            *busy = sum - idle;
        if (total)
            *total = sum;
        return true;
    }
    return false;
}

int Loadmeter::LoadBetween(quint64 busy0, quint64 total0, quint64 busy1, quint64 total1)
{
    // Keeps the division from a zero divisor and the unsigned differences from wrapping. Busy 150
    // to 180 over total 1000 to 1100 gives 30.
    if (total1 <= total0 || busy1 < busy0)
        return 0;
    const quint64 load = (busy1 - busy0) * 100 / (total1 - total0);
    return int(qMin<quint64>(load, 100));
}

void Loadmeter::Sample()
{
    QFile file(StatPath());
    quint64 busy = 0, total = 0;
    if (!file.open(QIODevice::ReadOnly) || !ParseCpuTimes(file.read(64 * 1024), &busy, &total)) {
        m_load = 0;
        // Forgets the old reading, so the next good one starts afresh instead of averaging over
        // the gap.
        m_haveSample = false;
        update();
        return;
    }
    if (m_haveSample)
        m_load = LoadBetween(m_busy, m_total, busy, total);
    m_busy = busy;
    m_total = total;
    m_haveSample = true;
    update();
}

void Loadmeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect bar = rect().adjusted(0, 4, -48, -4);
    p.setPen(QColor(0x55, 0x60, 0x70));
    p.setBrush(QColor(0x1e, 0x22, 0x28));
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    QRect fill = bar.adjusted(1, 1, -1, -1);
    // In a widget 200 pixels wide the inner bar is 150, so a load of 50 fills 75.
    fill.setWidth(fill.width() * m_load / 100);
    p.fillRect(fill, m_load >= 80 ? QColor(0xd0, 0x50, 0x40) : QColor(0x2d, 0x6c, 0xdf));
    p.setPen(QColor(0xc8, 0xcd, 0xd4));
    p.drawText(QRect(bar.right() + 4, 0, 44, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("%1%").arg(m_load));
}
