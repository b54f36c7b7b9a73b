/*
 * Queues a heap-allocated event that Qt deletes after delivery; null is ignored.
 */
#include "paneevents.h"

#include <QCoreApplication>

void PostFileEnd(QObject* pictureWindow)
{
    if (pictureWindow)
        QCoreApplication::postEvent(pictureWindow, new CFileEndEvent);
}
