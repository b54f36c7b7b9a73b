/*
 * Keeps one open flag and shows it as an arrow, painted in paintEvent or given as a picture
 * through the style sheet. A left press on a clickable title runs setChecked, which stores the
 * flag, reports it and refreshes the look, and then emits clicked.
 */
#include "eladtictitle.h"

#include "appcontext.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QVBoxLayout>

namespace {
QString Picture(const QString &key)
{
    return CAppContext::GetInstance()->IconFile(key, QStringLiteral("MainWnd"));
}
} // namespace

CEladticTitle::CEladticTitle(QWidget *)
    : QLabel(nullptr)
{
    setStyleSheet(QStringLiteral("QLabel#title{font-size:12;color:#FFFFFF;}"));
    QVBoxLayout *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The label is a member and is destroyed before the QWidget base deletes its children, so
    // parenting it here causes no double delete.
    layout->addWidget(&m_textLabel);
}

CEladticTitle::CEladticTitle(const QString &text, bool paintedArrow)
    : QLabel(nullptr)
    , m_paintedArrow(paintedArrow ? 1 : 0)
{
    m_textLabel.setText(text);
    setObjectName(QStringLiteral("title"));
    int height = 20;
    if (paintedArrow)
        setStyleSheet(QStringLiteral("QFrame#title{font-size:12;color:#FFFFFF;}"));
    else
        height = QPixmap(Picture(QStringLiteral("eladtic"))).height();
    setMinimumHeight(height);
    setMaximumHeight(height);
    QVBoxLayout *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->addWidget(&m_textLabel);
}

void CEladticTitle::setTitleText(const QString &text)
{
    m_paintedArrow = 1;
    m_textLabel.setText(text);
    QFont f = m_textLabel.font();
    f.setBold(true);
    m_textLabel.setFont(f);
    // Measured after the bold font is set, since bold text is wider.
    m_textLabel.adjustSize();
    setFixedWidth(m_textLabel.width());
}

void CEladticTitle::setChecked(bool open)
{
    m_checked = open;
    emit checked(open);
    // The painted form has no picture to swap; the update() below redraws its arrow.
    if (!m_paintedArrow) {
        setStyleSheet(QStringLiteral("QFrame#title{background-image:url(%1);} QLabel{font-size:12;color:#FFFFFF;}")
                          .arg(Picture(open ? QStringLiteral("eladticck") : QStringLiteral("eladtic"))));
    }
    update();
}

void CEladticTitle::mousePressEvent(QMouseEvent *event)
{
    if (!m_clickable || event->button() != Qt::LeftButton)
        return;
    setChecked(!m_checked);
    // isChecked() already gives the new state here.
    emit clicked();
}

void CEladticTitle::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!m_paintedArrow)
        return;
    const int w = width();
    QPolygon arrow;
    // With w = 100, open gives (84,8), (91,8), (87,12), pointing down, and closed gives (90,9),
    // (86,5), (86,13), pointing right.
    if (m_checked)
        arrow << QPoint(w - 16, 8) << QPoint(w - 9, 8) << QPoint(w - 13, 12);
    else
        arrow << QPoint(w - 10, 9) << QPoint(w - 14, 5) << QPoint(w - 14, 13);
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    painter.drawPolygon(arrow);
}
