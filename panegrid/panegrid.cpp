/*
 * Lays out video panes and routes traffic between them, one tool bar and the host. Host calls go
 * down by pane index through GetVideoWidget, which answers null for a bad index, while bar actions
 * come back as signals tagged with the active pane. Shown count, display mode and pane area
 * together decide the geometry: resizeEvent sets the area, slot_changePageNo the count and mode,
 * and both then call updatePages. Dragging between live panes is tracked in eventFilter and ends
 * in a signal; no panes are exchanged here.
 */
#include "panegrid.h"

#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QResizeEvent>
#include <cmath>

#include "alarmwidget.h"
#include "languagetable.h"
#include "monitortoolbar.h"
#include "monitorwidget.h"
#include "playbacktoolbar.h"
#include "playbackwidget.h"
#include "qmylabel.h"
#include "qsubwidget.h"
#include "skinsettings.h"
#include "panelog.h"

namespace {
enum DisplayMode { ModeGrid = 0, ModeSingle = 1, ModeMaximised = 2 };

struct Cell {
    int column;
    int row;
    int span;
};

// Side of the square grid a shown count uses, and the cell (column, row, span) of a pane in it.
Cell cellOf(int n, int i, int& side)
{
    // Counts cells row by row; shift makes up for the cells that larger panes cover. With 6 panes,
    // pane 2 gives 2 + 3 = 5, so column 2, row 1.
    auto plain = [](int index, int shift, int s) { return Cell{(index + shift) % s, (index + shift) / s, 1}; };
    switch (n) {
    case 6:
        side = 3;
        if (i == 0)
            return {0, 0, 2};
        if (i == 1)
            return {2, 0, 1};
        return plain(i, 3, 3);
    case 7: {
        side = 4;
        static const Cell big[3] = {{0, 0, 2}, {2, 0, 2}, {0, 2, 2}};
        if (i < 3)
            return big[i];
        // Panes 3 and 4 land on cells 10 and 11. The larger shift takes panes 5 and 6 to cells 14
        // and 15, past the left half of the last row, which pane 2 covers.
        return plain(i, i < 5 ? 7 : 9, 4);
    }
    case 8:
        side = 4;
        if (i == 0)
            return {0, 0, 3};
        if (i == 1 || i == 2)
            return {3, i - 1, 1};
        // Panes 1 and 2 fill column 3 beside the 3x3 pane; pane 3 continues below them at cell 11,
        // and panes 4 to 7 form the last row.
        return plain(i, 8, 4);
    case 10:
        side = 4;
        if (i < 2)
            return {i * 2, 0, 2};
        return plain(i, 6, 4);
    case 13:
        side = 4;
        // The 2x2 pane sits in the centre as number 5, so the panes around it keep reading order.
        // Each centre row hides two cells: shift 1 sends pane 6 to cell 7, and shift 3 sends pane
        // 8 to cell 11.
        if (i == 5)
            return {1, 1, 2};
        if (i < 5)
            return plain(i, 0, 4);
        return plain(i, i < 8 ? 1 : 3, 4);
    case 19:
        side = 8;
        // Fifteen 2x2 panes fill all but the last block of the 8x8 grid. Four single cells share
        // that block: panes 15 and 16 at cells 54 and 55, panes 17 and 18 at 62 and 63.
        if (i < 15)
            return {(i % 4) * 2, (i / 4) * 2, 2};
        return plain(i, i < 17 ? 39 : 45, 8);
    case 20:
        side = 6;
        if (i < 2)
            return {i * 3, 0, 3};
        // Pane 2 starts row 3 at cell 18, right below the two 3x3 panes.
        return plain(i, 16, 6);
    default:
        // A count of zero still gives side 1, which keeps the divisions here and in CalcPageRect
        // from dividing by zero.
        side = qMax(1, int(std::sqrt(double(qMax(0, n)))));
        // Truncation of the root may round a perfect square down.
        while ((side + 1) * (side + 1) <= n)
            ++side;
        return plain(i, 0, side);
    }
}
}

