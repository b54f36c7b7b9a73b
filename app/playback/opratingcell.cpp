/*
 * Builds the one or two text links of a result row and turns a click on either into a signal
 * carrying the row number given at construction. Both links come from one helper, and the width
 * calculation repeats that helper's bold, underlined font, so a column sized with it matches what
 * is drawn. The row number is stored, not looked up, so it does not follow the cell if rows move.
 */
#include "opratingcell.h"

#include "core/initlanguage.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QTableWidget>
#include <QToolButton>

namespace {

QToolButton *Link(const char *key, QWidget *parent)
{
    auto *link = new QToolButton(parent);
    QFont font = link->font();
    font.setBold(true);
    font.setUnderline(true);
    link->setFont(font);
    link->setCursor(Qt::PointingHandCursor);
    // A light link blue: the result list stands on the dark skin, where plain blue does not read.
    link->setStyleSheet(QStringLiteral("QToolButton{border:0px;color:rgb(110,170,255)}"));
    link->setText(CInitLanguage::Translate(QString::fromLatin1(key)));
    return link;
}

} // namespace

int COpratingCell::NeededWidth(const QFont &font)
{
    QFont link = font;
    link.setBold(true);
    link.setUnderline(true);
    // Both captions are counted even for cells without Download. The fixed part is 16 + 16 = 32
    // pixels on top of the two text widths.
    const QFontMetrics fm(link);
    // The cell's margins (4 + 4), the spacing (8) and a tool button's own padding and border on each link.
    return fm.horizontalAdvance(CInitLanguage::Translate(QStringLiteral("Playback.Play")))
           + fm.horizontalAdvance(CInitLanguage::Translate(QStringLiteral("Playback.Download"))) + 16 + 2 * 8;
}

COpratingCell::COpratingCell(int row, QTableWidget *parent, bool withDownload) : QWidget(parent), m_row(row)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(8);
    m_play = Link("Playback.Play", this);
    m_play->setObjectName(QStringLiteral("play"));
    layout->addWidget(m_play);
    connect(m_play, &QToolButton::clicked, this, &COpratingCell::onPlay);
    if (withDownload) {
        m_download = Link("Playback.Download", this);
        m_download->setObjectName(QStringLiteral("download"));
        layout->addWidget(m_download);
        connect(m_download, &QToolButton::clicked, this, &COpratingCell::onDowload);
    } else {
        layout->setAlignment(Qt::AlignLeft);
        layout->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the spare width, which keeps a lone Play link at the left edge.
        layout->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    }
}

void COpratingCell::onPlay()
{
    emit play(m_row);
}

void COpratingCell::onDowload()
{
    emit download(m_row);
}
