#ifndef TIPSDLG_H
#define TIPSDLG_H

#include <QDialog>

class QLabel;
class QPushButton;

// The program's modal message box: a text, an optional title, OK and an
// optional Cancel. Returns 1 for OK.
class TipsDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TipsDlg(QWidget *parent = nullptr);
    ~TipsDlg() override;

    // iconKind 0, 1 and 2 show the warning icon.
    int ShowTip(const QString &text, const QString &title = QString(), bool hideCancel = true, int iconKind = 0);

    // Unattended runs (tests, the demo): when the environment variable
    // ORV3_TIPS_AUTOCLOSE is set, a tip is written to the debug output and
    // answered with OK instead of waiting for a person.
    static bool AutoClose();

private:
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_text;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};

#endif