CPaneGrid::CPaneGrid(QWidget* parent, _WND_TYPE type, int paneCount)
    : QWidget(parent)
    , m_paneCount(qMax(0, paneCount))
    , m_type(type)
{
    GetSkinSettings();
    if (type == WND_TYPE_LIVE) {
        for (int i = 0; i < m_paneCount; ++i) {
            auto* pane = new CMonitorWidget(this, i);
            pane->hide();
            m_panes.append(pane);
            // Of the three kinds, only live panes get the filter and a drag permission here, since
            // eventFilter does nothing but track drags.
            pane->installEventFilter(this);
            m_dragPermission[i] = true;
        }
        m_liveBar = new CMonitorToolBar(this);
        // Connected before the signal below, so the grid has already handled the new count when
        // the host hears of it.
        connect(m_liveBar, &CMonitorToolBar::changePageNum, this, &CPaneGrid::slot_changePageNo);
        connect(m_liveBar, &CMonitorToolBar::changePageNum, this, &CPaneGrid::sig_wndNumberChanged);
        // The slot has two overloads; the one-argument form chosen here fills in the active pane.
        connect(m_liveBar, &CMonitorToolBar::wndBtnClicked, this,
                qOverload<Btn_type_EX>(&CPaneGrid::slot_OnWndBtnClicked));
        connect(m_liveBar, &CMonitorToolBar::voiceChanged, this, &CPaneGrid::slot_VoiceChanged);
    } else if (type == WND_TYPE_ALARM) {
        for (int i = 0; i < m_paneCount; ++i) {
            auto* pane = new CAlarmWidget(this, i);
            pane->hide();
            m_panes.append(pane);
        }
    } else {
        for (int i = 0; i < m_paneCount; ++i) {
            auto* pane = new CPlaybackWidget(this, i);
            pane->hide();
            m_panes.append(pane);
        }
        m_playbackBar = new CPlaybackToolBar(this);
        connect(m_playbackBar, &CPlaybackToolBar::wndBtnClicked, this,
                qOverload<Btn_type_EX>(&CPaneGrid::slot_OnWndBtnClicked));
        connect(m_playbackBar, &CPlaybackToolBar::voiceChanged, this, &CPaneGrid::slot_VoiceChanged);
        connect(m_playbackBar, &CPlaybackToolBar::playposeChanged, this, &CPaneGrid::slot_SliderMoved);
        connect(m_playbackBar, &CPlaybackToolBar::sig_TimerSliderMoved, this, &CPaneGrid::slot_TimerSliderMoved);
        connect(m_playbackBar, &CPlaybackToolBar::sig_TimerSliderDbClicked, this,
                &CPaneGrid::slot_TimerSliderDbClick);
    }
}

CPaneGrid::~CPaneGrid()
{
    // Other grids read the skin again on their next use.
    ReleaseSkinSettings();
    qCDebug(PaneGridLog) << "~CPaneGrid():" << this;
}

CVideoWidget* CPaneGrid::GetVideoWidget(int pane)
{
    // The list grows during construction, so it can be shorter than m_paneCount. Index -1 (no
    // active pane) also yields null, which lets callers pass m_activePane unchecked.
    if (pane < 0 || pane >= m_paneCount || pane >= m_panes.size())
        return nullptr;
    return m_panes.at(pane);
}

void* CPaneGrid::GetHWND(int pane)
{
    CVideoWidget* w = GetVideoWidget(pane);
    // The pointer is converted to QWidget* before it loses its type, so the host must cast it back
    // to QWidget* and to nothing else.
    return w ? static_cast<QWidget*>(w->PictureLabel()) : nullptr;
}

int CPaneGrid::GetCurrentWnd()
{
    return m_activePane;
}

void CPaneGrid::SetShowWndNo(int count)
{
    if (m_liveBar)
        m_liveBar->SetShowWndNo(count);
    // The bar's SetShowWndNo emits nothing, so the layout has to be changed directly. For the same
    // reason sig_wndNumberChanged reports only changes made on the bar.
    slot_changePageNo(count);
}

void CPaneGrid::slot_changePageNo(int count)
{
    // An unchanged or out-of-range count only repaints. Going from 9 to 4 hides panes 4 to 8, and
    // an active pane 6 gives way to pane 0.
    if (count != m_shownCount && count >= 0 && count <= m_paneCount) {
        for (int i = count; i < m_shownCount; ++i)
            m_panes.at(i)->hide();
        // CalcPageRect reads this count, so it must be stored before updatePages runs.
        m_shownCount = count;
        if (m_activePane >= count || m_activePane == -1)
            slot_setActiveWnd(0);
        // Choosing the mode afresh also ends a maximised view.
        m_displayMode = count == 1 ? ModeSingle : ModeGrid;
        updatePages();
    }
    update();
}

