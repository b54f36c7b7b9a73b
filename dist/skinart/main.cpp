// Draws the program's own large skin pictures into a Resources folder, so no binary pictures live in the
// source tree: the login dialog's background.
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

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: orv3_skinart <Resources folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    return drawLoginBackground(folder + QStringLiteral("/loginDlg_back.png")) ? 0 : 1;
}
