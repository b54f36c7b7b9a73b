/*
 * Routes each prompt to the installed shower, or to a TipsDlg when none is set; Show translates
 * its key and passes on to ShowText.
 */
#include "playbacktips.h"

#include "core/initlanguage.h"
#include "widgets/tipsdlg.h"

namespace PlaybackTips {

namespace {
Shower &Hook()
{
    static Shower hook;
    return hook;
}
} // namespace

void SetShower(Shower shower)
{
    Hook() = std::move(shower);
}

void Show(QWidget *parent, const QString &textKey)
{
    ShowText(parent, CInitLanguage::Translate(textKey), CInitLanguage::Translate(QStringLiteral("System.Prompt")));
}

void ShowText(QWidget *parent, const QString &text, const QString &title)
{
    // An empty std::function tests false, so SetShower with one brings the dialog back.
    if (Hook()) {
        Hook()(text, title);
        return;
    }
    TipsDlg tip(parent);
    tip.ShowTip(text, title, true, 0);
}

} // namespace PlaybackTips