void CPaneGrid::SetActiveWnd(int pane)
{
    slot_setActiveWnd(pane);
}

void CPaneGrid::slot_setActiveWnd(int pane)
{
    if (pane == m_activePane)
        return;
    if (CVideoWidget* w = GetVideoWidget(pane))
        w->SetActive(true);
    if (CVideoWidget* old = GetVideoWidget(m_activePane))
        old->SetActive(false);
    // Stored before the signal, so a handler that calls GetCurrentWnd gets the new pane. An index
    // outside the grid, such as -1, leaves no pane marked active.
    m_activePane = pane;
    emit sig_activeWnd(pane);
}

void CPaneGrid::ResetWnd(int pane)
{
    // The bar reflects the active pane alone, so resetting another pane must not disable its
    // buttons.
    if (pane == m_activePane)
        SetToolBtnEnable(false, false);
    if (CVideoWidget* w = GetVideoWidget(pane))
        emit w->sig_resetWnd();
}

void CPaneGrid::SetTitle(int pane, QString text)
{
    if (CVideoWidget* w = GetVideoWidget(pane))
        emit w->sig_wndMesInfo(WND_MSG_TITLE, 0, text);
}

void CPaneGrid::SetMessage(int pane, QString text)
{
    if (CVideoWidget* w = GetVideoWidget(pane))
        emit w->sig_wndMesInfo(WND_MSG_MESSAGE, 0, text);
}

void CPaneGrid::SetSpeedInfo(int pane, int speed)
{
    // Speed travels as a number with an empty text, whereas titles and messages carry a text and
    // 0.
    if (CVideoWidget* w = GetVideoWidget(pane))
        emit w->sig_wndMesInfo(WND_MSG_SPEED, speed, QString());
}

QString CPaneGrid::GetSpeedInfo()
{
    CVideoWidget* w = GetVideoWidget(m_activePane);
    return w ? w->GetSpeedText() : QString();
}

void CPaneGrid::SetWndBtnState(int pane, Btn_type_EX type, int state)
{
    // The bar gets the raw state but the pane a plain on or off: record state 2 reaches the bar as
    // 2 and the pane as checked.
    if (pane == m_activePane) {
        if (m_liveBar)
            m_liveBar->setWndBtnState(type, state);
        else if (m_playbackBar)
            m_playbackBar->setWndBtnState(type, state);
    }
    if (pane == -1)
        return;
    switch (type) {
    case BTN_RECORD:
        SetWndRecord(pane, state != 0);
        break;
    case BTN_AUDIO:
        SetWndAudio(pane, state != 0);
        break;
    case BTN_PLAY:
        SetWndPlay(pane, state != 0);
        break;
    default:
        break;
    }
}

void CPaneGrid::SetWndAudio(int pane, bool on)
{
    if (CVideoWidget* w = GetVideoWidget(pane))
        emit w->sig_setBtnCheck(BTN_AUDIO, on);
}

void CPaneGrid::SetWndRecord(int pane, bool on)
{
    if (CVideoWidget* w = GetVideoWidget(pane))
        emit w->sig_setBtnCheck(BTN_RECORD, on);
}

void CPaneGrid::SetWndPlay(int pane, bool on)
{
    if (CVideoWidget* w = GetVideoWidget(pane))
        emit w->sig_setBtnCheck(BTN_PLAY, on);
}

void CPaneGrid::SetToolBtnEnable(bool enable, bool audio)
{
    if (m_liveBar)
        m_liveBar->SetToolBtnEnable(enable, audio);
    else if (m_playbackBar)
        m_playbackBar->SetToolBtnEnable(enable, audio);
}

void CPaneGrid::SetVoiceValue(int pane, int value)
{
    // A value for any other pane is dropped, not stored, so the host has to send it again once
    // that pane becomes active.
    if (pane != m_activePane)
        return;
    if (m_liveBar)
        m_liveBar->setVoiceValue(value);
    else if (m_playbackBar)
        m_playbackBar->setVoiceValue(value);
}

void CPaneGrid::SetProgressValue(int pane, int value)
{
    if (m_playbackBar && pane == m_activePane)
        m_playbackBar->SetProgressValue(value);
}

