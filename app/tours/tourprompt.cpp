/*
 * Translates and shows one prompt, and compares a tour's name with the application context's run
 * state.
 */
#include "tourprompt.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "widgets/tipsdlg.h"

#include <QString>

void ShowTourPrompt(QWidget *parent, const QString &key)
{
    TipsDlg tip(parent);
    tip.ShowTip(CInitLanguage::Translate(key), CInitLanguage::Translate(QStringLiteral("System.Prompt")), true);
}

bool IsRunningTour(const char *name)
{
    const AppRunState &state = CAppContext::GetInstance()->m_runState;
    // A null or empty name gives false, even while a tour runs.
    return state.monitorPlanRunning.load() == 1 && !state.monitorTaskName.isEmpty() && name
        && state.monitorTaskName == QByteArray(name);
}
