// Draws the program's own large skin pictures into a Resources folder, so no binary pictures live in the
// source tree: the login dialog's background, the message box's and the Tavor login's button plates, the main
// window's text logo and its account-menu key.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>

static bool drawLoginBackground(const QString &path)
{
    QImage image(428, 308, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 0, 0, 308);
    body.setColorAt(0.0, QColor(0x2b, 0x31, 0x3a));
    body.setColorAt(1.0, QColor(0x16, 0x1a, 0x20));
    p.setPen(QPen(QColor(0x3a, 0x7b, 0xd5), 1));
    p.setBrush(body);
    p.drawRect(0, 0, 427, 307);
    // Title band the frameless dialog is dragged by.
    p.fillRect(1, 1, 426, 29, QColor(0x1f, 0x4e, 0x8c));
    p.end();
    return image.save(path, "PNG");
}

// One button plate (81 x 31): a rounded body in a top-to-bottom gradient with a one-pixel edge.
static bool drawPlate(const QString &path, const QColor &top, const QColor &bottom, const QColor &edge)
{
    QImage image(81, 31, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 0, 0, 31);
    body.setColorAt(0.0, top);
    body.setColorAt(1.0, bottom);
    p.setPen(QPen(edge, 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(0.5, 0.5, 80, 30), 3, 3);
    p.end();
    return image.save(path, "PNG");
}

// The message box's and about box's OK/Cancel plates: normal, hover and press; and the face of the Tavor
// skin's login buttons, one picture for every state.
static bool drawBoxButtons(const QString &buttons)
{
    QDir().mkpath(buttons);
    struct Plate { const char *name; QColor top, bottom, edge; };
    const Plate plates[] = {
        {"sys_bdbtn_normal.png", QColor(0x4a, 0x52, 0x5e), QColor(0x36, 0x3c, 0x45), QColor(0x5a, 0x66, 0x78)},
        {"sys_bdbtn_hover.png", QColor(0x3f, 0x7f, 0xef), QColor(0x2d, 0x6c, 0xdf), QColor(0x6a, 0x9c, 0xf2)},
        {"sys_bdbtn_press.png", QColor(0x1f, 0x56, 0xb8), QColor(0x2d, 0x6c, 0xdf), QColor(0x17, 0x43, 0x90)},
        {"Tavor_login.png", QColor(0x2f, 0x8f, 0x83), QColor(0x1d, 0x6b, 0x62), QColor(0x5a, 0xb8, 0xab)},
    };
    for (const Plate &plate : plates)
        if (!drawPlate(buttons + QLatin1Char('/') + QLatin1String(plate.name), plate.top, plate.bottom, plate.edge))
            return false;
    return true;
}

// The main window's logo (260 x 40) on the top bar's colour.
static bool drawTextLogo(const QString &path)
{
    QImage image(260, 40, QImage::Format_ARGB32);
    image.fill(QColor(0x1f, 0x23, 0x29));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setBrush(QColor(0x2d, 0x6c, 0xdf));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(10, 8, 24, 24), 4, 4);
    p.setBrush(QColor(0x1f, 0x23, 0x29));
    p.drawEllipse(QRectF(16, 14, 12, 12));
    // Drawn without fonts (the tool runs without a GUI application): a row of
    // rising level bars beside the mark.
    for (int i = 0; i < 6; ++i) {
        const int h = 8 + i * 3;
        p.setBrush(i % 2 ? QColor(0x8a, 0x93, 0xa0) : QColor(0xe6, 0xea, 0xf0));
        p.drawRect(QRectF(46 + i * 10, 32 - h, 6, h));
    }
    p.end();
    return image.save(path, "PNG");
}

// The account-menu key of the main window's top bar (20 x 15): normal, pressed and disabled.
static bool drawKeyButtons(const QString &buttons)
{
    QDir().mkpath(buttons);
    struct Key { const char *name; QColor glyph, plate; };
    const Key keys[] = {
        {"key_norm.png", QColor(0xc8, 0xcd, 0xd4), QColor(0x3a, 0x3f, 0x47)},
        {"key_press.png", QColor(0xff, 0xff, 0xff), QColor(0x2d, 0x6c, 0xdf)},
        {"key_disable.png", QColor(0x6a, 0x70, 0x78), QColor(0x2e, 0x32, 0x38)},
    };
    for (const Key &key : keys) {
        QImage image(20, 15, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(key.plate);
        p.drawRoundedRect(QRectF(0, 0, 20, 15), 2, 2);
        // A key: a ring and a shaft with one bit.
        p.setPen(QPen(key.glyph, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3, 4, 6, 6));
        p.drawLine(QPointF(9, 7), QPointF(17, 7));
        p.drawLine(QPointF(15, 7), QPointF(15, 10));
        p.end();
        if (!image.save(buttons + QLatin1Char('/') + QLatin1String(key.name), "PNG"))
            return false;
    }
    return true;
}

// The on/off switch (31 x 17) of the backup switch and the tour entries, in buttons/ and icons/.
static bool drawSwitches(const QString &folder)
{
    for (const char *sub : {"/buttons", "/icons"}) {
        const QString dir = folder + QLatin1String(sub);
        QDir().mkpath(dir);
        for (bool on : {false, true}) {
            QImage image(31, 17, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(on ? QColor(0x1f, 0x56, 0xb8) : QColor(0x6a, 0x70, 0x78), 1));
            p.setBrush(on ? QColor(0x2d, 0x6c, 0xdf) : QColor(0x3a, 0x3f, 0x47));
            p.drawRoundedRect(QRectF(0.5, 0.5, 30, 16), 8, 8);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xe6, 0xea, 0xf0));
            p.drawEllipse(on ? QRectF(16, 2, 13, 13) : QRectF(2, 2, 13, 13));
            p.end();
            if (!image.save(dir + (on ? QStringLiteral("/on.png") : QStringLiteral("/off.png")), "PNG"))
                return false;
        }
    }
    return true;
}

