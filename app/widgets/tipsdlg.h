#ifndef TIPSDLG_H
#define TIPSDLG_H

#include "titledialog.h"

class QLabel;
class QToolButton;

// The program's one message box: a warning picture, a word-wrapped text, OK
// and an optional Cancel, modal and on top of all windows. Callers pass texts
// they have already translated. Escape does not close it.
class TipsDlg : public CTitleDialog
{
    Q_OBJECT
public:
    explicit TipsDlg(QWidget *parent = nullptr);
    ~TipsDlg() override;

    // Returns 1 for OK, 0 for Cancel or the title bar's close button.
    // iconKind 0, 1 and 2 show the warning picture, any other none; an empty
    // title leaves the title bar as it is.
    int ShowTip(const QString &text, const QString &title = QString(), bool hideCancel = true, int iconKind = 0);
    // For a text that must show whole (file names): a word wider than the
    // text may break within itself, and the box grows until every line
    // shows. Otherwise the box keeps its size and a long text is cut.
    void ShowWholeText() { m_wholeText = true; }

    // Unattended runs (tests, the demo): when the environment variable
    // ORV3_TIPS_AUTOCLOSE is set, a tip is written to the debug output and
    // answered with OK instead of waiting for a person.
    static bool AutoClose();

public slots:
    void onOkClicked();
    void onCancelClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FitText();

    struct Form;
    Form *m_ui;
    bool m_wholeText = false;
};

#endif
