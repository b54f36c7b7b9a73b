#ifndef SYSTEMMANAGEPAGE_H
#define SYSTEMMANAGEPAGE_H

#include <QWidget>

#include <functional>

class QButtonGroup;
class QScrollArea;
struct SettingsBlock;

// The system tab: shows the settings block of the data manager, writes it
// back to both Config.ini files on OK together with the autostart entry,
// names the changes that need a restart and offers the restarts.
class CSystemManagePage : public QWidget
{
    Q_OBJECT
public:
    // (text, title, showCancel) -> 1 for OK, 0 otherwise.
    using Prompt = std::function<int(const QString &, const QString &, bool)>;
    // Ends the program for a restart; ask: confirm with the user first.
    using Restarter = std::function<void(bool ask)>;
    // (parent, title, starting folder) -> the folder, "" when cancelled.
    using DirectoryChooser = std::function<QString(QWidget *, const QString &, const QString &)>;

    explicit CSystemManagePage(QWidget *parent = nullptr);
    ~CSystemManagePage() override;

    // Replace the message box, the restart and the folder chooser (null
    // restores the standard one). The standard restart is the main window's
    // shut-down with exit code 773; without a main window the page asks and
    // exits itself. The constructor connects sig_sendBackProgressInfo to the
    // main window's slot_SendBackUpProgress when the window has that slot.
    static void SetPrompt(Prompt prompt);
    static void SetRestarter(Restarter restarter);
    static void SetDirectoryChooser(DirectoryChooser chooser);

signals:
    void sig_sendBackProgressInfo(int code);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_m_btnOK_clicked();
    void on_m_btnRestart_clicked();
    void on_m_cmblanguage_currentIndexChanged(int index);
    void on_m_btnPicturePreview_clicked();
    void on_m_btnHandlePreview_clicked();
    void on_m_btnRomotePreview_clicked();
    void on_m_btnBackupRd_clicked();
    void on_m_leHandleRdPath_textChanged(const QString &text);
    void slot_OnBtnChangeArsp();
    void slot_OnVVP2PServerAddrChanged();
    void slot_OnVVP2PKeyChanged();
    void slot_OnSetCheckTimeEnable(bool on);

private:
    struct Form;
    void InitPage();
    void SetTexts();
    void LoadSettings();
    // The changes of an OK that ask for a restart or the backup's question.
    struct Changes
    {
        bool arsp = false;
        bool vv = false;
        bool backup = false;
    };
    // Controls to a copy of the settings block (the page's OK saves it and
    // only then is it the block); false (copy untouched) when an address is
    // unusable.
    bool CollectSettings(SettingsBlock *s, Changes *changes) const;
    void ChooseFolder(class QLineEdit *field);
    void ShowDrive(const QString &folder, bool setMaximumOnFailure);

    Form *m_ui;
    QScrollArea *m_scrollArea = nullptr;
    int m_nLanguageIndex = -1;
    bool m_bLanguageChanged = false;
    bool m_bBackupConfigChanged = false;
    bool m_bArspChanged = false;
    bool m_bArspEditing = false;
    bool m_bVVChanged = false;
    bool m_bVVAddrEditing = false;
    bool m_bVVKeyEditing = false;
    QButtonGroup *m_pictureGroup = nullptr;
    QButtonGroup *m_recordGroup = nullptr;
};

#endif
