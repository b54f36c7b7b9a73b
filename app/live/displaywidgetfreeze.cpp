// The live page's freeze rule: a pane meant to play whose picture stays the same is not shown as live. The devices'
// libraries only notice a stream whose data stops; a picture held by the decoder, the conversion or the paint while
// the data still arrives is caught here, by what the pane's picture label shows.
#include "displaywidget.h"

#include "core/initlanguage.h"
#include "displaywidgetpanes.h"

#include <panegrid.h>

#include <QHash>
#include <QImage>
#include <QPixmap>

namespace {

// What the label paints (the picture, else its message or background), as a hash.
uint PictureHash(QWidget *label)
{
    const QImage image = label->grab().toImage();
    return image.isNull() ? 0u : qHashBits(image.constBits(), size_t(image.sizeInBytes()));
}

} // namespace

bool CDisplayWidget::IsPaneFrozen(int pane) const
{
    return pane >= 0 && pane < PaneCount && m_watch[pane].frozen;
}

QString CDisplayWidget::ShownTitle(int pane) const
{
    if (!m_watch[pane].frozen)
        return m_titles[pane];
    const QString mark = CInitLanguage::Translate(QStringLiteral("Dis.Not live"));
    return m_titles[pane].isEmpty() ? mark : QStringLiteral("%1 - %2").arg(m_titles[pane], mark);
}

void CDisplayWidget::SetFrozen(int pane, bool frozen)
{
    if (m_watch[pane].frozen == frozen)
        return;
    m_watch[pane].frozen = frozen;
    // In the title bar: a message would be painted under the picture it is about.
    m_grid->SetTitle(pane, ShownTitle(pane));
}

void CDisplayWidget::slot_CheckFrozen()
{
    const qint64 now = m_clock.elapsed();
    for (int i = 0; i < PaneCount; ++i) {
        PaneWatch &w = m_watch[i];
        QWidget *label = static_cast<QWidget *>(m_grid->GetHWND(i));
        const LivePaneView v = ViewLivePane(i);
        // A pane out of sight gets no new pictures (they are not converted), and one waiting for its device says so.
        const bool watched = v.Live() && !v.reconnecting && label && label->isVisible() && label->width() > 0 &&
                             label->height() > 0 && !label->window()->isMinimized();
        if (!watched) {
            SetFrozen(i, false);
            w.changedAt = -1;
            continue;
        }
        const uint picture = PictureHash(label);
        if (w.changedAt < 0 || picture != w.picture) {
            w.picture = picture;
            w.changedAt = now;
            SetFrozen(i, false);
        } else if (now - w.changedAt >= FreezeAfterMs) {
            SetFrozen(i, true);
        }
    }
}
