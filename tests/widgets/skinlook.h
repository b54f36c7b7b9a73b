#ifndef SKINLOOK_H
#define SKINLOOK_H

// What the default skin makes of a widget, judged from a grab: the contrast between the colours drawn in
// a rectangle.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace skinlook {

// While it lives, the run folder's skin style sheet is on the whole application, as the program loads it from
// ../Resources of its bin/, and the working folder is that bin/ so that the sheet's url(../Resources/...) pictures
// load as they do for the program. Applied() is false without a run folder (ORV3_RUN_DIR, set by CTest) or sheet.
class DefaultSkin
{
public:
    DefaultSkin()
        : m_folder(QDir::currentPath())
    {
        const QString run = qEnvironmentVariable("ORV3_RUN_DIR");
        QFile style(run + QStringLiteral("/Resources/Style.conf"));
        if (run.isEmpty() || !style.open(QIODevice::ReadOnly) || !QDir::setCurrent(run + QStringLiteral("/bin")))
            return;
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        m_applied = true;
    }
    ~DefaultSkin()
    {
        qApp->setStyleSheet(QString());
        QDir::setCurrent(m_folder);
    }
    DefaultSkin(const DefaultSkin &) = delete;
    DefaultSkin &operator=(const DefaultSkin &) = delete;
    bool Applied() const { return m_applied; }

private:
    QString m_folder;
    bool m_applied = false;
};

inline double Luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// 1 for equal colours, 21 for black on white.
inline double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the rectangle have: what the rest is drawn on.
inline QRgb Ground(const QImage &shot, const QRect &rect)
{
    QHash<QRgb, int> counts;
    const QRect r = rect & shot.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// The strongest contrast any pixel of the rectangle has with its ground: for a cell of text, the text's.
inline double StrongestContrast(const QImage &shot, const QRect &rect)
{
    const QRgb ground = Ground(shot, rect);
    double best = 1.0;
    const QRect r = rect & shot.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, Contrast(shot.pixel(x, y), ground));
    return best;
}

} // namespace skinlook

#endif // SKINLOOK_H
