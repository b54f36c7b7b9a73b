// Draws the program's own large skin pictures into a Resources folder, so no binary pictures live in the
// source tree: the login dialog's background and the message box's button plates.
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

// The message box's and about box's OK/Cancel plates (81 x 31): normal, hover and press.
static bool drawBoxButtons(const QString &buttons)
{
    QDir().mkpath(buttons);
    struct Plate { const char *name; QColor top, bottom, edge; };
    const Plate plates[] = {
        {"sys_bdbtn_normal.png", QColor(0x4a, 0x52, 0x5e), QColor(0x36, 0x3c, 0x45), QColor(0x5a, 0x66, 0x78)},
        {"sys_bdbtn_hover.png", QColor(0x3f, 0x7f, 0xef), QColor(0x2d, 0x6c, 0xdf), QColor(0x6a, 0x9c, 0xf2)},
        {"sys_bdbtn_press.png", QColor(0x1f, 0x56, 0xb8), QColor(0x2d, 0x6c, 0xdf), QColor(0x17, 0x43, 0x90)},
    };
    for (const Plate &plate : plates) {
        QImage image(81, 31, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient body(0, 0, 0, 31);
        body.setColorAt(0.0, plate.top);
        body.setColorAt(1.0, plate.bottom);
        p.setPen(QPen(plate.edge, 1));
        p.setBrush(body);
        p.drawRoundedRect(QRectF(0.5, 0.5, 80, 30), 3, 3);
        p.end();
        if (!image.save(buttons + QLatin1Char('/') + QLatin1String(plate.name), "PNG"))
            return false;
    }
    return true;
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
    return drawBoxButtons(folder + QStringLiteral("/buttons")) ? 0 : 1;
}
