// The live page's "not live" mark: a pane meant to play whose stream has given no new decoded picture for
// FreezeAfterMs is marked until its next picture. The count is the play port's own, read without waiting on the
// decoding; the pixels a pane shows say nothing (a still scene is live, and a moving pattern may repeat between two
// looks). Another stream in a pane is a new start, with the whole time for its first picture.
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

bool CDisplayWidget::PaneWatch::Watches(const LivePaneView &pane) const
{
    return deviceId == pane.deviceId && channel == pane.channel && streamType == pane.streamType;
}

void CDisplayWidget::slot_CheckFrozen()
{
    const qint64 now = m_clock.elapsed();
    LivePaneView views[PaneCount];
    PaneWatch before[PaneCount];
    for (int i = 0; i < PaneCount; ++i) {
        views[i] = ViewLivePane(i);
        before[i] = m_watch[i];
    }
    for (int i = 0; i < PaneCount; ++i) {
        PaneWatch &w = m_watch[i];
        const LivePaneView &v = views[i];
        // A pane waiting for its device says so itself.
        if (!v.Live() || v.reconnecting) {
            SetFrozen(i, false);
            w = PaneWatch{};
            continue;
        }
        int port = -1;
        uint64_t pictures = 0;
        const bool counted = CDecodeManager::LivePictures(v.deviceId, v.channel, &port, &pictures);
        if (w.pictureAt >= 0 && !w.Watches(v)) {
            // Another stream in the pane: one that came over from another pane (two panes swapped: the same stream on
            // the same port) keeps its watch; any other (the user opened it, a tour moved on) is a new start, the old
            // stream's mark gone at once.
            PaneWatch next{};
            for (int j = 0; j < PaneCount; ++j)
                if (j != i && before[j].pictureAt >= 0 && before[j].Watches(v) && !before[j].Watches(views[j]) &&
                    counted && before[j].port == port) {
                    next = before[j];
                    break;
                }
            next.frozen = w.frozen;
            w = next;
            if (w.pictureAt < 0)
                SetFrozen(i, false);
        }
        // A pane starts with the full time for its first picture.
        if (w.pictureAt < 0) {
            w.pictureAt = now;
            w.deviceId = v.deviceId;
            w.channel = v.channel;
            w.streamType = v.streamType;
        }
        if (counted) {
            // Another port's count says nothing of this stream's pictures: it is only taken as the new baseline.
            if (port == w.port && pictures != w.pictures)
                w.pictureAt = now;
            w.pictures = pictures;
        }
        w.port = port;
        SetFrozen(i, now - w.pictureAt >= FreezeAfterMs);
    }
}