void CPaneGrid::SetFunctionParam(int pane, int mode)
{
    CVideoWidget* w = GetVideoWidget(pane);
    if (!w)
        return;
    w->SetMouseMode(mode);
    m_dragPermission[pane] = mode == 0;
}

void CPaneGrid::ChangePlaybackViewType(PlaybackViewType type)
{
    if (m_playbackBar)
        m_playbackBar->ChangePlaybackViewType(type);
}

void CPaneGrid::GetSelectedTime(short& h1, short& m1, short& s1, short& h2, short& m2, short& s2)
{
    // Without a playback bar the six references keep the caller's values, so the caller should
    // initialise them.
    if (m_playbackBar)
        m_playbackBar->GetSelectedTime(h1, m1, s1, h2, m2, s2);
}

void CPaneGrid::SetTimerSliderPose(short& hour, short& minute, short& second)
{
    if (m_playbackBar)
        m_playbackBar->SetTimerSliderPose(hour, minute, second);
}

void CPaneGrid::SetTimerPeriod(unsigned int* colours)
{
    if (m_playbackBar)
        m_playbackBar->SetTimerPeriod(colours);
}

void CPaneGrid::SetLanguageFile(QString fileName)
{
    SetPaneGridLanguageFile(fileName);
}

void CPaneGrid::slot_OnRightMouseClick(int pane)
{
    emit sig_OnRightMouseClick(pane);
}

void CPaneGrid::slot_OnWndBtnClicked(int pane, Btn_type_EX type)
{
    emit sig_OnWndBtnClick(pane, type);
}

void CPaneGrid::slot_OnWndBtnClicked(Btn_type_EX type)
{
    // A bar acts for the active pane, and only for one in use.
    if (m_activePane >= 0 && m_activePane < m_shownCount)
        emit sig_OnWndBtnClick(m_activePane, type);
}

void CPaneGrid::slot_dbWndClick(int pane, int kind)
{
    // Kind 1 goes to the host and leaves the layout alone; other kinds toggle the maximised view.
    if (kind == 1) {
        emit sig_DbClickWnd(pane);
        return;
    }
    CVideoWidget* target = GetVideoWidget(pane);
    if (!target || pane >= m_shownCount)
        return;
    // In single mode neither branch applies, because the one pane already fills the area.
    if (m_displayMode == ModeGrid) {
        for (int i = 0; i < m_shownCount; ++i)
            m_panes.at(i)->hide();
        target->setGeometry(m_paneArea);
        target->show();
        m_displayMode = ModeMaximised;
    } else if (m_displayMode == ModeMaximised) {
        for (int i = 0; i < m_shownCount; ++i) {
            QRect r;
            CalcPageRect(r, i, m_paneArea);
            m_panes.at(i)->setGeometry(r);
            m_panes.at(i)->show();
        }
        m_displayMode = ModeGrid;
    }
}

void CPaneGrid::slot_SliderMoved(int value)
{
    // Unlike the bar's buttons, slider and volume moves are passed on without a check, so the
    // index is -1 while no pane is active.
    emit sig_SliderMoved(m_activePane, value);
}

void CPaneGrid::slot_VoiceChanged(int value)
{
    emit sig_VoiceChanged(m_activePane, value);
}

void CPaneGrid::slot_TimerSliderMoved()
{
    emit sig_TimerSliderReleased(m_activePane);
}

void CPaneGrid::slot_TimerSliderDbClick()
{
    emit sig_TimerSliderdbClicked(m_activePane);
}

void CPaneGrid::slot_MouseBtnRelease()
{
}

void CPaneGrid::CalcPageRect(QRect& rect, int pane, QRect area)
{
    int side = 1;
    const Cell c = cellOf(m_shownCount, pane, side);
    const int w = area.width() / side;
    const int h = area.height() / side;
    // The extra pixel leaves a thin gap between neighbours. In a 1200x900 area with 6 panes a cell
    // is 400x300: pane 0 starts at x 1 and is 799x599, pane 1 starts at x 801 and is 399x299.
    // Pixels left over from the division stay unused at the right and bottom.
    rect = QRect(w * c.column + 1, area.top() + h * c.row + 1, w * c.span - 1, h * c.span - 1);
}

