#include "opratingcell.h"

#include "core/initlanguage.h"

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
    link->setStyleSheet(QStringLiteral("QToolButton{border:0px;color:blue}"));
    link->setText(CInitLanguage::Translate(QString::fromLatin1(key)));
    return link;
}

} // namespace

COpratingCell::COpratingCell(int row, QTableWidget *parent, bool withDownload) : QWidget(parent), m_row(row)
{
    auto *layout = new QHBoxLayout(this);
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
