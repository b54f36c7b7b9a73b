// The main window's widget tree; style sheets select its parts by the
// object names set here.
#include "mainwidget.h"

#include "alarmnoticebar.h"
#include "initlanguage.h"
#include "picturebutton.h"
#include "topmovewiget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Makes a tab button owned by the parent but leaves placing it to the caller. A checkable tab can
// show the checked state that SelectTab sets; on one that isn't checkable, setChecked has no
// effect. The name is read as Latin-1.
QToolButton *NewTab(QWidget *parent, const char *name, bool checkable)
{
    QToolButton *tab = new QToolButton(parent);
    tab->setObjectName(QLatin1String(name));
    tab->setMinimumWidth(80);
    tab->setMaximumHeight(1000);
    // A click on a tab leaves the keyboard focus where it was.
    tab->setFocusPolicy(Qt::NoFocus);
    tab->setCheckable(checkable);
    return tab;
}

// The name matters beyond styling: BuildUi ends by matching slots to child names, so "maxBtn" is
// what ties this button to on_maxBtn_clicked.
CPictureButton *NewSysButton(QWidget *parent, const char *name)
{
    CPictureButton *b = new CPictureButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setStyleSheet(QStringLiteral("QToolButton{border:0px;}\n"));
    return b;
}
} // namespace

