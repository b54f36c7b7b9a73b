#include "mainwidget.h"

void CMainWidget::SavePreview()
{
}

void CMainWidget::RestorePreview()
{
}
