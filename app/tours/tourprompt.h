#ifndef TOURPROMPT_H
#define TOURPROMPT_H

class QString;
class QWidget;

// The tour pages' message box: the translated key under the title
// "System.Prompt", with only an OK button.
void ShowTourPrompt(QWidget *parent, const QString &key);

// Whether the run state names this tour as the one running.
bool IsRunningTour(const char *name);

#endif