// Builds the fixed frame once: top bar, side and centre areas, status strip. The pages themselves
// come later, when the page methods put them into m_optionLayout and m_centerLayout. Everything
// else that touches the tabs or areas, translation() included, needs this to have run first.
void CMainWidget::BuildUi()
{
    // A name given before the build is kept, so style rules that select by it still match.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CMainWidget"));
    resize(1010, 700);
    setMinimumHeight(700);
    // Move events arrive without a button held down. The setting is this widget's own; children
    // don't inherit it.
    setMouseTracking(true);

    QVBoxLayout *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    // Made without a parent: addLayout below hands it to the outer layout, which then owns it.
    m_verticalLayout = new QVBoxLayout();
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_verticalLayout->setSpacing(0);
    outer->addLayout(m_verticalLayout);

    // Top bar: logo and drag strip with the system buttons, then the tab row.
    m_topWiget = new QWidget(this);
    m_topWiget->setObjectName(QStringLiteral("topWiget"));
    // The logo row takes 40 of these 64 pixels, so the tab row gets at most 24, just above its
    // minimum of 22. The tabs' own maximum of 1000 therefore never decides their height.
    m_topWiget->setMaximumHeight(64);
    QGridLayout *grid = new QGridLayout(m_topWiget);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout *logoRow = new QHBoxLayout();
    logoRow->setObjectName(QStringLiteral("horizontalLayout_7"));
    logoRow->setSpacing(0);
    logoRow->setContentsMargins(0, 0, 0, 0);
    m_textLogo = new CTopMoveWiget(m_topWiget);
    m_textLogo->setObjectName(QStringLiteral("TextLogoWidget"));
    m_textLogo->setFixedSize(400, 40);
    m_topWidget = new CTopMoveWiget(m_topWiget);
    m_topWidget->setObjectName(QStringLiteral("m_topWidget"));
    // Only the height is fixed, so this strip takes the width the 400 pixel logo leaves: 610 at
    // the starting width of 1010.
    m_topWidget->setFixedHeight(40);
    logoRow->addWidget(m_textLogo);
    logoRow->addWidget(m_topWidget);
    grid->addLayout(logoRow, 0, 0);

    m_sysButton = new QWidget(m_topWidget);
    m_sysButton->setObjectName(QStringLiteral("sysButton"));
    // Placed by hand, not by a layout. At the starting width its right edge is at 501 + 91 = 592,
    // inside the 610 pixel strip.
    m_sysButton->setGeometry(501, 1, 91, 20);
    // The title bar's skin colour is a bare declaration that reaches every child; over these buttons it would
    // cover the pictures they draw as their background.
    m_sysButton->setStyleSheet(QStringLiteral("QToolButton{background:transparent;}"));
    m_sysbtnLayout = new QHBoxLayout(m_sysButton);
    m_sysbtnLayout->setObjectName(QStringLiteral("m_sysbtnLayout"));
    m_sysbtnLayout->setSpacing(0);
    m_sysbtnLayout->setContentsMargins(0, 0, 0, 0);
    m_keyMenu = new CPictureButton(m_sysButton);
    m_keyMenu->setObjectName(QStringLiteral("m_KeyMenu"));
    m_keyMenu->setFixedSize(20, 15);
    m_keyMenu->setCheckable(false);
    // A widget's own sheet outranks its parent's, so these pictures show despite the transparent
    // rule above. Among matching rules of equal weight the later wins, so the disabled picture
    // comes last. The relative paths depend on the program's working directory.
    m_keyMenu->setStyleSheet(QStringLiteral(
        "QToolButton{border:1px;background-image:url(../Resources/buttons/key_norm.png);background-repeat:no-repeat;"
        "background-position:center;}"
        "QToolButton:pressed{background-image:url(../Resources/buttons/key_press.png);}"
        "QToolButton:hover{background-image:url(../Resources/buttons/key_press.png);}"
        "QToolButton:disabled{background-image:url(../Resources/buttons/key_disable.png);}"));
    m_minBtn = NewSysButton(m_sysButton, "Minibtn");
    m_maxBtn = NewSysButton(m_sysButton, "maxBtn");
    // The checked state stands for "maximised"; the playback window's button is kept in step with
    // it.
    m_maxBtn->setCheckable(true);
    m_closeBtn = NewSysButton(m_sysButton, "closeBtn");
    m_sysbtnLayout->addWidget(m_keyMenu);
    m_sysbtnLayout->addWidget(m_minBtn);
    m_sysbtnLayout->addWidget(m_maxBtn);
    m_sysbtnLayout->addWidget(m_closeBtn);

    m_tabWidget = new QWidget(m_topWiget);
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    m_tabWidget->setMinimumHeight(22);
    m_tabLayout = new QHBoxLayout(m_tabWidget);
    m_tabLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    m_tabLayout->setSpacing(0);
    m_tabLayout->setContentsMargins(0, 0, 0, 0);
    m_tabMonitor = NewTab(m_tabWidget, "tabpage_Monitor", true);
    m_tabMonitor->setChecked(true);
    // Not checkable, because playback opens in a window of its own and the tab of the page in the
    // centre stays the current one.
    m_tabPlayBack = NewTab(m_tabWidget, "tabpage_PlayBack", false);
    m_tabPersonnel = NewTab(m_tabWidget, "tabpage_PersonnelManage", true);
    m_tabDevManage = NewTab(m_tabWidget, "tabpage_DevManage", true);
    m_tabBusiness = NewTab(m_tabWidget, "tabpage_BusinessManage", true);
    m_tabSystem = NewTab(m_tabWidget, "tabpage_SystemManage", true);
    for (QToolButton *tab : {m_tabMonitor, m_tabPlayBack, m_tabPersonnel, m_tabDevManage, m_tabBusiness, m_tabSystem})
        m_tabLayout->addWidget(tab);
    // The expanding spacer keeps the tabs at the left and pushes the full screen button to the
    // right edge. The layout owns the item.
    m_tabLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnFullScreen = new QToolButton(m_tabWidget);
    m_btnFullScreen->setObjectName(QStringLiteral("m_btnFullScreen"));
    m_btnFullScreen->setCheckable(true);
    m_btnFullScreen->setFocusPolicy(Qt::NoFocus);
    m_tabLayout->addWidget(m_btnFullScreen);
    grid->addWidget(m_tabWidget, 1, 0);
    m_verticalLayout->addWidget(m_topWiget);

    // Side and centre areas.
    m_horizontalLayout = new QHBoxLayout();
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_horizontalLayout->setSpacing(1);
    m_horizontalLayout->setContentsMargins(0, 0, 0, 0);
    m_optionWidget = new QWidget(this);
    m_optionWidget->setObjectName(QStringLiteral("OptionWidget"));
    // With the side area shown, the centre gets 1010 - 220 - 1 = 789 pixels at the starting width,
    // the 1 being the row's spacing. Hidden, it takes no room and the centre has the full width.
    m_optionWidget->setFixedWidth(220);
    m_optionLayout = new QVBoxLayout(m_optionWidget);
    m_optionLayout->setObjectName(QStringLiteral("vLayout_option"));
    m_optionLayout->setSpacing(0);
    m_optionLayout->setContentsMargins(0, 0, 0, 0);
    m_centerWidget = new QWidget(this);
    m_centerWidget->setObjectName(QStringLiteral("CenterWidget"));
    m_centerWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_centerLayout = new QVBoxLayout(m_centerWidget);
    m_centerLayout->setObjectName(QStringLiteral("CenterLayout"));
    m_centerLayout->setSpacing(0);
    m_centerLayout->setContentsMargins(0, 0, 0, 0);
    m_horizontalLayout->addWidget(m_optionWidget);
    m_horizontalLayout->addWidget(m_centerWidget, 1);
    m_verticalLayout->addLayout(m_horizontalLayout);

    // Status strip with the rolling alarm notice.
    m_statusBar = new QWidget(this);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    // The strip is fixed and the top bar limited, so added window height goes to the middle row:
    // at 700 it has at least 700 - 64 - 25 = 611.
    m_statusBar->setFixedHeight(25);
    m_alarmNoticeBar = new CAlarmNoticeBar(m_statusBar);
    m_alarmNoticeBar->setObjectName(QStringLiteral("m_alarmNoticeBar"));
    // Outside any layout: the bar keeps its 631 pixels however wide the strip becomes.
    m_alarmNoticeBar->setGeometry(10, 0, 631, 25);
    m_alarmNoticeBar->setStyleSheet(QStringLiteral("QLabel{color:white;}"));
    m_verticalLayout->addWidget(m_statusBar);

    // Needs all the tabs and the full screen button to exist, as it uses their pointers unchecked.
    RetranslateUi();
    // Connects slots named on_<object name>_<signal> to the children that exist now, so it has to
    // stay after the last named widget. A renamed object loses its slot with no compile error.
    QMetaObject::connectSlotsByName(this);
}

