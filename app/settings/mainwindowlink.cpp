/*
 * Reaches the main window only through g_MainWidget: the progress link goes by slot name, the
 * restart by a direct call, and both return false while that pointer is null.
 */
#include "mainwindowlink.h"

#include "mainwindow/mainwidget.h"

#include <QObject>

namespace MainWindowLink {

bool ConnectBackupProgress(QObject *sender)
{
    QObject *mainWindow = g_MainWidget;
    if (!sender || !mainWindow || mainWindow->metaObject()->indexOfSlot("slot_SendBackUpProgress(int)") < 0)
        return false;
    // With Qt::UniqueConnection, a repeated call for an already linked sender returns false.
    return QObject::connect(sender, SIGNAL(sig_sendBackProgressInfo(int)), mainWindow,
                            SLOT(slot_SendBackUpProgress(int)), Qt::UniqueConnection);
}

bool Restart(bool ask)
{
    if (!g_MainWidget)
        return false;
    g_MainWidget->on_closeBtn_clicked(true, ask);
    return true;
}

} // namespace MainWindowLink
