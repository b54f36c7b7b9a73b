#ifndef CHANGEPW_H
#define CHANGEPW_H

#include "titledialog.h"

class QLabel;
class QLineEdit;
class QToolButton;

// Changes the logged-in user's password: the old one must be typed, the new
// one twice. The new password is stored enciphered in userinfo.xml, and the
// login stops remembering a password.
class ChangePW : public CTitleDialog
{
    Q_OBJECT
public:
    explicit ChangePW(QWidget *parent = nullptr);

public slots:
    void onOkClicked();
    void onCancelClicked();

private:
    void setupUi();

    QWidget *m_panel;
    QLabel *m_labOriginPW;
    QLineEdit *m_originPW;
    QLabel *m_labNewPW;
    QLineEdit *m_newPW;
    QLabel *m_labNewPW2;
    QLineEdit *m_newPW2;
    QToolButton *m_OKBtn;
    QToolButton *m_CancelBtn;
};

#endif