void CMainWidget::RetranslateUi()
{
    // Defaults that translation() replaces with the language file's texts.
    m_tabMonitor->setText(QStringLiteral("Monitor"));
    m_tabPlayBack->setText(QStringLiteral("PlayBack"));
    m_tabPersonnel->setText(QStringLiteral("Users"));
    m_tabDevManage->setText(QStringLiteral("Devices"));
    m_tabBusiness->setText(QStringLiteral("Business"));
    m_tabSystem->setText(QStringLiteral("System"));
    m_btnFullScreen->setText(QStringLiteral("Full Screen"));
}

// Can run again at a language change: it replaces texts only and leaves checked states and fonts
// alone. A new tab needs a line both here and in RetranslateUi.
void CMainWidget::translation()
{
    m_tabMonitor->setText(CInitLanguage::Translate(QStringLiteral("Tab.Monitor")));
    m_tabPlayBack->setText(CInitLanguage::Translate(QStringLiteral("Tab.Playback")));
    m_tabPersonnel->setText(CInitLanguage::Translate(QStringLiteral("Tab.UserManage")));
    m_tabDevManage->setText(CInitLanguage::Translate(QStringLiteral("Tab.DeviceManage")));
    m_tabBusiness->setText(CInitLanguage::Translate(QStringLiteral("Tab.Business")));
    m_tabSystem->setText(CInitLanguage::Translate(QStringLiteral("Tab.SystemManage")));
    m_btnFullScreen->setText(CInitLanguage::Translate(QStringLiteral("Tab.FullScreen")));
}

// The texts come from what CInitLanguage holds at the time of the call; the argument isn't
// consulted.
void CMainWidget::translation(LanguageType)
{
    translation();
    // Null until SelectTab has first run. Bold is set on the current tab alone, since SelectTab
    // later passes that font on by swapping.
    if (m_currentTab) {
        QFont bold = m_currentTab->font();
        bold.setBold(true);
        m_currentTab->setFont(bold);
    }
}
