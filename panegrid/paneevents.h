// Notices that outside components send to a pane's picture window.
#pragma once

#include <QEvent>

#include "panegrid_global.h"

class QObject;

// "The file played into this window has ended" (WM_USER + 10000 on the original platform). A component that was
// given a picture window posts it there; the pane then reports its stop button to the grid.
constexpr int kFileEndEventType = 11024;
static_assert(kFileEndEventType > QEvent::User && kFileEndEventType < QEvent::MaxUser, "custom event range");

class PANEGRID_EXPORT CFileEndEvent : public QEvent
{
public:
    CFileEndEvent() : QEvent(static_cast<QEvent::Type>(kFileEndEventType)) {}
};

// Posts the file-end notice to a picture window (safe from any thread).
PANEGRID_EXPORT void PostFileEnd(QObject* pictureWindow);
