// The live page's "not live" mark: a pane meant to play whose stream has given no new decoded picture for
// FreezeAfterMs is marked until its next picture. The count is the play port's own, read without waiting on the
// decoding; the pixels a pane shows say nothing (a still scene is live, and a moving pattern may repeat between two
// looks).
#include "displaywidget.h"

#include "core/initlanguage.h"
#include "displaywidgetpanes.h"
#include "media/decodemanager.h"

#include <panegrid.h>

bool CDisplayWidget::IsPaneFrozen(int pane) const
{
    return pane >= 0 && pane < PaneCount && m_watch[pane].frozen;
}

QString CDisplayWidget::ShownTitle(int pane) const
{
    if (!m_watch[pane].frozen)
        return m_titles[pane];
    // First: a bar too narrow for the whole title cuts the device name from its end and keeps the channel's.
    const QString mark = CInitLanguage::Translate(QStringLiteral("Dis.Not live"));
    return m_titles[pane].isEmpty() ? mark : QStringLiteral("%1 - %2").arg(mark, m_titles[pane]);
}

void CDisplayWidget::SetFrozen(int pane, bool frozen)
{
    if (m_watch[pane].frozen == frozen)
        return;
    m_watch[pane].frozen = frozen;
    m_grid->SetTitle(pane, ShownTitle(pane));
    // The reason where there is room: over the picture it is about.
    if (QWidget *picture = static_cast<QWidget *>(m_grid->GetHWND(pane)))
        picture->setToolTip(frozen ? CInitLanguage::Translate(QStringLiteral("Dis.Not live reason"))
                                         .arg(int(FreezeAfterMs / 1000))
                                   : QString());
}

void CDisplayWidget::slot_CheckFrozen()
{
    const qint64 now = m_clock.elapsed();
    for (int i = 0; i < PaneCount; ++i) {
        PaneWatch &w = m_watch[i];
        const LivePaneView v = ViewLivePane(i);
        // A pane waiting for its device says so itself.
        if (!v.Live() || v.reconnecting) {
            SetFrozen(i, false);
            w = PaneWatch{};
            continue;
        }
        // A pane starts with the full time for its first picture.
        if (w.pictureAt < 0)
            w.pictureAt = now;
        int port = -1;
        uint64_t pictures = 0;
        if (CDecodeManager::LivePictures(v.deviceId, v.channel, &port, &pictures)) {
            // Another port's count says nothing of this stream's pictures: it is only taken as the new baseline.
            if (port == w.port && pictures != w.pictures)
                w.pictureAt = now;
            w.pictures = pictures;
        }
        w.port = port;
        SetFrozen(i, now - w.pictureAt >= FreezeAfterMs);
    }
}
