// Telling devsim's live picture in a grabbed pane: channel c draws c + 1 bright stripes across the top eighth of its
// picture (channel modulo 8). The device's chroma tints them (channel 0 of the first device shows light green, not
// white), so they are told from the background by the middle of the row's range, and a row without such a range
// (a pane that shows no picture yet, whatever its colour) holds none.
#ifndef DEVSIMPICTURE_H
#define DEVSIMPICTURE_H

#include <QColor>
#include <QImage>
#include <QVector>

namespace devsim {

// Stripes in the picture, 0 when it shows none, -1 when it is too small to tell.
inline int StripesIn(const QImage &shot)
{
    if (shot.isNull() || shot.height() < 16)
        return -1;
    const int y = shot.height() / 20;
    QVector<int> gray(shot.width());
    int low = 255;
    int high = 0;
    for (int x = 0; x < shot.width(); ++x) {
        gray[x] = qGray(shot.pixel(x, y));
        low = qMin(low, gray[x]);
        high = qMax(high, gray[x]);
    }
    if (high - low < 40)
        return 0;
    const int middle = (low + high) / 2;
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < shot.width(); ++x) {
        const bool bright = gray[x] > middle;
        if (bright && !inside)
            ++runs;
        inside = bright;
    }
    return runs;
}

} // namespace devsim

#endif // DEVSIMPICTURE_H
