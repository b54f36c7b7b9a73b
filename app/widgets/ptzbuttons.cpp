/*
 * Builds a direction pad from nine overlapping buttons, each as large as the pad and masked to its
 * own part of the disc. CirclePoints supplies matching outer and inner rings of 16 points, from
 * which the sector polygons are cut. The pad's style sheet reaches its child buttons, so each one
 * paints the whole disc picture and its mask lets through only its part; hover and press therefore
 * light up a single sector.
 */
#include "ptzbuttons.h"

#include "appcontext.h"
#include "pushbutton.h"

#include <QPolygon>
#include <QRegion>
#include <cmath>

QVector<QPoint> CPTZButtons::CirclePoints(int centre, int radius)
{
    // Offsets (dx, dy) at 0, 22.5, 45, 67.5 and 90 degrees.
    int dx[5], dy[5];
    for (int i = 0; i <= 4; ++i) {
        const double angle = i * 22.5 * M_PI / 180.0;
        dx[i] = int(std::lround(radius * std::sin(angle)));
        dy[i] = int(std::lround(radius * std::cos(angle)));
    }
    dx[0] = 0;
    dy[0] = radius;
    dx[4] = radius;
    dy[4] = 0;
    QVector<QPoint> points(16);
    // Each pass mirrors one first-quadrant offset: with centre and radius 100, i = 1 gives the
    // offsets 38 and 92, so points 1, 7, 9 and 15 become (138, 8), (138, 192), (62, 192) and (62,
    // 8).
    for (int i = 0; i <= 4; ++i) {
        points[i] = QPoint(centre + dx[i], centre - dy[i]);                 // 0 .. 90
        points[(8 - i) % 16] = QPoint(centre + dx[i], centre + dy[i]);      // 180 .. 90
        points[(8 + i) % 16] = QPoint(centre - dx[i], centre + dy[i]);      // 180 .. 270
        points[(16 - i) % 16] = QPoint(centre - dx[i], centre - dy[i]);     // 360 .. 270
    }
    return points;
}

CPTZButtons::CPTZButtons(QWidget *parent)
    : QWidget(parent)
{
    CAppContext *context = CAppContext::GetInstance();
    QString normal, hover, checked, disable;
    context->GetButtonPictures(QStringLiteral("PTZ_DIRECTION"), &normal, &hover, &checked, &disable);
    setStyleSheet(QStringLiteral("QToolButton{background-image:url(%1);} QToolButton:hover{background-image:url(%2);}"
                                 "\t\tQToolButton:pressed,QToolButton:checked{background-image:url(%3);}")
                      .arg(normal, hover, checked));

    m_padSize = QSize(context->m_ptzDiscWidth, context->m_ptzDiscHeight);
    setFixedSize(m_padSize);
    const int outer = context->m_ptzOutRadius;
    const int inner = context->m_ptzInRadius;
    const QVector<QPoint> out = CirclePoints(outer, outer);
    const QVector<QPoint> in = CirclePoints(outer, inner);

    // Direction d lies at d x 45 degrees, i.e. at point 2d of the tables.
    auto sector = [&](int d) {
        const int k = 2 * d;
        // Neighbours share their edge points: d = 0 spans points 15, 0 and 1, d = 1 spans 1, 2 and
        // 3. Adding 15 steps back by one without going negative.
        const int before = (k + 15) % 16, after = (k + 1) % 16;
        QPolygon polygon;
        polygon << out[before] << out[k] << out[after] << in[after] << in[k] << in[before];
        return QRegion(polygon, Qt::OddEvenFill);
    };

    // The order must follow the clockwise directions, since the index picks the sector; the centre
    // comes last and takes the whole inner polygon.
    CPushButton **buttons[] = {&m_up, &m_upRight, &m_right, &m_downRight, &m_down, &m_downLeft, &m_left, &m_upLeft,
                             &m_centre};
    for (int i = 0; i < 9; ++i) {
        CPushButton *button = new CPushButton(this);
        button->setGeometry(QRect(QPoint(0, 0), m_padSize));
        button->setMask(i < 8 ? sector(i) : QRegion(QPolygon(in), Qt::OddEvenFill));
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("QToolButton{border: 1px outset rgb(19, 19, 19);}"));
        *buttons[i] = button;
    }
    m_centre->setCheckable(true);
    m_centre->setToggle(true);
}
