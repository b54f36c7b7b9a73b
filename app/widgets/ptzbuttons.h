#ifndef PTZBUTTONS_H
#define PTZBUTTONS_H

#include <QSize>
#include <QVector>
#include <QWidget>

class CPushButton;

// The circular eight-direction pad of the PTZ panel: nine CPushButtons of
// the pad's full size whose masks cut one disc into eight ring sectors
// around a centre button (checkable, in toggle mode). The pad emits nothing
// itself: its owner gives each button a command and connects sig_btnClick.
class CPTZButtons : public QWidget
{
    Q_OBJECT
public:
    explicit CPTZButtons(QWidget *parent = nullptr);

    // The 16 points of a circle of the given radius centred at (centre,
    // centre), point k at k x 22.5 degrees clockwise from straight up,
    // rounded in the first quadrant and mirrored, so the table is exactly
    // symmetric about both axes.
    static QVector<QPoint> CirclePoints(int centre, int radius);

    CPushButton *m_up = nullptr;
    CPushButton *m_upRight = nullptr;
    CPushButton *m_upLeft = nullptr;
    CPushButton *m_right = nullptr;
    CPushButton *m_down = nullptr;
    CPushButton *m_downLeft = nullptr;
    CPushButton *m_downRight = nullptr;
    CPushButton *m_left = nullptr;
    CPushButton *m_centre = nullptr;

private:
    QSize m_padSize;
};

#endif
