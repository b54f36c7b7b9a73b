// The decoder page's form: its controls, skin, texts and choice lists.
#include "tvwallpage.h"

#include "mytreeforchtour.h"
#include "tvwall.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "widgets/picturebutton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>

namespace {

// Looks the key up each time it is called and returns plain text, so a control keeps the wording
// it was given until its setter runs again. The keys are ASCII literals, which makes the Latin-1
// conversion lossless.
QString Tr(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

// Creates a child that its Qt parent owns and deletes, so the page's raw member pointers need no
// cleanup. The object name matters beyond debugging: style sheets here select by it, for example
// QWidget#top and QWidget#stackpage2, so changing a name without its selector drops the styling.
template <typename W>
W *Named(QWidget *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The fixed size keeps a layout from stretching the button. The default of 100 by 24 serves the
// bottom bar, while the narrow side pages pass widths of 60 or 70.
CPictureButton *Button(QWidget *parent, const char *name, int width = 100, int height = 24)
{
    auto *b = Named<CPictureButton>(parent, name);
    b->setFixedSize(width, height);
    return b;
}

} // namespace

// Builds the widget tree only; texts, skin and list entries come from applyTranslations, applySkin
// and initChoices, which use the pointers set here and so must run later. The two stack pages have
// to exist before setupSidePage and setupRemotePage, because those parent their controls to them.
void CTVWallPage::setupUi()
{
    setObjectName(QStringLiteral("CTVWallPage"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    m_top = Named<QWidget>(this, "top");
    m_top->setFixedHeight(30);
    // The id selector limits the gradient and border to this bar; a bare declaration would also be
    // inherited by its child widgets.
    m_top->setStyleSheet(QStringLiteral("QWidget#top{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,"
                                        "stop:0 #f2f2f2,stop:1 #dedede);border-bottom:1px solid #b2b2b2;}"));
    auto *topLayout = new QHBoxLayout(m_top);
    topLayout->setObjectName(QStringLiteral("horizontalLayout_2"));

    m_TVWall = Named<CTVWall>(this, "m_TVWall");
    m_rightStack = Named<QStackedWidget>(this, "rightStack");
    // Minimum and maximum differ by one pixel, so the side column is practically fixed and extra
    // window width goes to the wall.
    m_rightStack->setMinimumWidth(164);
    m_rightStack->setMaximumWidth(165);
    m_stackpage1 = Named<QWidget>(m_rightStack, "stackpage1");
    m_stackpage2 = Named<QWidget>(m_rightStack, "stackpage2");
    m_rightStack->addWidget(m_stackpage1);
    m_rightStack->addWidget(m_stackpage2);

    m_bottom = Named<QWidget>(this, "bottom");
    m_bottom->setFixedHeight(36);
    m_bottom->setStyleSheet(QStringLiteral("QWidget#bottom{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,"
                                           "stop:0 #e6e6e6,stop:1 #cfcfcf);border-top:1px solid #b2b2b2;}"));
    auto *bottomLayout = new QHBoxLayout(m_bottom);
    bottomLayout->setObjectName(QStringLiteral("horizontalLayout"));
    // The stretch comes before the buttons, which pushes Save and Cancel to the right edge.
    bottomLayout->addStretch();
    m_saveBtn = Button(m_bottom, "m_saveBtn");
    m_cancelBtn = Button(m_bottom, "m_cancelBtn");
    bottomLayout->addWidget(m_saveBtn);
    bottomLayout->addWidget(m_cancelBtn);

    // Both bars span the two columns, while the wall and the side stack share the middle row. When
    // the stack is hidden, its column collapses and the wall takes the full width.
    grid->addWidget(m_top, 0, 0, 1, 2);
    grid->addWidget(m_TVWall, 1, 0);
    grid->addWidget(m_rightStack, 1, 1);
    grid->addWidget(m_bottom, 2, 0, 1, 2);

    setupSidePage();
    setupRemotePage();
}

// Lays out the output's settings as label and field pairs in two columns, with the tour list
// spanning both. Requires m_stackpage1, and a second call would create duplicate controls.
void CTVWallPage::setupSidePage()
{
    QWidget *p = m_stackpage1;
    auto *grid = new QGridLayout(p);
    grid->setObjectName(QStringLiteral("gridLayout_3"));
    m_lbtagetChannel = Named<QLabel>(p, "m_lbtagetChannel");
    m_lbEnable = Named<QLabel>(p, "m_lbEnable");
    m_checkable = Button(p, "m_checkable", 60, 24);
    // Checkable makes the button hold an on/off state that can be read with isChecked, instead of
    // acting as a momentary push.
    m_checkable->setCheckable(true);
    m_lbDecodePolicy = Named<QLabel>(p, "m_lbDecodePolicy");
    m_cbDecodePolicy = Named<QComboBox>(p, "m_cbDecodePolicy");
    m_lbAVDecode = Named<QLabel>(p, "m_lbAVDecode");
    m_cbAVDecode = Named<QComboBox>(p, "m_cbAVDecode");
    m_lbLinkMode = Named<QLabel>(p, "m_lbLinkMode");
    m_cbLinkMode = Named<QComboBox>(p, "m_cbLinkMode");
    m_lbCfgNum = Named<QLabel>(p, "m_lbCfgNum");
    m_leCfgNum = Named<QLineEdit>(p, "m_leCfgNum");
    m_lbStayTime = Named<QLabel>(p, "m_lbStayTime");
    m_spStayTime = Named<QSpinBox>(p, "m_spStayTime");
    m_spStayTime->setContextMenuPolicy(Qt::NoContextMenu);
    m_lbChannelList = Named<QLabel>(p, "m_lbChannelList");
    m_treeChannelList = Named<CMyTreeForChTour>(p, "m_treeChannelList");
    m_treeChannelList->setContextMenuPolicy(Qt::NoContextMenu);
    // The tree accepts drops but starts no drags, so its rows cannot be dragged out.
    m_treeChannelList->setDragDropMode(QAbstractItemView::DropOnly);
    m_treeChannelList->setColumnCount(2);
    m_treeChannelList->header()->hide();
    // Without this the last column would grow to fill the view and override any width set for it.
    m_treeChannelList->header()->setStretchLastSection(false);
    m_applyBtn = Button(p, "m_applyBtn", 70, 24);
    m_tourCancelBtn = Button(p, "m_tourCancelBtn", 70, 24);

    grid->addWidget(m_lbtagetChannel, 0, 0, 1, 2);
    grid->addWidget(m_lbEnable, 2, 0);
    grid->addWidget(m_checkable, 2, 1);
    grid->addWidget(m_lbDecodePolicy, 3, 0);
    grid->addWidget(m_cbDecodePolicy, 3, 1);
    grid->addWidget(m_lbAVDecode, 4, 0);
    grid->addWidget(m_cbAVDecode, 4, 1);
    grid->addWidget(m_lbLinkMode, 5, 0);
    grid->addWidget(m_cbLinkMode, 5, 1);
    grid->addWidget(m_lbCfgNum, 6, 0);
    grid->addWidget(m_leCfgNum, 6, 1);
    grid->addWidget(m_lbStayTime, 7, 0);
    grid->addWidget(m_spStayTime, 7, 1);
    grid->addWidget(m_lbChannelList, 8, 0, 1, 2);
    grid->addWidget(m_treeChannelList, 9, 0, 1, 2);
    grid->addWidget(m_applyBtn, 10, 0);
    grid->addWidget(m_tourCancelBtn, 10, 1);
}

// Builds the form for one tour entry. onRomoteChannelModeUI fills these controls from the block
// and storeRemoteForm writes them back, so a field added here needs a matching line in both, and
// in clearRemoteForm.
void CTVWallPage::setupRemotePage()
{
    QWidget *p = m_stackpage2;
    p->setStyleSheet(QStringLiteral("QWidget#stackpage2{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,"
                                    "stop:0 #ffffff,stop:1 #e4e4e4);border-left:1px solid #b2b2b2;}"));
    auto *grid = new QGridLayout(p);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    m_lbRemotCfg = Named<QLabel>(p, "m_lbRemotCfg");
    // Works on a copy, since font() gives read-only access; the change takes effect only through
    // setFont.
    QFont bold = m_lbRemotCfg->font();
    bold.setBold(true);
    bold.setPointSize(10);
    m_lbRemotCfg->setFont(bold);
    m_lbCfgName = Named<QLabel>(p, "m_lbCfgName");
    m_leCfgName = Named<QLineEdit>(p, "m_leCfgName");
    m_lbDevType = Named<QLabel>(p, "m_lbDevType");
    m_cbDevType = Named<QComboBox>(p, "m_cbDevType");
    m_lbRmDev = Named<QLabel>(p, "m_lbRmDev");
    m_cbRmDev = Named<QComboBox>(p, "m_cbRmDev");
    m_lbIP = Named<QLabel>(p, "m_lbIP");
    m_leIP = Named<QLineEdit>(p, "m_leIP");
    m_lbPort = Named<QLabel>(p, "m_lbPort");
    m_lePort = Named<QLineEdit>(p, "m_lePort");
    m_lbRmChannel = Named<QLabel>(p, "m_lbRmChannel");
    m_cbRmChannel = Named<QComboBox>(p, "m_cbRmChannel");
    // Must stay editable: for a device that is not in the store the channel is shown through
    // setEditText, which does nothing on a combo box without a line edit.
    m_cbRmChannel->setEditable(true);
    m_lbStreamType = Named<QLabel>(p, "m_lbStreamType");
    m_cbStreamType = Named<QComboBox>(p, "m_cbStreamType");
    m_lbProtocol = Named<QLabel>(p, "m_lbProtocol");
    m_cbProtocol = Named<QComboBox>(p, "m_cbProtocol");
    m_lbPreset = Named<QLabel>(p, "m_lbPreset");
    m_lePreset = Named<QLineEdit>(p, "m_lePreset");
    m_presetEnable = Button(p, "m_presetEnable", 60, 24);
    m_presetEnable->setCheckable(true);
    m_lbUserName = Named<QLabel>(p, "m_lbUserName");
    m_leUserName = Named<QLineEdit>(p, "m_leUserName");
    m_lbPassword = Named<QLabel>(p, "m_lbPassword");
    m_lePassword = Named<QLineEdit>(p, "m_lePassword");
    // Masks the display only; text() still returns the real characters, which storeRemoteForm
    // relies on.
    m_lePassword->setEchoMode(QLineEdit::Password);
    m_determineBtn = Button(p, "m_determineBtn", 70, 24);
    m_remoteCancelBtn = Button(p, "m_remoteCancelBtn", 70, 24);

    grid->addWidget(m_lbRemotCfg, 0, 0, 1, 3);
    // Each row of the table gives a label for column 0, a field for column 1 and the grid row. For
    // example, m_lbPreset and m_lePreset go to (19, 0) and (19, 1), leaving (19, 2) for the
    // m_presetEnable switch added below. Skipped row numbers are harmless, as only their order
    // shows.
    const struct {
        QLabel *label;
        QWidget *field;
        int row;
    } rows[] = {{m_lbCfgName, m_leCfgName, 1},     {m_lbDevType, m_cbDevType, 3},
                {m_lbRmDev, m_cbRmDev, 4},         {m_lbIP, m_leIP, 5},
                {m_lbPort, m_lePort, 6},           {m_lbRmChannel, m_cbRmChannel, 8},
                {m_lbStreamType, m_cbStreamType, 11}, {m_lbProtocol, m_cbProtocol, 16},
                {m_lbPreset, m_lePreset, 19},      {m_lbUserName, m_leUserName, 21},
                {m_lbPassword, m_lePassword, 22}};
    for (const auto &r : rows) {
        grid->addWidget(r.label, r.row, 0);
        grid->addWidget(r.field, r.row, 1);
    }
    grid->addWidget(m_presetEnable, 19, 2);
    grid->addWidget(m_determineBtn, 24, 0);
    grid->addWidget(m_remoteCancelBtn, 24, 1);
}

// The skin value is pasted inside the braces of the rule, so it has to be a style declaration, not
// a complete rule with its own selector.
void CTVWallPage::applySkin()
{
    CAppContext *app = CAppContext::GetInstance();
    m_rightStack->setStyleSheet(QStringLiteral("QStackedWidget#rightStack{border-left:1px solid #b2b2b2;%1}")
                                    .arg(app->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    for (CPictureButton *b : {m_saveBtn, m_cancelBtn, m_applyBtn, m_tourCancelBtn, m_determineBtn, m_remoteCancelBtn})
        app->StyleButton(b, QStringLiteral("UIInside_Operate_Chk"));
    // The two checkable switches take a separate picture set from the push buttons above.
    for (CPictureButton *b : {m_checkable, m_presetEnable})
        app->StyleButton(b, QStringLiteral("MainWig_onOFF_Chk"));
}

// Only sets texts, so it can be repeated without side effects. The combo box entries are not
// covered: they are translated once, when initChoices adds them.
void CTVWallPage::applyTranslations()
{
    m_saveBtn->setText(Tr("TVWall.Save"));
    for (CPictureButton *b : {m_cancelBtn, m_tourCancelBtn, m_remoteCancelBtn})
        b->setText(Tr("TVWall.Cancel"));
    m_lbEnable->setText(Tr("TVWall.Enable"));
    m_lbDecodePolicy->setText(Tr("TVWall.Decode policy"));
    m_lbAVDecode->setText(Tr("TVWall.AVDecode"));
    m_lbLinkMode->setText(Tr("TVWall.Link mode"));
    m_lbCfgNum->setText(Tr("TVWall.No."));
    m_lbStayTime->setText(Tr("TVWall.StayTime(s)"));
    m_lbChannelList->setText(Tr("TVWall.Remote channel"));
    m_applyBtn->setText(Tr("TVWall.Apply"));
    m_lbRemotCfg->setText(Tr("TVWall.RemoteConfigure:"));
    m_lbCfgName->setText(Tr("TVWall.ConfigureName:"));
    m_lbDevType->setText(Tr("TVWall.DeviceType:"));
    m_lbRmDev->setText(Tr("TVWall.DeviceName:"));
    m_lbIP->setText(Tr("TVWall.IPAddress:"));
    m_lbPort->setText(Tr("TVWall.Port:"));
    m_lbRmChannel->setText(Tr("TVWall.RemoteChannel:"));
    m_lbStreamType->setText(Tr("TVWall.StreamType:"));
    m_lbProtocol->setText(Tr("TVWall.Protocol:"));
    m_lbPreset->setText(Tr("TVWall.Preset:"));
    m_lbUserName->setText(Tr("TVWall.UserName:"));
    m_lbPassword->setText(Tr("TVWall.Password:"));
    m_determineBtn->setText(Tr("TVWall.Determine"));
}

// Appends without clearing, so a second call would double the fixed lists. The order of entries is
// part of the data format for the device type, stream and protocol lists, since the remote page
// converts between list positions and stored integers.
void CTVWallPage::initChoices()
{
    for (const char *text : {"The real-time", "Real-time", "Defalut", "Fluent", "The most fluent"})
        m_cbDecodePolicy->addItem(Tr(text));
    // Adding the first item selects index 0, so the wanted start value, the third of the five, is
    // set after filling.
    m_cbDecodePolicy->setCurrentIndex(2);
    for (const char *text : {"Only Video", "Only Audio", "Video & Audio"})
        m_cbAVDecode->addItem(Tr(text));
    // Connected before it is filled: the first entry shows the single-mode fields.
    for (const char *text : {"Single", "multiple"})
        m_cbLinkMode->addItem(Tr(text));
    // The order must match the indexes returned by ViewOfCode: stored code 3 gives index 1,
    // "Rtsp", and code 14 gives index 9, "RtspPDLM", the last of the ten.
    for (const char *text : {"IPC", "Rtsp", "KT410", "RtspSony", "RtspHuangHe", "NCPT_BELL", "VIVOTECK", "RtspSANYO",
                             "RtspSANSUMG", "RtspPDLM"})
        m_cbDevType->addItem(Tr(text));
    m_cbDevType->setCurrentIndex(0);
    // The position itself is stored in the entry: 0 for MainStream, 1 for SubStream.
    for (const char *text : {"MainStream", "SubStream"})
        m_cbStreamType->addItem(Tr(text));
    // Protocol names are the same in each language, so they skip translation. Again the index is
    // what gets stored, 0 for TCP and 1 for UDP.
    m_cbProtocol->addItem(QStringLiteral("TCP"));
    m_cbProtocol->addItem(QStringLiteral("UDP"));
    fillRemoteDevices();
    m_rightStack->setCurrentWidget(m_stackpage1);
}

// Counterpart of showTourControls: the bottom bar with Save and Cancel replaces the side stack.
// The two must stay exact opposites, or controls of one mode remain visible in the other.
void CTVWallPage::showLayoutControls()
{
    m_rightStack->hide();
    m_applyBtn->hide();
    m_tourCancelBtn->hide();
    m_bottom->show();
}

// Apply and Cancel need their own show() because showLayoutControls hid them explicitly, and Qt
// keeps such a child hidden even when its parent is shown again. The current stack page is left as
// it was.
void CTVWallPage::showTourControls()
{
    m_rightStack->show();
    m_applyBtn->show();
    m_tourCancelBtn->show();
    m_bottom->hide();
}
