/*
 * Builds and runs a settings page in which five foldable sections sit in a scroll area above a bar
 * with OK and Restart. The constructor creates the widgets in code, InitPage places and captions
 * them, and a show event makes LoadSettings copy the data manager's settings into the widgets. OK
 * goes the other way: CollectSettings writes the widgets into a copy of the settings, SaveConfig
 * stores it, and only after a successful save are the change flags, the autostart entry and the
 * restart questions dealt with. Prompts, restarts and folder choices pass through replaceable
 * callbacks that fall back to the real dialogs and the main window.
 */
#include "systemmanagepage.h"

#include "autostart.h"
#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "core/utility.h"
#include "data/datamanager.h"
#include "mainwindowlink.h"
#include "widgets/eladtictitle.h"
#include "widgets/picturebutton.h"
#include "widgets/scrollwheelguard.h"
#include "widgets/tipsdlg.h"
#include "widgets/typedtimeedit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// These three callbacks are shared by all instances of the page. While one is empty, the built-in
// way is used: TipsDlg for questions, MainWindowLink::Restart for restarts and QFileDialog for
// folders.
CSystemManagePage::Prompt s_prompt;
CSystemManagePage::Restarter s_restarter;
CSystemManagePage::DirectoryChooser s_chooser;

// Handed to QApplication::exit when neither s_restarter nor MainWindowLink::Restart has taken on
// the restart; exec() then returns it to whoever started the event loop.
enum { RestartExitCode = 773 };

QString Tr(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

// Shows a modal question or notice and returns the answer; the callers take 1 as consent and
// anything else as refusal. The flag goes to s_prompt as it is but to ShowTip inverted, so a new
// call must say whether Cancel is shown, not whether it is hidden.
int Ask(QWidget *parent, const QString &text, bool showCancel)
{
    const QString title = Tr("System.Prompt");
    if (s_prompt)
        return s_prompt(text, title, showCancel);
    TipsDlg tip(parent);
    return tip.ShowTip(text, title, !showCancel, 0);
}

// Gives the text form that ParseAddress takes apart, for example "relay" and 8000 become
// "relay:8000". CollectSettings also compares the field with this text to detect an edit, so
// loading and comparing must use the same format.
QString JoinAddress(const QString &server, int port)
{
    return QStringLiteral("%1:%2").arg(server).arg(port);
}

// "server:port" with a server and a port 1-65535.
bool ParseAddress(const QString &text, QString *server, int *port)
{
    // The outputs are written only after every test has passed, so the caller's values survive a
    // refusal. "relay:0", "relay:70000" and ":8000" all fail: the first two on the port range, the
    // last on the empty server. The trim serves the emptiness test alone; the server is handed on
    // as it was split.
    QString left, right;
    if (SplitAtColon(text, left, right) != 0 || left.trimmed().isEmpty())
        return false;
    bool ok = false;
    const int value = right.toInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return false;
    *server = left;
    *port = value;
    return true;
}

} // namespace

// Holds pointers to the page's widgets and owns none of them: the widgets belong to their Qt
// parents, the struct to the page. new Form leaves the pointers without a value, so none may be
// read before the constructor has set it.
struct CSystemManagePage::Form
{
    QVBoxLayout *m_sysLayout;
    QWidget *m_widgetPanel;
    CEladticTitle *titles[5];
    QWidget *panels[5];
    QLabel *m_lbLanguage;
    QComboBox *m_cmblanguage;
    QCheckBox *m_ckbAutoStart, *m_ckAutoLogin, *m_ckbRecordePlan, *m_ckbRecoveryPreview;
    QLabel *m_lbARSPAddr, *m_lbVVP2PServerAddr, *m_lbVVP2PServerKey;
    QLineEdit *m_leARSPAddr, *m_leVVP2PServerAddr, *m_leVVP2Pkey;
    QPushButton *m_btnChange, *m_btnVVAddrChange, *m_btnVVKey;
    QCheckBox *m_ckbAlarmSound, *m_ckbAlarmDialog, *m_ckEmap, *m_ckbAcceptAll;
    QLabel *m_lbSoundPath, *m_lbDlgWndCount;
    QLineEdit *m_leAlarmSoundPath;
    QSpinBox *m_spbDlgWndCount;
    QCheckBox *m_ckbCheckTime;
    QLabel *m_lbTime;
    QTimeEdit *m_teTime;
    // Monday first: days[0] is Monday and days[6] Sunday, unlike the Sunday-first rows of the
    // schedule table. Index i belongs to bit i + 1 of clockCheck.
    QToolButton *days[7];
    QLineEdit *m_lePicturePath, *m_leHandleRdPath, *m_leRemoteRdPath, *m_leBackupRdPath;
    CPictureButton *m_btnPicturePreview, *m_btnHandlePreview, *m_btnRomotePreview, *m_btnBackupRd;
    QLabel *folderLabels[4];
    QLabel *m_lbPicType, *m_lbRecordType, *m_lbMinLimitSpace, *m_lbHandlePackInterval, *m_lbTimePackInterval;
    QRadioButton *m_radioJPEG, *m_radioBMP, *m_radioavi, *m_radioh264;
    QSpinBox *m_spbMiniLimitSpace, *m_spbHandPackInterval, *m_spTimePackInterval;
    QCheckBox *m_ckbCover, *m_ckTimeCover;
    QLabel *m_lbTotalSpace;
    QGroupBox *m_grbLogConf;
    QLabel *m_lbAlarmLogSV, *m_lbSysLogSV;
    QSpinBox *m_spbAlarmLogSV, *m_spbSysLogSV;
    QWidget *maintenance;
    QLabel *m_lbSysMaintenance;
    QPushButton *m_btnOK, *m_btnRestart;
};

namespace {

// Names a widget and returns it with its own type, so that creating, naming and storing fit in one
// expression. The names matter at run time: connectSlotsByName finds the on_..._ slots by them and
// the style sheets select by them, so a changed name drops a connection or a style without a
// compile error.
template <typename T>
T *Named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The range given here is what keeps these numbers valid, since CollectSettings takes value()
// without a range check of its own. QSpinBox also clamps what LoadSettings sets, so a stored
// number outside the range shows as the nearest limit.
QSpinBox *Spin(const char *name, int min, int max, int step)
{
    QSpinBox *box = Named(new QSpinBox, name);
    box->setRange(min, max);
    box->setSingleStep(step);
    box->setContextMenuPolicy(Qt::NoContextMenu);
    return box;
}

} // namespace

