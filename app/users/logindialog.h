#ifndef LOGINDIALOG_H
#define LOGINDIALOG_H

#include <QDialog>

class CPictureButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

// The first window: picks a user folder below ../User, has the data store
// load that user's data, checks the password of the loaded user record
// (stored enciphered in userinfo.xml), and keeps the last name, the
// remember/auto-login choices and optionally the enciphered password in
// ../User/Config.ini.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(QWidget *parent = nullptr);
    ~LoginDialog() override;

    // 1 when an operator is logged in; otherwise the dialog's result.
    int ExecLogin();
    // The copy a log-out started, or any start while the log-out's "not
    // automatically" is still marked (AutoLoginOffMarked, which the box
    // looks at itself): no automatic log-in, whatever the settings file
    // says, and the file is told so again (WriteAutoLoginOff), once per box.
    // While it cannot be, the log-in keeps it pending in the settings block,
    // for every later save and the end to write, and the box keeps trying:
    // each time it is shown, every few seconds while it is up, and at its
    // cancel. Where it can be noted nowhere either, the user hears that a
    // later start may log in by itself.
    void EndAutoLogin();
    // How often the box tries again while it is up.
    static const int kRetryOffMs = 2000;
    // Writes Login/AutoLogin off into <globalFolder>/Config.ini when the file
    // still says otherwise. Once the file says so the mark goes; while it
    // cannot be written the mark is made (MarkAutoLoginOff). False when it
    // could not be written.
    [[nodiscard]] static bool WriteAutoLoginOff(const QString &globalFolder);

    QString UserName() const { return m_userName; }
    QString UserFolder() const { return m_userFolder; }

public slots:
    void onOkClicked();
    void onCancelClicked();
    void onSaveClicked(bool checked);
    void onAutologinClicked(bool checked);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setupUi();
    void applyOemLayout();
    void retranslateUi();
    QString userRoot() const;
    // False when the choices could not be written.
    [[nodiscard]] bool saveChoices(const QString &root, const QString &name, const QString &password);
    // After EndAutoLogin: writes the automatic log-in off once more unless
    // it is written; true once it is. While not, the retry timer runs.
    bool retryAutoLoginOff();

    QLabel *m_lbTitle;
    QWidget *m_panel;
    QWidget *m_fields;
    QWidget *m_options;
    QLabel *m_lbUserName;
    QComboBox *m_usrCombo;
    QLabel *m_lbPassword;
    QLineEdit *m_PswEdit;
    QLabel *m_lbPort;
    QLineEdit *m_portEdit;
    CPictureButton *m_SaveBtn;
    QLabel *m_lbSavePW;
    CPictureButton *m_Autobtn;
    QLabel *m_lbAuto;
    CPictureButton *m_OKBtn;
    CPictureButton *m_CancelBtn;

    bool m_drag = false;
    QPoint m_pressPos;
    QPoint m_pressGlobal;
    bool m_endsAutoLogin = false; // EndAutoLogin ran
    bool m_offWritten = false;    // and the settings file says so
    QTimer *m_retryOff = nullptr;
    QString m_userName;   // lower case, as the data store keeps it
    QString m_userFolder; // ../User/<folder>, absolute
};

#endif
