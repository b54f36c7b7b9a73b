// Draws the pane library's pictures into <Resources>: wndBackGround.png, icons/panegrid/*.png and
// buttons/panegrid/*.png and buttons/PlaybackThumb.png. The skin files name them relative to the icons and buttons
// folders.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QPolygonF>
#include <QRadialGradient>
#include <QVector>
#include <cmath>
#include <cstdio>

namespace {

// A new QImage holds undefined pixels, so it is cleared before anything is drawn. The alpha format
// keeps the area around a shape transparent in the PNG.
QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// Reports a failure and returns it instead of ending the program, so main can go on with the other
// pictures.
bool save(const QImage& img, const QString& path)
{
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Pane background: a dark vignette with a camera outline.
QImage background()
{
    // No alpha is needed and no clearing either, because the gradient fills the whole rectangle.
    QImage img(352, 288, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred on the picture. The corners are about 227 pixels away, just past the radius of 220,
    // so they get the plain outer colour.
    QRadialGradient g(176, 144, 220);
    g.setColorAt(0, QColor(52, 58, 68));
    g.setColorAt(1, QColor(22, 24, 28));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(92, 102, 118), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(116, 114, 90, 60), 10, 10);
    // The lens hood starts at x 206, the right edge of the body (116 + 90), and the circle below
    // sits in the body's middle.
    p.drawPolygon(QPolygonF({QPointF(206, 132), QPointF(238, 116), QPointF(238, 172), QPointF(206, 156)}));
    p.drawEllipse(QPointF(161, 144), 14, 14);
    return img;
}

// The shape is drawn pointing right around the origin, then moved to c and turned by angle. Angles
// are degrees and run clockwise on screen because y grows downward, so -90 points up. Saving and
// restoring leaves the caller's painter, its pen and its transform as they were.
void arrow(QPainter& p, QPointF c, double angle, double len, const QColor& colour)
{
    p.save();
    p.translate(c);
    p.rotate(angle);
    QPainterPath path;
    // Everything scales with len. For 14 the tip is 14 ahead of c, the head starts at 2.1 and is
    // 7.7 to each side, and the shaft is 2.8 to each side and ends 8.4 behind.
    path.moveTo(len, 0);
    path.lineTo(len * 0.15, -len * 0.55);
    path.lineTo(len * 0.15, -len * 0.2);
    path.lineTo(-len * 0.6, -len * 0.2);
    path.lineTo(-len * 0.6, len * 0.2);
    path.lineTo(len * 0.15, len * 0.2);
    path.lineTo(len * 0.15, len * 0.55);
    path.closeSubpath();
    p.setPen(QPen(QColor(20, 20, 20), 1.5));
    p.setBrush(colour);
    p.drawPath(path);
    p.restore();
}

// PTZ cursors: an arrow in the code's direction, a ring for the centre, a hand-like square for dragging.
QImage cursorPicture(double angle, bool centre, bool drag)
{
    QImage img = blank(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill(255, 214, 64);
    // centre wins over drag, and angle counts only when both are false.
    if (centre) {
        p.setPen(QPen(QColor(20, 20, 20), 2));
        p.setBrush(fill);
        // The middle of the picture is the point that acts: QSubWidget::SetCursorCode puts the hot
        // spot at half the width and height.
        p.drawEllipse(QPointF(16, 16), 8, 8);
        p.setBrush(QColor(20, 20, 20));
        p.drawEllipse(QPointF(16, 16), 2, 2);
    } else if (drag) {
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        p.setBrush(fill);
        p.drawRect(QRectF(6, 9, 20, 14));
        // Drawn second, so it covers part of the first sheet and the two look stacked.
        p.drawRect(QRectF(10, 5, 20, 14));
    } else {
        // From (16, 16) a length of 14 puts the tip at 30, which leaves room for the outline
        // within 32 pixels.
        arrow(p, QPointF(16, 16), angle, 14, fill);
    }
    return img;
}

// Bar and pane icons, 16 x 16.
QImage icon(const QString& key)
{
    // A key that matches none of the branches leaves the picture fully transparent, and it is
    // still saved.
    QImage img = blank(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor light(226, 230, 236);
    if (key == "stop") {
        p.setPen(Qt::NoPen);
        p.setBrush(light);
        p.drawRoundedRect(QRectF(3, 3, 10, 10), 2, 2);
    } else if (key == "snapshot") {
        p.setPen(QPen(light, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 2, 2);
        p.drawEllipse(QPointF(8, 9), 2.6, 2.6);
        // These three lines form the hump on the body's upper edge at y 4.5.
        p.drawLine(QPointF(5, 4.5), QPointF(6.5, 2.5));
        p.drawLine(QPointF(6.5, 2.5), QPointF(9.5, 2.5));
        p.drawLine(QPointF(9.5, 2.5), QPointF(11, 4.5));
    } else if (key == "record" || key == "unrecord") {
        p.setPen(QPen(light, 1.5));
        // Both keys share the disc: red for one, grey with a slash added for the other.
        p.setBrush(key == "record" ? QColor(226, 52, 52) : QColor(120, 124, 132));
        p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
        if (key == "unrecord")
            p.drawLine(QPointF(3.5, 12.5), QPointF(12.5, 3.5));
    } else if (key == "audio" || key == "unaudio") {
        p.setPen(Qt::NoPen);
        p.setBrush(light);
        p.drawPolygon(QPolygonF({QPointF(2, 6), QPointF(5, 6), QPointF(9, 2.5), QPointF(9, 13.5), QPointF(5, 10),
                                 QPointF(2, 10)}));
        p.setPen(QPen(key == "audio" ? QColor(96, 200, 120) : QColor(226, 72, 72), 1.5));
        if (key == "audio") {
            p.setBrush(Qt::NoBrush);
            // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. Starting
            // at -60 and spanning 120 gives an arc that opens evenly to the right of the speaker.
            p.drawArc(QRectF(7, 4, 6, 8), -60 * 16, 120 * 16);
            p.drawArc(QRectF(6, 2, 9, 12), -60 * 16, 120 * 16);
        } else {
            p.drawLine(QPointF(11, 5.5), QPointF(15, 10.5));
            p.drawLine(QPointF(15, 5.5), QPointF(11, 10.5));
        }
    } else if (key == "config") {
        p.setPen(QPen(light, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
        for (int i = 0; i < 8; ++i) {
            // Eight teeth, 45 degrees apart, from radius 5 to 7 around the ring. For i = 0 the
            // tooth runs from (13, 8) to (15, 8).
            const double a = i * 3.1415926 / 4;
            p.drawLine(QPointF(8 + 5 * std::cos(a), 8 + 5 * std::sin(a)),
                       QPointF(8 + 7 * std::cos(a), 8 + 7 * std::sin(a)));
        }
    }
    return img;
}

// A square on the layout's grid: c is its column, r its row and k its edge length in grid units;
// countButton scales them to pixels.
struct Cell {
    int c, r, k;
};

// Cells of the pane layouts shown on the pane-count buttons.
QVector<Cell> layoutCells(int n, int& s)
{
    // Besides the cells this returns in s how many grid units make up one side, which the caller
    // needs for the scale.
    QVector<Cell> cells;
    // One cell of 2 x 2 and five single ones fill the 3 x 3 grid: 4 + 5 = 9.
    if (n == 6) {
        s = 3;
        cells = {{0, 0, 2}, {2, 0, 1}, {2, 1, 1}, {0, 2, 1}, {1, 2, 1}, {2, 2, 1}};
    } else if (n == 8) {
        s = 4;
        cells = {{0, 0, 3}, {3, 0, 1}, {3, 1, 1}, {3, 2, 1}, {0, 3, 1}, {1, 3, 1}, {2, 3, 1}, {3, 3, 1}};
    } else {
        // Works for square numbers only, since s is the whole root of n. For n = 9, s is 3 and i =
        // 5 lands in column 2, row 1.
        s = int(std::sqrt(double(n)));
        for (int i = 0; i < n; ++i)
            cells.append({i % s, i / s, 1});
    }
    return cells;
}

// Pane-count button, state 0 normal, 1 hover, 2 checked, 3 disabled; n 0 draws the "more" button.
QImage countButton(int n, int state)
{
    const int w = 24, h = 22;
    QImage img = blank(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[4] = {QColor(58, 63, 72), QColor(76, 84, 96), QColor(38, 112, 184), QColor(48, 50, 54)};
    const QColor lines[4] = {QColor(200, 206, 214), QColor(236, 240, 246), QColor(255, 255, 255),
                             QColor(110, 112, 116)};
    p.setPen(QPen(QColor(24, 26, 30), 1));
    // state indexes the colour tables directly, so it has to be 0 to 3.
    p.setBrush(faces[state]);
    // The half-pixel offset puts a one-pixel outline on whole pixels, which keeps it sharp under
    // antialiasing.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    const QRectF area(5, 4, 14, 14);
    p.setPen(QPen(lines[state], 1));
    p.setBrush(Qt::NoBrush);
    // Has to return before the grid is worked out: with n = 0 layoutCells would set s to 0 and the
    // cell size would be divided by it. The dots sit at x 7, 12 and 17, around the middle of the
    // area.
    if (n == 0) {
        p.setBrush(lines[state]);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(7 + i * 5, 11), 1.6, 1.6);
        return img;
    }
    int s = 1;
    const QVector<Cell> cells = layoutCells(n, s);
    // The area is 14 pixels wide, so 16 panes get cells of 3.5 pixels, and the large cell of the
    // 6-pane layout is about 9.3 wide.
    const double cell = area.width() / s;
    for (const Cell& c : cells)
        p.drawRect(QRectF(area.left() + c.c * cell, area.top() + c.r * cell, c.k * cell, c.k * cell));
    return img;
}

// Alarm pane stop button: state 0 normal, 1 hover, 2 click, 3 disabled.
QImage alarmStop(int state)
{
    QImage img = blank(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[4] = {QColor(196, 52, 52), QColor(232, 80, 80), QColor(150, 30, 30), QColor(110, 110, 110)};
    p.setPen(Qt::NoPen);
    // As in countButton, state must be 0 to 3.
    p.setBrush(faces[state]);
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
    return img;
}

// Playback bar buttons, 27 x 27: state 0 normal, 1 hover, 2 click, 3 disabled; checked adds 4.
void glyph(QPainter& p, const QString& g, const QColor& c)
{
    // Glyphs are placed for the 27 x 27 button, whose middle is (13.5, 13.5). A name without a
    // branch draws nothing, which is why barButton translates \"playpause\" first.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    if (g == "play") {
        p.drawPolygon(QPolygonF({QPointF(10, 7), QPointF(20, 13.5), QPointF(10, 20)}));
    } else if (g == "pause") {
        p.drawRect(QRectF(9, 7, 3.5, 13));
        p.drawRect(QRectF(14.5, 7, 3.5, 13));
    } else if (g == "pbstop") {
        p.drawRoundedRect(QRectF(8, 8, 11, 11), 1.5, 1.5);
    } else if (g == "fast" || g == "slow") {
        // One formula serves both directions, as dir mirrors it around x 13.5. For \"fast\" the
        // triangles start at 8.5 and 14.5 and point right; for \"slow\" they start at 18.5 and
        // 12.5 and point left.
        const double dir = g == "fast" ? 1 : -1;
        for (int i = 0; i < 2; ++i) {
            const double x0 = 13.5 + dir * (i * 6 - 5);
            p.drawPolygon(QPolygonF({QPointF(x0, 8), QPointF(x0 + dir * 6, 13.5), QPointF(x0, 19)}));
        }
    } else if (g == "open") {
        p.drawPolygon(QPolygonF({QPointF(6, 9), QPointF(11, 9), QPointF(12.5, 11), QPointF(21, 11), QPointF(21, 19),
                                 QPointF(6, 19)}));
    } else if (g == "playshot") {
        p.drawRoundedRect(QRectF(6, 10, 15, 10), 2, 2);
        p.drawRect(QRectF(10, 7.5, 7, 3));
        // Details cut into the glyph use a fixed dark colour, so they do not change with the
        // button's state.
        p.setBrush(QColor(40, 44, 50));
        p.drawEllipse(QPointF(13.5, 15), 2.8, 2.8);
    } else if (g == "save" || g == "saving") {
        p.drawRoundedRect(QRectF(7, 7, 13, 13), 1.5, 1.5);
        p.setBrush(QColor(40, 44, 50));
        p.drawRect(QRectF(9.5, 8, 8, 4));
        if (g == "saving") {
            p.setBrush(QColor(232, 60, 60));
            p.drawEllipse(QPointF(13.5, 16), 2.6, 2.6);
        }
    } else if (g == "switchbar") {
        p.drawRect(QRectF(6, 8, 15, 3));
        p.drawRect(QRectF(6, 16, 15, 3));
        p.drawPolygon(QPolygonF({QPointF(17, 5.5), QPointF(21.5, 9.5), QPointF(17, 13.5)}));
        p.drawPolygon(QPolygonF({QPointF(10, 13.5), QPointF(5.5, 17.5), QPointF(10, 21.5)}));
    }
}

QImage barButton(const QString& g, int state)
{
    QImage img = blank(27, 27);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // State 0 to 7 packs two things: 4 and up means checked, and the remainder picks the colours.
    // State 5 is checked with s = 1, the hover colours.
    const bool checked = state >= 4;
    const int s = state % 4;
    const QColor faces[4] = {QColor(58, 63, 72), QColor(76, 84, 96), QColor(38, 112, 184), QColor(48, 50, 54)};
    const QColor marks[4] = {QColor(226, 230, 236), QColor(255, 255, 255), QColor(255, 255, 255),
                             QColor(110, 112, 116)};
    p.setPen(QPen(QColor(24, 26, 30), 1));
    // Checked faces are the same colours made darker by a factor of 1.3. The disabled face is left
    // alone, so it looks the same checked or not.
    p.setBrush(checked && s != 3 ? faces[s].darker(130) : faces[s]);
    p.drawRoundedRect(QRectF(0.5, 0.5, 26, 26), 4, 4);
    // Only these two names change their glyph with the checked state; the others are drawn as
    // named.
    QString shown = g;
    if (g == "playpause")
        shown = checked ? "pause" : "play";
    else if (g == "save" && checked)
        shown = "saving";
    glyph(p, shown, marks[s]);
    return img;
}

// The time line's thumb: a small orange marker pointing up at the coloured line.
QImage playbackThumb()
{
    QImage img = blank(11, 12);
    QPainter p(&img);
    // Hard edges leave each pixel fully opaque or fully transparent, which suits CShapeWidget, as
    // it cuts its window mask from the picture's transparency.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(60, 30, 10));
    p.setBrush(QColor(240, 130, 30));
    // The points reach 10 and 11, the last column and row of the 11 x 12 picture.
    p.drawPolygon(QPolygon({QPoint(5, 0), QPoint(10, 5), QPoint(10, 11), QPoint(0, 11), QPoint(0, 5)}));
    return img;
}

} // namespace

// Exits with 2 for wrong arguments, 1 when a folder or any picture could not be written, and 0
// otherwise.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: panegrid_skinart <Resources folder>\n");
        return 2;
    }
    const QDir res(QString::fromLocal8Bit(argv[1]));
    // Done before any drawing because saving an image does not create folders. mkpath adds missing
    // parents and also succeeds when the folder already exists.
    if (!QDir().mkpath(res.filePath("icons/panegrid")) || !QDir().mkpath(res.filePath("buttons/panegrid"))) {
        std::fprintf(stderr, "cannot create the picture folders under %s\n", argv[1]);
        return 1;
    }
    // The later results are joined with &=, which still runs each save after one has failed; a
    // short-circuiting && would skip the rest.
    bool ok = save(background(), res.filePath("wndBackGround.png"));

    const QString icons = res.filePath("icons/panegrid/");
    // Each key selects the drawing in icon() and names the file, so a new key needs a branch there
    // too.
    for (const char* key : {"stop", "snapshot", "record", "unrecord", "audio", "unaudio", "config"})
        ok &= save(icon(key), icons + key + ".png");
    struct Ptz {
        const char* key;
        double angle;
    };
    // Angles are those of arrow(): 0 is right, 90 down, -90 up. The names are the cursor keys
    // QSubWidget uses.
    const Ptz ptz[] = {{"ptzup", -90},       {"ptzdown", 90},        {"ptzleft", 180},     {"ptzright", 0},
                       {"ptzleftup", -135},  {"ptzleftdown", 135},   {"ptzrightup", -45},  {"ptzrightdown", 45}};
    for (const Ptz& d : ptz)
        ok &= save(cursorPicture(d.angle, false, false), icons + d.key + ".png");
    ok &= save(cursorPicture(0, true, false), icons + "ptzcenter.png");
    ok &= save(cursorPicture(0, false, true), icons + "window_Drag.png");

    const QString buttons = res.filePath("buttons/panegrid/");
    // The position is the state passed to countButton, so the order must match its colour tables;
    // n = 4 with s = 1 writes wnd4_hover.png.
    const char* const states[4] = {"normal", "hover", "check", "disable"};
    for (int n : {1, 4, 6, 8, 9, 16, 0}) {
        const QString name = n ? QStringLiteral("wnd%1").arg(n) : QStringLiteral("wndmore");
        for (int s = 0; s < 4; ++s)
            ok &= save(countButton(n, s), buttons + name + "_" + states[s] + ".png");
    }
    const char* const stopStates[4] = {"normal", "hover", "click", "disable"};
    for (int s = 0; s < 4; ++s)
        ok &= save(alarmStop(s), buttons + "alarmstop_" + stopStates[s] + ".png");
    // The order follows barButton's state number, with the checked names in the upper four places.
    // Buttons that cannot be checked stop after the first four.
    const char* const barStates[8] = {"normal", "hover", "click", "disable",
                                      "check_normal", "check_hover", "check_click", "check_disable"};
    struct Bar {
        const char* name;
        bool checkable;
    };
    const Bar bar[] = {{"playpause", true}, {"pbstop", false}, {"fast", false}, {"slow", false},
                       {"open", false},     {"playshot", false}, {"save", true}, {"switchbar", false}};
    for (const Bar& b : bar) {
        for (int s = 0; s < (b.checkable ? 8 : 4); ++s)
            ok &= save(barButton(b.name, s), buttons + b.name + "_" + barStates[s] + ".png");
    }
    // Goes directly into buttons, where CShapeWidget looks for it.
    ok &= save(playbackThumb(), res.filePath("buttons/PlaybackThumb.png"));
    return ok ? 0 : 1;
}
