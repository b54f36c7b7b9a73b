// Draws the pictures of the e-map into <folder>/images: the hot spots (a
// camera, an alarm input and a map link, 16 x 16 each, which the map's hot
// spots draw 8 pixels left of and 18 above their anchor), the navigation
// panel's arrows and zoom buttons, its slider's groove and handle, and the
// thumbnail's collapse/expand toggle.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>

namespace {

// A transparent 16 x 16 picture, drawn antialiased by the given function.
template <typename Draw>
QImage picture(Draw draw, int w = 16, int h = 16)
{
    // A new QImage starts with undefined pixels, so the fill has to come before any drawing.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // Painting ends before img is returned, because the painter is still alive when the return
    // value is made.
    p.end();
    return img;
}

void camera(QPainter &p)
{
    p.setPen(QPen(QColor(20, 30, 40), 1));
    p.setBrush(QColor(90, 170, 240));
    // Coordinates at .5 centre the 1-wide outline on whole pixels: the left edge at 1.5 covers x
    // from 1 to 2 and stays sharp under antialiasing. The right edge, 1.5 + 9 = 10.5, is where the
    // next polygon starts, so the two shapes share it.
    p.drawRoundedRect(QRectF(1.5, 4.5, 9, 7), 1.5, 1.5);
    p.drawPolygon(QPolygonF({QPointF(10.5, 6.5), QPointF(14.5, 4.5), QPointF(14.5, 11.5), QPointF(10.5, 9.5)}));
    p.setBrush(QColor(230, 240, 250));
    p.drawEllipse(QPointF(6, 8), 2, 2);
}

void alarm(QPainter &p)
{
    p.setPen(QPen(QColor(60, 10, 10), 1));
    p.setBrush(QColor(235, 60, 50));
    p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 14.5), QPointF(1, 14.5)}));
    // With round caps the 2-wide line reaches from y 5 to 11, and drawPoint gives a round dot from
    // 11.5 to 13.5, which leaves a thin gap between them.
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 6), QPointF(8, 10));
    p.drawPoint(QPointF(8, 12.5));
}

void mapLink(QPainter &p)
{
    p.setPen(QPen(QColor(20, 50, 20), 1));
    p.setBrush(QColor(120, 200, 110));
    p.drawPolygon(QPolygonF({QPointF(1, 3), QPointF(5.5, 1.5), QPointF(10.5, 3), QPointF(15, 1.5), QPointF(15, 13),
                             QPointF(10.5, 14.5), QPointF(5.5, 13), QPointF(1, 14.5)}));
    p.drawLine(QPointF(5.5, 1.5), QPointF(5.5, 13));
    p.drawLine(QPointF(10.5, 3), QPointF(10.5, 14.5));
    // The pen is dropped so that the pin gets no outline; its circle spans x 5.5 to 10.5, exactly
    // between the two folds.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    QPainterPath pin;
    pin.addEllipse(QPointF(8, 6.5), 2.5, 2.5);
    p.drawPath(pin);
}

const QColor kPanelInk(40, 70, 130);

// An arrow pointing up, turned by the given angle about the middle.
void arrow(QPainter &p, qreal angle)
{
    // The origin moves to the middle first, so the turn is about (8, 8) and not the corner. Since
    // y points down, positive angles turn clockwise: at 90 the tip (0, -5) lands on (5, 0) and
    // points right.
    p.translate(8, 8);
    p.rotate(angle);
    p.setPen(Qt::NoPen);
    p.setBrush(kPanelInk);
    p.drawPolygon(QPolygonF({QPointF(0, -5), QPointF(5, 3), QPointF(-5, 3)}));
}

void zoomSign(QPainter &p, bool plus)
{
    // Flat caps keep the bars exactly 10 long, from 3 to 13; a width of 2 about 8 fills two whole
    // pixel rows.
    p.setPen(QPen(kPanelInk, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
    if (plus)
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
}

void groove(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 170, 210));
    p.drawRoundedRect(QRectF(2, 0, 6, 8), 2, 2);
}

void handle(QPainter &p)
{
    p.setPen(QPen(kPanelInk, 1));
    p.setBrush(QColor(210, 220, 240));
    // With half the pen's width on each side, the outline reaches from 0 to 20 and from 0 to 9,
    // just filling the 20 x 9 picture.
    p.drawRoundedRect(QRectF(0.5, 0.5, 19, 8), 3, 3);
}

// The thumbnail's toggle: a corner triangle pointing where the overview goes.
void corner(QPainter &p, bool topLeft)
{
    // The backing is partly transparent, so what lies under the toggle still shows faintly
    // through.
    p.fillRect(QRect(0, 0, 15, 15), QColor(255, 255, 255, 200));
    p.setPen(Qt::NoPen);
    p.setBrush(kPanelInk);
    if (topLeft)
        p.drawPolygon(QPolygonF({QPointF(2, 2), QPointF(12, 2), QPointF(2, 12)}));
    else
        p.drawPolygon(QPolygonF({QPointF(13, 13), QPointF(3, 13), QPointF(13, 3)}));
}

} // namespace

// Returns 2 for a wrong call, 1 when the folder or a picture cannot be written, and 0 otherwise.
// No application object is needed to paint plain shapes on a QImage.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/images");
    // mkpath makes missing parent folders too and succeeds when the folder exists already.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // Every picture is drawn while this array is built, before the first file is written. The
    // lambdas supply the angle or flag, as picture() calls its function with the painter alone.
    const struct {
        const char *name;
        QImage image;
    } pictures[] = {{"map_camera.png", picture(camera)}, {"map_Alarm.png", picture(alarm)}, {"map_scene.png", picture(mapLink)},
        {"up.png", picture([](QPainter &p) { arrow(p, 0); })},
        {"right.png", picture([](QPainter &p) { arrow(p, 90); })},
        {"down.png", picture([](QPainter &p) { arrow(p, 180); })},
        {"left.png", picture([](QPainter &p) { arrow(p, 270); })},
        {"larger.png", picture([](QPainter &p) { zoomSign(p, true); })},
        {"smaller.png", picture([](QPainter &p) { zoomSign(p, false); })},
        {"groove.png", picture(groove, 10, 8)},
        {"block.png", picture(handle, 20, 9)},
        {"topleft.png", picture([](QPainter &p) { corner(p, true); }, 15, 15)},
        {"bottomright.png", picture([](QPainter &p) { corner(p, false); }, 15, 15)}};
    // The first failed save ends the run; files written before it stay.
    for (const auto &picture : pictures) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(picture.name);
        if (!picture.image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
