#include "sessionsave.h"

#include "datamanager.h"
#include "debugout.h"
#include "mainwidget.h"

void SaveForSessionManager(CMainWidget *mainWindow)
{
    OutputDebugText("ORV3.0----SaveForSessionManager\n");
    CDataManager *data = CDataManager::GetInstance();
    if (data->m_deviceXml.HasUnsavedChanges())
        data->SaveDeviceData();
    if (mainWindow)
        mainWindow->SavePreview();
}