// The order of the steps counts: first all widgets, then InitPage, which reads them and hangs the
// panel into the page, then hiding and styling, and last the connections by name, which need the
// finished widget tree.
CSystemManagePage::CSystemManagePage(QWidget *parent)
    : QWidget(parent), m_ui(new Form)
{
    Form &f = *m_ui;
    f.m_sysLayout = Named(new QVBoxLayout(this), "m_sysLayout");
    f.m_widgetPanel = Named(new QWidget, "m_widgetPanel");
    auto *panelLayout = new QVBoxLayout(f.m_widgetPanel);
    // Both name arrays, the forms and the captions in SetTexts share one index: 0 basic, 1 alarm,
    // 2 time check, 3 storage, 4 other. A new section has to be added at the same place in each of
    // them, and the loops and array sizes of 5 raised with it.
    const char *titleNames[5] = {"m_lbBaseConf", "m_lbAlarmConf", "m_lbTimeCheckConf", "m_lbRecordConf", "m_lbOtherConf"};
    const char *panelNames[5] = {"m_basicConfPanel", "m_alarmConfPanel", "m_timeCheckConfPanel", "m_recordConfPanel", "m_otherConfPanel"};
    QFormLayout *forms[5];
    for (int i = 0; i < 5; ++i) {
        f.titles[i] = Named(new CEladticTitle(f.m_widgetPanel), titleNames[i]);
        f.panels[i] = Named(new QWidget, panelNames[i]);
        forms[i] = new QFormLayout(f.panels[i]);
        panelLayout->addWidget(f.titles[i]);
        panelLayout->addWidget(f.panels[i]);
    }
    // Takes up the spare height, so the sections stay together at the top when some are folded.
    panelLayout->addStretch();

    // Basic
    f.m_lbLanguage = Named(new QLabel, "m_lbLanguage");
    f.m_cmblanguage = Named(new QComboBox, "m_cmblanguage");
    f.m_cmblanguage->setContextMenuPolicy(Qt::NoContextMenu);
    forms[0]->addRow(f.m_lbLanguage, f.m_cmblanguage);
    f.m_ckbAutoStart = Named(new QCheckBox, "m_ckbAutoStart");
    f.m_ckAutoLogin = Named(new QCheckBox, "m_ckAutoLogin");
    f.m_ckbRecordePlan = Named(new QCheckBox, "m_ckbRecordePlan");
    f.m_ckbRecoveryPreview = Named(new QCheckBox, "m_ckbRecoveryPreview");
    forms[0]->addRow(f.m_ckbAutoStart);
    forms[0]->addRow(f.m_ckAutoLogin);
    forms[0]->addRow(f.m_ckbRecordePlan);
    forms[0]->addRow(f.m_ckbRecoveryPreview);
    // Takes references to the Form pointers, because it creates the widgets and stores them there.
    // The row layout has no parent at first; addRow gives it and its widgets to the basic panel.
    auto addressRow = [&](QLabel *&label, const char *labelName, QLineEdit *&edit, const char *editName,
                          QPushButton *&button, const char *buttonName) {
        label = Named(new QLabel, labelName);
        edit = Named(new QLineEdit, editName);
        button = Named(new QPushButton, buttonName);
        auto *row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(button);
        forms[0]->addRow(label, row);
    };
    addressRow(f.m_lbARSPAddr, "m_lbARSPAddr", f.m_leARSPAddr, "m_leARSPAddr", f.m_btnChange, "m_btnChange");
    addressRow(f.m_lbVVP2PServerAddr, "m_lbVVP2PServerAddr", f.m_leVVP2PServerAddr, "m_leVVP2PServerAddr",
               f.m_btnVVAddrChange, "m_btnVVAddrChange");
    addressRow(f.m_lbVVP2PServerKey, "m_lbVVP2PServerKey", f.m_leVVP2Pkey, "m_leVVP2Pkey", f.m_btnVVKey, "m_btnVVKey");
    // The key is a password: never shown as text.
    f.m_leVVP2Pkey->setEchoMode(QLineEdit::Password);

    // Alarm
    f.m_ckbAlarmSound = Named(new QCheckBox, "m_ckbAlarmSound");
    f.m_lbSoundPath = Named(new QLabel, "m_lbSoundPath");
    f.m_leAlarmSoundPath = Named(new QLineEdit, "m_leAlarmSoundPath");
    f.m_leAlarmSoundPath->setContextMenuPolicy(Qt::NoContextMenu);
    f.m_ckbAlarmDialog = Named(new QCheckBox, "m_ckbAlarmDialog");
    f.m_lbDlgWndCount = Named(new QLabel, "m_lbDlgWndCount");
    // With a step of 3 in a range of 1 to 4, the arrows switch between 1 and 4.
    f.m_spbDlgWndCount = Spin("m_spbDlgWndCount", 1, 4, 3);
    f.m_ckEmap = Named(new QCheckBox, "m_ckEmap");
    f.m_ckbAcceptAll = Named(new QCheckBox, "m_ckbAcceptAll");
    forms[1]->addRow(f.m_ckbAlarmSound);
    forms[1]->addRow(f.m_lbSoundPath, f.m_leAlarmSoundPath);
    forms[1]->addRow(f.m_ckbAlarmDialog);
    forms[1]->addRow(f.m_lbDlgWndCount, f.m_spbDlgWndCount);
    forms[1]->addRow(f.m_ckEmap);
    forms[1]->addRow(f.m_ckbAcceptAll);
    // clicked is emitted for a user's click but not for setChecked. That is why LoadSettings sets
    // the enabled state of the path field and of the window count itself after ticking the boxes.
    for (QWidget *w : {static_cast<QWidget *>(f.m_lbSoundPath), static_cast<QWidget *>(f.m_leAlarmSoundPath)}) {
        w->setEnabled(false);
        connect(f.m_ckbAlarmSound, &QCheckBox::clicked, w, &QWidget::setEnabled);
    }
    for (QWidget *w : {static_cast<QWidget *>(f.m_spbDlgWndCount), static_cast<QWidget *>(f.m_lbDlgWndCount)}) {
        w->setEnabled(false);
        connect(f.m_ckbAlarmDialog, &QCheckBox::clicked, w, &QWidget::setEnabled);
    }

    // Time check
    f.m_ckbCheckTime = Named(new QCheckBox, "m_ckbCheckTime");
    f.m_lbTime = Named(new QLabel, "m_lbTime");
    f.m_teTime = Named(new CTypedTimeEdit, "m_teTime");
    f.m_teTime->setDisplayFormat(QStringLiteral("hh:mm"));
    f.m_teTime->setContextMenuPolicy(Qt::NoContextMenu);
    forms[2]->addRow(f.m_ckbCheckTime);
    forms[2]->addRow(f.m_lbTime, f.m_teTime);
    const char *dayNames[7] = {"m_btnMonday", "m_btnTuesday", "m_btnWednesday", "m_btnThursday",
                               "m_btnFriday", "m_btnSaturday", "m_btnSunday"};
    auto *days = new QHBoxLayout;
    for (int i = 0; i < 7; ++i) {
        f.days[i] = Named(new QToolButton, dayNames[i]);
        f.days[i]->setCheckable(true);
        f.days[i]->setEnabled(false);
        days->addWidget(f.days[i]);
    }
    forms[2]->addRow(days);
    f.m_lbTime->setEnabled(false);
    f.m_teTime->setEnabled(false);
    // The same click also reaches slot_OnSetCheckTimeEnable, connected at the end of the
    // constructor, which switches the seven day buttons as well.
    connect(f.m_ckbCheckTime, &QCheckBox::clicked, f.m_lbTime, &QWidget::setEnabled);
    connect(f.m_ckbCheckTime, &QCheckBox::clicked, f.m_teTime, &QWidget::setEnabled);

    // Storage
    const char *folderNames[4][3] = {{"m_lbPicturePath", "m_lePicturePath", "m_btnPicturePreview"},
                                     {"m_lbHandleRdPath", "m_leHandleRdPath", "m_btnHandlePreview"},
                                     {"m_lbRemoteRdPath", "m_leRemoteRdPath", "m_btnRomotePreview"},
                                     {"m_lbBackupRdPath", "m_leBackupRdPath", "m_btnBackupRd"}};
    // Pointers to the Form members, so that one loop can create the four rows and still fill the
    // named fields. The order must match folderNames here and the folder captions in SetTexts.
    QLineEdit **fields[4] = {&f.m_lePicturePath, &f.m_leHandleRdPath, &f.m_leRemoteRdPath, &f.m_leBackupRdPath};
    CPictureButton **buttons[4] = {&f.m_btnPicturePreview, &f.m_btnHandlePreview, &f.m_btnRomotePreview, &f.m_btnBackupRd};
    for (int i = 0; i < 4; ++i) {
        // The path field is disabled, so a user changes it through the "..." button and
        // ChooseFolder; setText still works on a disabled field.
        f.folderLabels[i] = Named(new QLabel, folderNames[i][0]);
        *fields[i] = Named(new QLineEdit, folderNames[i][1]);
        (*fields[i])->setEnabled(false);
        (*fields[i])->setContextMenuPolicy(Qt::NoContextMenu);
        *buttons[i] = Named(new CPictureButton, folderNames[i][2]);
        (*buttons[i])->setText(QStringLiteral("..."));
        (*buttons[i])->setFixedSize(26, 21);
        auto *row = new QHBoxLayout;
        row->addWidget(*fields[i]);
        row->addWidget(*buttons[i]);
        forms[3]->addRow(f.folderLabels[i], row);
    }
    f.m_lbPicType = Named(new QLabel, "m_lbPicType");
    f.m_radioJPEG = Named(new QRadioButton(QStringLiteral("JPEG")), "m_radioJPEG");
    f.m_radioBMP = Named(new QRadioButton(QStringLiteral("BMP")), "m_radioBMP");
    auto *picRow = new QHBoxLayout;
    picRow->addWidget(f.m_radioJPEG);
    picRow->addWidget(f.m_radioBMP);
    forms[3]->addRow(f.m_lbPicType, picRow);
    f.m_lbRecordType = Named(new QLabel, "m_lbRecordType");
    f.m_radioavi = Named(new QRadioButton(QStringLiteral("AVI")), "m_radioavi");
    f.m_radioh264 = Named(new QRadioButton(QStringLiteral("h264")), "m_radioh264");
    auto *recRow = new QHBoxLayout;
    recRow->addWidget(f.m_radioavi);
    recRow->addWidget(f.m_radioh264);
    forms[3]->addRow(f.m_lbRecordType, recRow);
    f.m_lbMinLimitSpace = Named(new QLabel, "m_lbMinLimitSpace");
    // The upper limit of 1000 is provisional: ShowDrive replaces it with the size of the disk that
    // holds the manual recording folder.
    f.m_spbMiniLimitSpace = Spin("m_spbMiniLimitSpace", 1, 1000, 1);
    f.m_lbTotalSpace = Named(new QLabel, "m_lbTotalSpace");
    auto *limitRow = new QHBoxLayout;
    limitRow->addWidget(f.m_spbMiniLimitSpace);
    limitRow->addWidget(f.m_lbTotalSpace);
    forms[3]->addRow(f.m_lbMinLimitSpace, limitRow);
    f.m_lbHandlePackInterval = Named(new QLabel, "m_lbHandlePackInterval");
    f.m_spbHandPackInterval = Spin("m_spbHandPackInterval", 5, 99, 1);
    forms[3]->addRow(f.m_lbHandlePackInterval, f.m_spbHandPackInterval);
    f.m_ckbCover = Named(new QCheckBox, "m_ckbCover");
    forms[3]->addRow(f.m_ckbCover);
    f.m_lbTimePackInterval = Named(new QLabel, "m_lbTimePackInterval");
    // The arrows go 15, 30, 45, 60. A step down from 15 stops at the minimum of 5, and a step up
    // from there gives 20.
    f.m_spTimePackInterval = Spin("m_spTimePackInterval", 5, 60, 15);
    // Without this the box would start at its minimum of 5, off the series of 15; LoadSettings
    // later puts in the stored interval.
    f.m_spTimePackInterval->setValue(15);
    forms[3]->addRow(f.m_lbTimePackInterval, f.m_spTimePackInterval);
    f.m_ckTimeCover = Named(new QCheckBox, "m_ckTimeCover");
    forms[3]->addRow(f.m_ckTimeCover);

    // Other
    f.m_grbLogConf = Named(new QGroupBox, "m_grbLogConf");
    auto *logForm = new QFormLayout(f.m_grbLogConf);
    f.m_lbAlarmLogSV = Named(new QLabel, "m_lbAlarmLogSV");
    f.m_spbAlarmLogSV = Spin("m_spbAlarmLogSV", 10, 365, 1);
    f.m_lbSysLogSV = Named(new QLabel, "m_lbSysLogSV");
    f.m_spbSysLogSV = Spin("m_spbSysLogSV", 10, 365, 1);
    logForm->addRow(f.m_lbAlarmLogSV, f.m_spbAlarmLogSV);
    logForm->addRow(f.m_lbSysLogSV, f.m_spbSysLogSV);
    forms[4]->addRow(f.m_grbLogConf);

    // Maintenance bar
    f.maintenance = Named(new QWidget, "maintenance");
    auto *bar = new QHBoxLayout(f.maintenance);
    f.m_lbSysMaintenance = Named(new QLabel, "m_lbSysMaintenance");
    f.m_btnOK = Named(new QPushButton, "m_btnOK");
    f.m_btnRestart = Named(new QPushButton, "m_btnRestart");
    bar->addWidget(f.m_lbSysMaintenance);
    bar->addStretch();
    bar->addWidget(f.m_btnOK);
    bar->addWidget(f.m_btnRestart);
    f.m_sysLayout->addWidget(f.maintenance);

    // The four radio buttons have the same parent panel, and Qt makes such buttons exclude one
    // another as one set. The two groups separate them, so that choosing a record type does not
    // clear the picture type.
    m_pictureGroup = new QButtonGroup(this);
    m_pictureGroup->addButton(f.m_radioJPEG);
    m_pictureGroup->addButton(f.m_radioBMP);
    m_recordGroup = new QButtonGroup(this);
    m_recordGroup->addButton(f.m_radioavi);
    m_recordGroup->addButton(f.m_radioh264);

    // Must come after the last widget is created, because it captions them, and before
    // connectSlotsByName, because until it runs m_widgetPanel is not a child of the page and its
    // widgets would not be found.
    InitPage();

    // These widgets are hidden, not left out: LoadSettings still fills them and CollectSettings
    // still reads them, so their settings are carried along on every save. An explicit hide also
    // lasts when the parent panel is folded and opened again.
    for (QWidget *w : {static_cast<QWidget *>(f.m_lbTotalSpace), static_cast<QWidget *>(f.m_ckbAlarmSound),
                       static_cast<QWidget *>(f.m_lbSoundPath), static_cast<QWidget *>(f.m_leAlarmSoundPath),
                       static_cast<QWidget *>(f.m_lbDlgWndCount), static_cast<QWidget *>(f.m_spbDlgWndCount),
                       static_cast<QWidget *>(f.m_ckbCover)})
        w->setVisible(false);

    CAppContext *context = CAppContext::GetInstance();
    // The #name selectors keep the border and background on the one widget they name; a plain
    // property list would be inherited by every child. Here and below the rule therefore depends
    // on the object name given by Named.
    f.m_widgetPanel->setStyleSheet(QStringLiteral("QWidget#m_widgetPanel{border:1px solid %1; %2}")
                                       .arg(context->m_borderColorStyle,
                                            context->SkinValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    setStyleSheet(QStringLiteral("QWidget#maintenance{%1}")
                      .arg(context->SkinValue(QStringLiteral("/MultiView/TAIL_BKGround"))));

    // ButtonStyleSheet reports a size through the two pointers. They start at 0, and unless both
    // come back positive the button keeps the size its layout gives it. The day buttons pass true
    // for checked because they are checkable.
    auto dress = [context](QAbstractButton *button, const char *section, bool checked) {
        int width = 0, height = 0;
        button->setStyleSheet(context->ButtonStyleSheet(QString::fromLatin1(section), &width, &height, checked, false));
        if (width > 0 && height > 0)
            button->setFixedSize(width, height);
    };
    dress(f.m_btnOK, "MainWig_Operate_Btn", false);
    dress(f.m_btnRestart, "MainWig_Operate_Btn", false);
    for (QToolButton *day : f.days)
        dress(day, "Weeday_chk", true);

    m_bLanguageChanged = false;
    m_bBackupConfigChanged = false;
    // The address and key fields are locked until their Change button calls ToggleEditing.
    f.m_leARSPAddr->setReadOnly(true);
    f.m_leVVP2PServerAddr->setReadOnly(true);
    f.m_leVVP2Pkey->setReadOnly(true);
    // Hidden as well, yet still loaded and compared on OK. As long as nobody edits them the texts
    // equal the stored values, so they report no change.
    for (QWidget *w : {static_cast<QWidget *>(f.m_lbVVP2PServerAddr), static_cast<QWidget *>(f.m_leVVP2PServerAddr),
                       static_cast<QWidget *>(f.m_btnVVAddrChange), static_cast<QWidget *>(f.m_lbVVP2PServerKey),
                       static_cast<QWidget *>(f.m_leVVP2Pkey), static_cast<QWidget *>(f.m_btnVVKey)})
        w->setVisible(false);

    MainWindowLink::ConnectBackupProgress(this);
    connect(f.m_btnChange, &QPushButton::clicked, this, &CSystemManagePage::slot_OnBtnChangeArsp);
    connect(f.m_btnVVAddrChange, &QPushButton::clicked, this, &CSystemManagePage::slot_OnVVP2PServerAddrChanged);
    connect(f.m_btnVVKey, &QPushButton::clicked, this, &CSystemManagePage::slot_OnVVP2PKeyChanged);
    connect(f.m_ckbCheckTime, &QCheckBox::clicked, this, &CSystemManagePage::slot_OnSetCheckTimeEnable);
    // Connects slots named on_<object name>_<signal> to the page's descendants, such as
    // on_m_btnOK_clicked to m_btnOK. The slots with other names do not fit this pattern and are
    // connected by hand above; a slot must not be in both groups, or it would run twice per
    // signal.
    QMetaObject::connectSlotsByName(this);
}

// Frees only the struct of pointers; the widgets, layouts and button groups go with their Qt
// parents.
CSystemManagePage::~CSystemManagePage()
{
    delete m_ui;
}

// A callback set here serves every page from its next use on; setting an empty one brings the
// built-in behaviour back.
void CSystemManagePage::SetPrompt(Prompt prompt) { s_prompt = std::move(prompt); }
void CSystemManagePage::SetRestarter(Restarter restarter) { s_restarter = std::move(restarter); }
void CSystemManagePage::SetDirectoryChooser(DirectoryChooser chooser) { s_chooser = std::move(chooser); }

void CSystemManagePage::InitPage()
{
    Form &f = *m_ui;
    // Adding the first item to an empty combo box moves its index from -1 to 0 and emits
    // currentIndexChanged. The blocker holds back that signal and the one from setCurrentIndex
    // further down, until the function ends.
    const QSignalBlocker block(f.m_cmblanguage);
    // The item shows the translated name but carries the untranslated one as data. The
    // untranslated name is what the settings store, so findData works whatever language the page
    // is shown in.
    for (const LanguageEntry *entry : CInitLanguage::GetInstance()->Languages())
        f.m_cmblanguage->addItem(CInitLanguage::Translate(entry->displayName), entry->displayName);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setWidget(f.m_widgetPanel);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea{border-style:none;background:transparent;}"));
    // The maintenance bar is already in the layout, so the scroll area is inserted at position 0
    // to stand above it.
    f.m_sysLayout->insertWidget(0, m_scrollArea);

    for (CEladticTitle *title : f.titles)
        title->setChecked(true);
    SetTexts();
    // findData gives -1 for a language that is not in the list; the selection and m_nLanguageIndex
    // are then left alone.
    const int index = f.m_cmblanguage->findData(CDataManager::GetInstance()->m_settings.language);
    if (index >= 0) {
        f.m_cmblanguage->setCurrentIndex(index);
        m_nLanguageIndex = index;
    }
    for (int i = 0; i < 5; ++i)
        connect(f.titles[i], &CEladticTitle::checked, f.panels[i], &QWidget::setVisible);
    CScrollWheelGuard::Guard(m_scrollArea);
}

// Gives the widgets their captions in the current language. It runs once, from InitPage, as a new
// language takes effect after a restart. m_lbTotalSpace gets its text from ShowDrive, and the
// Change buttons are relabelled by ToggleEditing.
void CSystemManagePage::SetTexts()
{
    Form &f = *m_ui;
    const char *titles[5] = {"Sys.Basic Setting", "Sys.Alarm Setting", "Sys.Time Checking", "Sys.Record Store", "Sys.Other Options"};
    for (int i = 0; i < 5; ++i)
        f.titles[i]->setTitleText(Tr(titles[i]));
    f.m_lbLanguage->setText(Tr("Sys.Language:"));
    f.m_ckbAutoStart->setText(Tr("Sys.Start with the OS"));
    f.m_ckAutoLogin->setText(Tr("Sys.AutoLogin"));
    f.m_ckbRecordePlan->setText(Tr("Sys.Start the time record"));
    f.m_ckbRecoveryPreview->setText(Tr("Sys.Restore the preview"));
    f.m_lbARSPAddr->setText(Tr("Sys.ARSP Server address"));
    f.m_lbVVP2PServerAddr->setText(Tr("Sys.VV Server address"));
    f.m_lbVVP2PServerKey->setText(Tr("Sys.VV Server key"));
    for (QPushButton *b : {f.m_btnChange, f.m_btnVVAddrChange, f.m_btnVVKey})
        b->setText(Tr("Sys.Change"));
    f.m_ckbAlarmSound->setText(Tr("Sys.AlarmSoundEnable"));
    f.m_lbSoundPath->setText(Tr("Sys.SoundPath:"));
    f.m_ckbAlarmDialog->setText(Tr("Sys.Pop the alarm dialog"));
    f.m_lbDlgWndCount->setText(Tr("Sys.Split-screen:"));
    f.m_ckEmap->setText(Tr("Sys.Pop EmapDialog"));
    f.m_ckbAcceptAll->setText(Tr("Sys.Accept undeployed alarm"));
    f.m_ckbCheckTime->setText(Tr("Sys.CheckTimeEnable"));
    f.m_lbTime->setText(Tr("Sys.TimeToCheck:"));
    // Monday first, in the order of Form::days.
    const char *days[7] = {"Sys.Mon.", "Sys.Tue.", "Sys.Wed.", "Sys.Thur.", "Sys.Fri.", "Sys.Sat.", "Sys.Sun."};
    for (int i = 0; i < 7; ++i)
        f.days[i]->setText(Tr(days[i]));
    const char *folders[4] = {"Sys.PicturePath:", "Sys.HandleRecordingPath:", "Sys.RemoteRecordingPath:", "Sys.BackupRecordingPath:"};
    for (int i = 0; i < 4; ++i)
        f.folderLabels[i]->setText(Tr(folders[i]));
    f.m_lbPicType->setText(Tr("Sys.Snap Pic Type:"));
    f.m_lbRecordType->setText(Tr("Sys.Save Record Type:"));
    f.m_lbMinLimitSpace->setText(Tr("Sys.HandlePathMinLimitSpace:"));
    f.m_lbHandlePackInterval->setText(Tr("Sys.HandlePackInterval:"));
    f.m_ckbCover->setText(Tr("Sys.OverwritedEnable"));
    f.m_lbTimePackInterval->setText(Tr("Sys.TimePackInterval:"));
    f.m_ckTimeCover->setText(Tr("Sys.OverwritedEnable"));
    f.m_grbLogConf->setTitle(Tr("Sys.LogsConfigs"));
    f.m_lbAlarmLogSV->setText(Tr("Sys.Alarm Logs Storage time:"));
    f.m_lbSysLogSV->setText(Tr("Sys.System Logs Storage time:"));
    f.m_lbSysMaintenance->setText(Tr("Sys.System maintenance"));
    f.m_btnOK->setText(Tr("Sys.OK"));
    f.m_btnRestart->setText(Tr("Sys.Restart"));
}

// The constructor loads only the language, so this call is what fills the page. It also means that
// edits not confirmed with OK are replaced by the stored settings when the page is shown again.
void CSystemManagePage::showEvent(QShowEvent *event)
{
    LoadSettings();
    QWidget::showEvent(event);
}

bool CSystemManagePage::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}

// Copies the stored settings into the widgets. Some setters emit signals that run this page's
// slots at once, so the order of the lines matters for the language and for the free-space limit.
void CSystemManagePage::LoadSettings()
{
    Form &f = *m_ui;
    const SettingsBlock &s = CDataManager::GetInstance()->m_settings;
    const int index = f.m_cmblanguage->findData(s.language);
    if (index >= 0) {
        // The baseline must be set before the index, because setCurrentIndex runs
        // on_m_cmblanguage_currentIndexChanged, which compares the two. With the old baseline the
        // reload itself could count as a language change. The flag is cleared by hand too, since
        // an unchanged index emits nothing.
        m_nLanguageIndex = index;
        f.m_cmblanguage->setCurrentIndex(index);
        m_bLanguageChanged = false;
    }
    f.m_leARSPAddr->setText(JoinAddress(s.ddnsServer, s.ddnsPort));
    f.m_leVVP2PServerAddr->setText(JoinAddress(s.natServer, s.natPort));
    f.m_leVVP2Pkey->setText(s.natPassword);

    f.m_ckbAutoStart->setChecked(s.autoStart);
    f.m_ckAutoLogin->setChecked(s.autoLogin);
    f.m_ckbRecordePlan->setChecked(s.startRecordPlan);
    f.m_ckbRecoveryPreview->setChecked(s.recoverPreview);
    f.m_ckbAlarmSound->setChecked(s.alarmSound);
    f.m_leAlarmSoundPath->setEnabled(s.alarmSound);
    f.m_leAlarmSoundPath->setText(s.alarmSoundFile);
    f.m_ckbAlarmDialog->setChecked(s.popDialog);
    f.m_spbDlgWndCount->setValue(s.windowsCount);
    f.m_spbDlgWndCount->setEnabled(s.popDialog);
    f.m_ckbAcceptAll->setChecked(s.acceptAll);
    f.m_ckEmap->setChecked(s.popEmap);

    // Bit 0 of clockCheck switches the time check on, and bits 1 to 7 stand for Monday to Sunday.
    // For example 0x2B has bits 0, 1, 3 and 5 set: the check is on for Monday, Wednesday and
    // Friday. The days are ticked even when the check is off, so the choice is still there when it
    // is switched on again.
    const bool check = (s.clockCheck & 1u) != 0;
    f.m_ckbCheckTime->setChecked(check);
    f.m_teTime->setTime(s.clockCheckTime);
    slot_OnSetCheckTimeEnable(check);
    for (int i = 0; i < 7; ++i)
        f.days[i]->setChecked((s.clockCheck >> (i + 1)) & 1u);

    (s.captureFormat == 0 ? f.m_radioJPEG : f.m_radioBMP)->setChecked(true);
    f.m_lePicturePath->setText(s.picturePath);
    f.m_leHandleRdPath->setText(s.manualRecordPath);
    f.m_leRemoteRdPath->setText(s.remoteRecordPath);
    f.m_leBackupRdPath->setText(s.backupRecordPath);
    (s.recordType == 1 ? f.m_radioavi : f.m_radioh264)->setChecked(true);

    // Has to run before setValue, which clamps to the current maximum. The text set above may
    // already have called ShowDrive through textChanged, but setText emits nothing for an
    // unchanged path, and that slot leaves the maximum alone on failure.
    ShowDrive(s.manualRecordPath, true);
    // The box counts in units of 1024 stored units, the same units as the disk size in ShowDrive:
    // 20480 shows as 20, and CollectSettings turns 20 back into 20480.
    f.m_spbMiniLimitSpace->setValue(s.minFreeSpace / 1024);
    f.m_spbHandPackInterval->setValue(s.manualPackInterval);
    f.m_ckbCover->setChecked(s.cover);
    f.m_spbAlarmLogSV->setValue(s.alarmLogDays);
    f.m_spbSysLogSV->setValue(s.systemLogDays);
    f.m_spTimePackInterval->setValue(s.timedPackInterval);
    f.m_ckTimeCover->setChecked(s.timedCover);
}

// Fits the free-space limit and the size label to the disk of the folder. A lower maximum also
// pulls the value down: with 100 entered, a disk of 64 leaves 64. The cast to int needs the cap,
// because a larger unsigned number would turn negative.
void CSystemManagePage::ShowDrive(const QString &folder, bool setMaximumOnFailure)
{
    Form &f = *m_ui;
    unsigned int totalGiB = 0;
    // The folder goes on as UTF-8: the disk query takes UTF-8 paths.
    if (GetDiskSpace(totalGiB, folder.toUtf8().constData(), 0)) {
        f.m_spbMiniLimitSpace->setMaximum(int(qMin(totalGiB, 0x7fffffffu)));
        f.m_lbTotalSpace->setText(QStringLiteral("(%1%2GB)").arg(Tr("Sys.Total:")).arg(totalGiB));
    } else {
        // Without a disk size the undivided stored number serves as the maximum, at least 1. That
        // leaves room for the value divided by 1024 that LoadSettings sets next.
        if (setMaximumOnFailure)
            f.m_spbMiniLimitSpace->setMaximum(qMax(1, CDataManager::GetInstance()->m_settings.minFreeSpace));
        f.m_lbTotalSpace->setText(Tr("Sys.No such disk or Directory"));
    }
}

// Runs for each change of the text, whether from ChooseFolder or LoadSettings. For a folder whose
// disk cannot be queried only the label changes and the last maximum stays.
void CSystemManagePage::on_m_leHandleRdPath_textChanged(const QString &text)
{
    ShowDrive(text, false);
}

// Compares with the stored choice, not with the previous one, so going from index 0 to 2 and back
// to 0 ends as unchanged.
void CSystemManagePage::on_m_cmblanguage_currentIndexChanged(int index)
{
    m_bLanguageChanged = index != m_nLanguageIndex;
}

// Lets the user pick a folder and writes it into the field; nothing is stored until OK. The choice
// starts at the current working directory, not at the folder in the field. For the manual
// recording field, setText also updates the disk size through textChanged.
void CSystemManagePage::ChooseFolder(QLineEdit *field)
{
    const QString title = Tr("Preview Directory");
    QString folder = s_chooser ? s_chooser(this, title, QDir::currentPath())
                               : QFileDialog::getExistingDirectory(this, title, QDir::currentPath(),
                                                                   QFileDialog::ShowDirsOnly);
    // An empty answer means the choice was cancelled, and the old path stays.
    if (folder.isEmpty())
        return;
    // Paths are kept with forward slashes. CollectSettings compares the backup path as plain text,
    // so another spelling of the same folder would count as a change.
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    field->setText(folder);
}

void CSystemManagePage::on_m_btnPicturePreview_clicked() { ChooseFolder(m_ui->m_lePicturePath); }
void CSystemManagePage::on_m_btnHandlePreview_clicked() { ChooseFolder(m_ui->m_leHandleRdPath); }
void CSystemManagePage::on_m_btnRomotePreview_clicked() { ChooseFolder(m_ui->m_leRemoteRdPath); }
void CSystemManagePage::on_m_btnBackupRd_clicked() { ChooseFolder(m_ui->m_leBackupRdPath); }

namespace {
// Switches a field between locked and editable, with the caller's flag as the state and the button
// reading OK while editing. Closing the edit neither checks nor saves the text; CollectSettings
// reads it when the page's own OK is pressed, even if the field is still open.
void ToggleEditing(QLineEdit *field, QPushButton *button, bool *editing)
{
    if (!*editing) {
        field->setReadOnly(false);
        field->selectAll();
        *editing = true;
        button->setText(Tr("Sys.OK"));
    } else {
        field->setReadOnly(true);
        *editing = false;
        button->setText(Tr("Sys.Change"));
    }
}
} // namespace

void CSystemManagePage::slot_OnBtnChangeArsp() { ToggleEditing(m_ui->m_leARSPAddr, m_ui->m_btnChange, &m_bArspEditing); }
void CSystemManagePage::slot_OnVVP2PServerAddrChanged() { ToggleEditing(m_ui->m_leVVP2PServerAddr, m_ui->m_btnVVAddrChange, &m_bVVAddrEditing); }
void CSystemManagePage::slot_OnVVP2PKeyChanged() { ToggleEditing(m_ui->m_leVVP2Pkey, m_ui->m_btnVVKey, &m_bVVKeyEditing); }

// Called for a user's click and directly by LoadSettings, because setChecked does not emit
// clicked.
void CSystemManagePage::slot_OnSetCheckTimeEnable(bool on)
{
    m_ui->m_lbTime->setEnabled(on);
    m_ui->m_teTime->setEnabled(on);
    for (QToolButton *day : m_ui->days)
        day->setEnabled(on);
}

// Writes the widgets into *block, which must hold the current settings on entry, as they are what
// changes are measured against. It returns false for a bad address, before block or changes is
// touched. The arsp and vv flags are only ever set to true here, so the caller passes a fresh
// Changes.
bool CSystemManagePage::CollectSettings(SettingsBlock *block, Changes *changes) const
{
    const Form &f = *m_ui;
    SettingsBlock &s = *block;

    // An address is checked before anything is stored, so a refused OK
    // leaves the block as it was.
    QString ddnsServer = s.ddnsServer, natServer = s.natServer;
    int ddnsPort = s.ddnsPort, natPort = s.natPort;
    // An address is parsed only if its text was edited. A stored empty server with port 0 shows as
    // ":0", which ParseAddress would refuse; left alone, it does not keep the user from saving
    // other settings.
    const bool arspChanged = f.m_leARSPAddr->text() != JoinAddress(s.ddnsServer, s.ddnsPort);
    const bool natAddressChanged = f.m_leVVP2PServerAddr->text() != JoinAddress(s.natServer, s.natPort);
    if ((arspChanged && !ParseAddress(f.m_leARSPAddr->text(), &ddnsServer, &ddnsPort))
        || (natAddressChanged && !ParseAddress(f.m_leVVP2PServerAddr->text(), &natServer, &natPort)))
        return false;

    const int limit = f.m_spbMiniLimitSpace->value() * 1024;
    // Two buttons give two values: BMP is 1 and JPEG 0, AVI is 1 and h264 0. LoadSettings uses the
    // same pairs, and shows a picture type other than 0 as BMP and a record type other than 1 as
    // h264.
    const int capture = f.m_radioBMP->isChecked() ? 1 : 0;
    const int recordType = f.m_radioavi->isChecked() ? 1 : 0;
    // Has to be worked out before the assignments below, while s still holds the old values; after
    // them each comparison would find no difference.
    changes->backup = f.m_leBackupRdPath->text() != s.backupRecordPath || limit != s.minFreeSpace
        || f.m_spTimePackInterval->value() != s.timedPackInterval || f.m_ckTimeCover->isChecked() != s.timedCover
        || capture != s.captureFormat || recordType != s.recordType;

    if (arspChanged) {
        changes->arsp = true;
        s.ddnsServer = ddnsServer;
        s.ddnsPort = ddnsPort;
    }
    if (natAddressChanged) {
        changes->vv = true;
        s.natServer = natServer;
        s.natPort = natPort;
    }
    if (f.m_leVVP2Pkey->text() != s.natPassword) {
        changes->vv = true;
        s.natPassword = f.m_leVVP2Pkey->text();
    }

    s.language = f.m_cmblanguage->currentData().toString();
    s.autoStart = f.m_ckbAutoStart->isChecked();
    s.autoLogin = f.m_ckAutoLogin->isChecked();
    s.startRecordPlan = f.m_ckbRecordePlan->isChecked();
    s.recoverPreview = f.m_ckbRecoveryPreview->isChecked();
    s.alarmSound = f.m_ckbAlarmSound->isChecked();
    s.alarmSoundFile = f.m_leAlarmSoundPath->text();
    s.popDialog = f.m_ckbAlarmDialog->isChecked();
    s.windowsCount = f.m_spbDlgWndCount->value();
    s.acceptAll = f.m_ckbAcceptAll->isChecked();
    s.popEmap = f.m_ckEmap->isChecked();
    // Keeps the bits above the low eight and rebuilds those eight from the buttons. For example
    // 0x12B with the check switched off and the same days becomes 0x100 plus 0x2A, that is 0x12A.
    // Ticked days are stored even while the check is off.
    unsigned int word = s.clockCheck & ~0xffu;
    if (f.m_ckbCheckTime->isChecked())
        word |= 1u;
    for (int i = 0; i < 7; ++i)
        if (f.days[i]->isChecked())
            word |= 1u << (i + 1);
    s.clockCheck = word;
    s.clockCheckTime = f.m_teTime->time();
    s.captureFormat = capture;
    s.recordType = recordType;
    s.picturePath = f.m_lePicturePath->text();
    s.manualRecordPath = f.m_leHandleRdPath->text();
    s.remoteRecordPath = f.m_leRemoteRdPath->text();
    s.backupRecordPath = f.m_leBackupRdPath->text();
    s.minFreeSpace = limit;
    s.manualPackInterval = f.m_spbHandPackInterval->value();
    s.cover = f.m_ckbCover->isChecked();
    s.timedPackInterval = f.m_spTimePackInterval->value();
    s.timedCover = f.m_ckTimeCover->isChecked();
    s.alarmLogDays = f.m_spbAlarmLogSV->value();
    s.systemLogDays = f.m_spbSysLogSV->value();
    return true;
}

// Saves the page and then asks what follows from the changes. It leaves early, with the page's
// input still in place, when an address is refused or the file cannot be saved; the flags, the
// autostart entry and the questions come after both hurdles.
void CSystemManagePage::on_m_btnOK_clicked()
{
    QString message;
    // Numbers the lines of the restart message in the order they are added. With language and ARSP
    // address changed they get 1 and 2; with the address alone it gets 1. The language line is
    // written here because its flag is cleared before the other lines are added.
    int n = 1;
    if (m_bLanguageChanged) {
        message = QStringLiteral("\n  %1.%2").arg(n).arg(Tr("Tip.Change language."));
        n = 2;
    }
    CDataManager *data = CDataManager::GetInstance();
    // The edits go into a copy, so a refused address or a failed save leaves the data manager's
    // settings as they were.
    SettingsBlock next = data->m_settings;
    Changes changes;
    if (!CollectSettings(&next, &changes)) {
        Ask(this, Tr("Tip.The server address must be host:port with a port from 1 to 65535."), false);
        return;
    }
    if (!data->SaveConfig(next)) {
        // The message names what stood in the way: a file that cannot be
        // opened, a folder or file that cannot be written, or the disk. The
        // settings stay as they were, in memory too: no later save writes
        // this change, and the page shows it until it is shown again.
        Ask(this, CInitLanguage::Translate(data->ConfigSaveFailureTextKey()), false);
        return;
    }
    // Saved: only now does the change hold, the autostart entry's included.
    m_bArspChanged = m_bArspChanged || changes.arsp;
    // Like the ARSP flag, this one stays set once a change was saved, so each later OK on this
    // page mentions the restart again. The backup flag below is different: it tells only of the
    // current OK.
    m_bVVChanged = m_bVVChanged || changes.vv;
    m_bBackupConfigChanged = changes.backup;
    m_bLanguageChanged = false;
    // The saved language becomes the new baseline. After saving a switch from index 0 to 2,
    // choosing 0 again must count as a change.
    m_nLanguageIndex = m_ui->m_cmblanguage->currentIndex();
    // Done on every successful save, not only when the box was changed, so an existing choice is
    // registered again with the path of the program now running.
    if (next.autoStart)
        platform::SetAutostart(QCoreApplication::applicationFilePath());
    else
        platform::RemoveAutostart();
    if (m_bArspChanged)
        message += QStringLiteral("\n %1.%2").arg(n++).arg(Tr("Tip.Change ARSP server address."));
    if (m_bVVChanged)
        message += QStringLiteral("\n %1.%2").arg(n++).arg(Tr("Tip.Change VVeyep2p server info."));
    if (!message.isEmpty()) {
        const QString text = Tr("Tip.The following change will be in effect after restart application:") + message
            + QLatin1Char('\n') + Tr("Tip.Do you want to restart the application?");
        // A restart goes to s_restarter if one is set, else to MainWindowLink::Restart, and only
        // if that returns false does the application end with RestartExitCode.
        if (Ask(this, text, true) == 1) {
            if (s_restarter)
                s_restarter(false);
            else if (!MainWindowLink::Restart(false))
                QApplication::exit(RestartExitCode);
        }
    }
    // The question is asked only when this OK changed a setting that CollectSettings counts as
    // backup related, and the signal goes out only on consent.
    if (m_bBackupConfigChanged
        && Ask(this, Tr("Tip.If you change the time backup configure,you need to restart the backup progress?"), true) == 1)
        emit sig_sendBackProgressInfo(4);
}

// Restarts without collecting or saving the page, so edits not confirmed with OK are not written.
// It passes true where the OK handler passes false, and asks its own question only when
// MainWindowLink::Restart has returned false.
void CSystemManagePage::on_m_btnRestart_clicked()
{
    if (s_restarter) {
        s_restarter(true);
        return;
    }
    if (MainWindowLink::Restart(true))
        return;
    if (Ask(this, Tr("Tip.Are you sure to Shutdown?"), true) == 1)
        QApplication::exit(RestartExitCode);
}
