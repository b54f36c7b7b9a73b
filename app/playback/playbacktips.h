#ifndef PLAYBACKTIPS_H
#define PLAYBACKTIPS_H

#include <QString>

#include <functional>

class QWidget;

// The prompts of the result list and the local record search panel: the translated "Tip." text under the
// translated title "System.Prompt", OK only. A modal TipsDlg unless a shower is set (unattended runs, tests).
namespace PlaybackTips {

typedef std::function<void(const QString &text, const QString &title)> Shower;

void SetShower(Shower shower);
void Show(QWidget *parent, const QString &textKey);
// Texts already translated.
void ShowText(QWidget *parent, const QString &text, const QString &title);

} // namespace PlaybackTips

#endif