// The PTZ panel's direction disc (127 x 127): a ring of eight arrows round a centre button. Each of the
// pad's buttons is masked to its own sector, so one full picture per state serves all nine.
static bool drawPtzDisc(const QString &buttons)
{
    QDir().mkpath(buttons);
    struct Disc { const char *name; QColor ringTop, ringBottom, arrow, centre; };
    const Disc discs[] = {
        {"ptz_disc_normal.png", QColor(0x4a, 0x52, 0x5e), QColor(0x2e, 0x33, 0x3b), QColor(0xc8, 0xcd, 0xd4), QColor(0x3a, 0x3f, 0x47)},
        {"ptz_disc_hover.png", QColor(0x3f, 0x7f, 0xef), QColor(0x2d, 0x6c, 0xdf), QColor(0xff, 0xff, 0xff), QColor(0x2d, 0x6c, 0xdf)},
        {"ptz_disc_press.png", QColor(0x1f, 0x56, 0xb8), QColor(0x17, 0x43, 0x90), QColor(0xff, 0xff, 0xff), QColor(0x1f, 0x56, 0xb8)},
    };
    const QPointF c(62.0, 62.0);
    for (const Disc &disc : discs) {
        QImage image(127, 127, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient ring(0, 0, 0, 127);
        ring.setColorAt(0.0, disc.ringTop);
        ring.setColorAt(1.0, disc.ringBottom);
        p.setPen(QPen(QColor(0x13, 0x13, 0x13), 1));
        p.setBrush(ring);
        p.drawEllipse(c, 61.5, 61.5);
        p.setBrush(disc.centre);
        p.drawEllipse(c, 25.0, 25.0);
        p.setPen(Qt::NoPen);
        p.setBrush(disc.arrow);
        for (int d = 0; d < 8; ++d) {
            p.save();
            p.translate(c);
            p.rotate(45.0 * d);
            const QPointF tip[] = {QPointF(0, -52), QPointF(-7, -38), QPointF(7, -38)};
            p.drawPolygon(tip, 3);
            p.restore();
        }
        p.drawEllipse(c, 5.0, 5.0);
        p.end();
        if (!image.save(buttons + QLatin1Char('/') + QLatin1String(disc.name), "PNG"))
            return false;
    }
    return true;
}

// The side panel's section title bars (260 x 22), closed (+) and open (-); the sign sits where the
// panel's narrower sections still show it.
static bool drawSectionTitles(const QString &icons)
{
    QDir().mkpath(icons);
    for (bool open : {false, true}) {
        QImage image(260, 22, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        QLinearGradient bar(0, 0, 0, 22);
        bar.setColorAt(0.0, QColor(0x3a, 0x40, 0x4a));
        bar.setColorAt(1.0, QColor(0x2a, 0x2f, 0x37));
        p.fillRect(0, 0, 260, 22, bar);
        p.fillRect(0, 21, 260, 1, QColor(0x2d, 0x6c, 0xdf));
        p.setPen(QPen(QColor(0xe6, 0xea, 0xf0), 2));
        p.drawLine(QPointF(223, 11), QPointF(233, 11));
        if (!open)
            p.drawLine(QPointF(228, 6), QPointF(228, 16));
        p.end();
        if (!image.save(icons + (open ? QStringLiteral("/eladticck_bar.png") : QStringLiteral("/eladtic_bar.png")), "PNG"))
            return false;
    }
    return true;
}

// The tick of a checked check box (12 x 12, white on transparent); the style sheet lays it on the box's blue.
static bool drawCheckTick(const QString &icons)
{
    QDir().mkpath(icons);
    QImage image(12, 12, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xff, 0xff, 0xff), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF tick[] = {QPointF(2.5, 6.5), QPointF(5, 9), QPointF(9.5, 3)};
    p.drawPolyline(tick, 3);
    p.end();
    return image.save(icons + QStringLiteral("/check_tick.png"), "PNG");
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: orv3_skinart <Resources folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    if (!drawLoginBackground(folder + QStringLiteral("/loginDlg_back.png")))
        return 1;
    if (!drawTextLogo(folder + QStringLiteral("/NVRLogoText.png")) || !drawKeyButtons(folder + QStringLiteral("/buttons")))
        return 1;
    if (!drawSwitches(folder) || !drawPtzDisc(folder + QStringLiteral("/buttons"))
        || !drawSectionTitles(folder + QStringLiteral("/icons")) || !drawCheckTick(folder + QStringLiteral("/icons")))
        return 1;
    return drawBoxButtons(folder + QStringLiteral("/buttons")) ? 0 : 1;
}
