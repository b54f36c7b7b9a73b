#ifndef LOCKDLG_H
#define LOCKDLG_H

#include "titledialog.h"

class QLabel;
class QLineEdit;
class QToolButton;

// The screen lock: application-modal while it runs, it ends only when the
// logged-in user's password is typed. It has no close or Cancel button, and
// Escape or a close request from the window system leave it locked.
class LockDlg : public CTitleDialog
{
    Q_OBJECT
public:
    explicit LockDlg(QWidget *parent = nullptr);

public slots:
    void onOkClicked();
    void onCancelClicked();
    // Keeps the lock: only the right password ends it.
    void reject() override;

private:
    void setupUi();

    QWidget *m_panel;
    QLabel *m_textTips;
    QLineEdit *m_editInput;
    QToolButton *m_OKBtn;
    QToolButton *m_CancelBtn;
};

#endif