void CPaneGrid::updatePages()
{
    switch (m_displayMode) {
    case ModeGrid:
        for (int i = 0; i < m_shownCount; ++i) {
            QRect r;
            CalcPageRect(r, i, m_paneArea);
            m_panes.at(i)->setGeometry(r);
            m_panes.at(i)->show();
        }
        break;
    case ModeSingle:
        if (!m_panes.isEmpty()) {
            m_panes.at(0)->setGeometry(m_paneArea);
            m_panes.at(0)->show();
        }
        break;
    case ModeMaximised:
        // Panes beyond the shown count need no handling, as slot_changePageNo hid them when the
        // count shrank.
        for (int i = 0; i < m_shownCount; ++i) {
            if (i == m_activePane) {
                m_panes.at(i)->setGeometry(m_paneArea);
                m_panes.at(i)->show();
            } else {
                m_panes.at(i)->hide();
            }
        }
        break;
    default:
        break;
    }
}

void CPaneGrid::resizeEvent(QResizeEvent* event)
{
    const int w = width();
    const int h = height();
    if (m_type == WND_TYPE_LIVE) {
        if (m_liveBar) {
            const CSkinSettings* skin = GetSkinSettings();
            const int b = skin->barHeight;
            if (skin->barPlace == 0) {
                m_liveBar->setGeometry(0, 0, w, b);
                // The height is read back after setGeometry because Qt keeps a widget within its
                // minimum and maximum size.
                m_paneArea = QRect(0, b, w, h - m_liveBar->height());
            } else {
                m_liveBar->setGeometry(0, h - b, w, b);
                m_paneArea = QRect(0, 0, w, h - m_liveBar->height());
            }
        } else {
            m_paneArea = QRect(0, 0, w, h);
        }
    } else if (m_type == WND_TYPE_ALARM) {
        m_paneArea = QRect(0, 0, w, h);
    } else if (m_playbackBar) {
        // The playback bar keeps its own height, while the live bar takes its height from the
        // skin.
        const int b = m_playbackBar->height();
        m_playbackBar->setGeometry(0, h - b, w, b);
        const int inset = m_displayMode == ModeMaximised ? 1 : 0;
        m_paneArea = QRect(inset, inset, w, h - b);
    }
    // Must follow the branches above, since updatePages places the panes inside the m_paneArea
    // they set.
    updatePages();
    QWidget::resizeEvent(event);
}

int CPaneGrid::PointAtTheWind(QEvent*)
{
    // With a single or maximised pane there is nowhere to drop, so -1 keeps a drag from starting.
    if (m_displayMode != ModeGrid)
        return -1;
    // Qt sends moves and the release to the pane that was pressed, so the global cursor position,
    // not the receiver, tells which pane lies underneath. Gaps between panes give -1.
    const QPoint cursor = QCursor::pos();
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    for (int i = 0; i < m_shownCount; ++i) {
        const QRect onScreen = m_panes.at(i)->geometry().translated(origin);
        if (onScreen.contains(cursor))
            return i;
    }
    return -1;
}

bool CPaneGrid::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const int pane = PointAtTheWind(event);
        if (pane < 0) {
            m_dragging = false;
        } else {
            // Reading a pane without an entry adds it as not allowed.
            m_dragging = m_dragPermission[pane];
            m_dragSource = pane;
        }
        break;
    }
    case QEvent::MouseMove:
        // The cursor is set on the source pane, which holds the mouse for the whole drag.
        if (m_dragging)
            if (CVideoWidget* source = GetVideoWidget(m_dragSource))
                source->SetCursorCode(QSubWidget::CursorDrag);
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            const int pane = PointAtTheWind(event);
            // Only a drop on a different shown pane counts; one on the source, a gap or outside
            // the grid just restores the source's cursor.
            if (pane >= 0 && pane != m_dragSource) {
                emit sig_ChangeWnd(m_dragSource, pane);
                m_panes.at(pane)->SetCursorCode(QSubWidget::CursorHand);
            } else if (CVideoWidget* source = GetVideoWidget(m_dragSource)) {
                source->SetCursorCode(QSubWidget::CursorHand);
            }
            m_dragging = false;
        }
        break;
    default:
        break;
    }
    // The base filter returns false, so the pane still receives each event and its own mouse
    // handling keeps working.
    return QWidget::eventFilter(watched, event);
}
