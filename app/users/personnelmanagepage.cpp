/*
 * Page on which user accounts are listed, added, changed and deleted, with one card per user in a
 * scroll area and a single hidden editor card beside the input fields. Add and Modify fill the
 * editor and the device tree; OK copies the fields into the editor's record, writes it to disk and
 * then hands record and device store to a card in the list. Tree clicks travel through
 * FollowCheckState and sig_SingleDevice to the editor card. m_activeCard names the selected card,
 * m_editMode what OK has to store, and m_checkStates the last known tick of the tree items.
 */
#include "personnelmanagepage.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/treeiteminfo.h"
#include "data/xmldeviceinfo.h"
#include "data/xmluserlist.h"
#include "hub/mdlmessage.h"
#include "mytoolbox.h"
#include "picturebutton.h"
#include "tipsdlg.h"
#include "userdevicemodel.h"
#include "userinfowidget.h"
#include "userpassword.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegExpValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstring>

namespace {

// The key goes through QLatin1String, so it has to stay plain Latin-1 text.
QString Tr(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key));
}

// A question with OK and Cancel; true for OK.
bool Ask(const QString &text)
{
    TipsDlg tip(nullptr);
    return tip.ShowTip(text, Tr("System.Prompt"), false, 0) == 1;
}

} // namespace

// Plain bundle of pointers to the page's widgets and layouts. The widgets belong to their Qt
// parents, so deleting a Form frees the pointers and not the widgets.
struct CPersonnelManagePage::Form
{
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QWidget *Options = nullptr;
    QVBoxLayout *verticalLayout_5 = nullptr;
    QWidget *m_backImage = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QTreeView *m_deviceTree = nullptr;
    QWidget *widget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QWidget *m_editWidget = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QLabel *m_lbPic = nullptr;
    // Opens the picture chooser (slot_OnBtnEdit2), unlike m_btnEdit, which starts editing the
    // selected user.
    CPictureButton *m_btnEdit_2 = nullptr;
    QLabel *m_lbUserName = nullptr;
    QLineEdit *m_editUserName = nullptr;
    QLabel *m_lbPassword = nullptr;
    QLineEdit *m_edPassword = nullptr;
    QLabel *m_lbPasswordRedefine = nullptr;
    QLineEdit *m_edPasswordCheck = nullptr;
    QLabel *m_lbType = nullptr;
    QComboBox *m_cmbUserType = nullptr;
    QLabel *m_lbphone = nullptr;
    QLineEdit *m_editPhone = nullptr;
    QLabel *m_lbPower = nullptr;
    // The index is the bit number in UserPower: m_rights[2] stands for 1 << 2 = 4. setup,
    // InitTexts and RightsWord rely on this same order, so a button can move in the grid but not
    // in the array.
    CPictureButton *m_rights[8] = {};
    QWidget *bottom = nullptr;
    QToolButton *m_btnUpdate = nullptr, *m_btnAdd = nullptr, *m_btnDelete = nullptr, *m_btnEdit = nullptr,
                *m_btnOk = nullptr, *m_btnCancel = nullptr;

    QLabel *GridLabel(QWidget *parent, const char *name)
    {
        QLabel *label = new QLabel(parent);
        label->setObjectName(QLatin1String(name));
        label->setStyleSheet(QStringLiteral("color:rgb(175, 175, 175)"));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    }
    // NoContextMenu removes the right-click menu with its copy and paste entries; keyboard
    // shortcuts still work.
    QLineEdit *Edit(QWidget *parent, const char *name, int maxLength)
    {
        QLineEdit *edit = new QLineEdit(parent);
        edit->setObjectName(QLatin1String(name));
        edit->setMaxLength(maxLength);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        return edit;
    }
    // Needs bottom to exist already, because it becomes the button's parent. The 100 x 24 size
    // holds until ApplySkin finds a size in the skin.
    QToolButton *BottomButton(const char *name)
    {
        QToolButton *button = new QToolButton(bottom);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(100, 24);
        return button;
    }

    // Creates the widget tree from the outside in, since each widget is given its parent at
    // construction. The object names are part of the contract: the style sheets in ApplySkin
    // select by names such as m_editWidget, bottom and m_deviceTree, and a renamed object would
    // lose its background or border.
    void setup(QWidget *page)
    {
        page->setObjectName(QStringLiteral("CPersonnelManagePage"));
        page->resize(909, 688);
        horizontalLayout_2 = new QHBoxLayout(page);
        horizontalLayout_2->setSpacing(0);
        horizontalLayout_2->setContentsMargins(0, 0, 0, 0);

        Options = new QWidget(page);
        Options->setObjectName(QStringLiteral("Options"));
        Options->setFixedWidth(210);
        verticalLayout_5 = new QVBoxLayout(Options);
        verticalLayout_5->setSpacing(0);
        verticalLayout_5->setContentsMargins(0, 0, 0, 0);
        m_backImage = new QWidget(Options);
        m_backImage->setObjectName(QStringLiteral("m_backImage"));
        verticalLayout_2 = new QVBoxLayout(m_backImage);
        verticalLayout_2->setSpacing(0);
        verticalLayout_2->setContentsMargins(2, 0, 2, 2);
        m_deviceTree = new QTreeView(m_backImage);
        m_deviceTree->setObjectName(QStringLiteral("m_deviceTree"));
        verticalLayout_2->addWidget(m_deviceTree);
        verticalLayout_5->addWidget(m_backImage);
        horizontalLayout_2->addWidget(Options);

        widget = new QWidget(page);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        verticalLayout = new QVBoxLayout(widget);
        verticalLayout->setSpacing(0);
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        // Left empty here; the constructor puts the user list and the editor card into it, of
        // which one is shown at a time.
        verticalLayout_4 = new QVBoxLayout;
        verticalLayout_4->setContentsMargins(0, 0, 0, 0);
        verticalLayout->addLayout(verticalLayout_4);

        m_editWidget = new QWidget(widget);
        m_editWidget->setObjectName(QStringLiteral("m_editWidget"));
        m_editWidget->setFixedHeight(166);
        gridLayout_2 = new QGridLayout(m_editWidget);
        int top = 0;
        // Keeps the top margin the style supplies and replaces the other three.
        gridLayout_2->getContentsMargins(nullptr, &top, nullptr, nullptr);
        gridLayout_2->setContentsMargins(25, top, 25, 12);
        QVBoxLayout *picture = new QVBoxLayout;
        picture->setObjectName(QStringLiteral("verticalLayout_3"));
        m_lbPic = new QLabel(m_editWidget);
        m_lbPic->setObjectName(QStringLiteral("m_lbPic"));
        m_lbPic->setFixedSize(76, 85);
        QFont small = m_lbPic->font();
        small.setPointSize(8);
        m_lbPic->setFont(small);
        m_lbPic->setStyleSheet(QStringLiteral("border:3px solid gray"));
        picture->addWidget(m_lbPic);
        m_btnEdit_2 = new CPictureButton(m_editWidget);
        m_btnEdit_2->setObjectName(QStringLiteral("m_btnEdit_2"));
        m_btnEdit_2->setMinimumSize(76, 20);
        m_btnEdit_2->setMaximumWidth(76);
        picture->addWidget(m_btnEdit_2);
        // The picture column spans five grid rows, so that its height does not stretch the first
        // row of fields.
        gridLayout_2->addLayout(picture, 0, 0, 5, 1);

        m_lbUserName = GridLabel(m_editWidget, "m_lbUserName");
        m_lbUserName->setMaximumWidth(150);
        gridLayout_2->addWidget(m_lbUserName, 0, 1);
        m_editUserName = Edit(m_editWidget, "m_editUserName", 16);
        m_editUserName->setFixedWidth(156);
        gridLayout_2->addWidget(m_editUserName, 0, 2, 1, 2);
        m_lbPassword = GridLabel(m_editWidget, "m_lbPassword");
        gridLayout_2->addWidget(m_lbPassword, 0, 4);
        m_edPassword = Edit(m_editWidget, "m_edPassword", UserPassword::kMaxLength);
        m_edPassword->setFixedWidth(156);
        m_edPassword->setEchoMode(QLineEdit::Password);
        gridLayout_2->addWidget(m_edPassword, 0, 6);
        m_lbPasswordRedefine = GridLabel(m_editWidget, "m_lbPasswordRedefine");
        m_lbPasswordRedefine->setMaximumHeight(18);
        gridLayout_2->addWidget(m_lbPasswordRedefine, 1, 4);
        m_edPasswordCheck = Edit(m_editWidget, "m_edPasswordCheck", UserPassword::kMaxLength);
        m_edPasswordCheck->setMaximumWidth(156);
        m_edPasswordCheck->setEchoMode(QLineEdit::Password);
        gridLayout_2->addWidget(m_edPasswordCheck, 1, 6);
        m_lbType = GridLabel(m_editWidget, "m_lbType");
        gridLayout_2->addWidget(m_lbType, 2, 1);
        m_cmbUserType = new QComboBox(m_editWidget);
        m_cmbUserType->setObjectName(QStringLiteral("m_cmbUserType"));
        m_cmbUserType->setMaximumWidth(156);
        m_cmbUserType->setContextMenuPolicy(Qt::NoContextMenu);
        gridLayout_2->addWidget(m_cmbUserType, 2, 2, 1, 2);
        m_lbphone = GridLabel(m_editWidget, "m_lbphone");
        gridLayout_2->addWidget(m_lbphone, 2, 4);
        m_editPhone = Edit(m_editWidget, "m_editPhone", 16);
        m_editPhone->setFixedWidth(156);
        gridLayout_2->addWidget(m_editPhone, 2, 6);
        m_lbPower = GridLabel(m_editWidget, "m_lbPower");
        m_lbPower->setMaximumHeight(23);
        gridLayout_2->addWidget(m_lbPower, 3, 1);

        // Bit order of the rights word, and where each button stands.
        static const struct { const char *name; int row, column; } kButtons[8] = {
            {"m_btnMonitor", 3, 2}, {"m_btnPlayback", 3, 3}, {"m_btnPtz", 3, 4},   {"m_btnBackUp", 3, 6},
            {"m_btnDeviceMag", 4, 6}, {"m_btnDecod", 4, 4}, {"m_btnAlarm", 4, 2}, {"m_btnEmap", 4, 3},
        };
        for (int bit = 0; bit < 8; ++bit) {
            CPictureButton *button = new CPictureButton(m_editWidget);
            button->setObjectName(QLatin1String(kButtons[bit].name));
            button->setFixedSize(76, 20);
            button->setCheckable(true);
            gridLayout_2->addWidget(button, kButtons[bit].row, kButtons[bit].column);
            m_rights[bit] = button;
        }
        verticalLayout->addWidget(m_editWidget);

        bottom = new QWidget(widget);
        bottom->setObjectName(QStringLiteral("bottom"));
        bottom->setFixedHeight(36);
        QHBoxLayout *row = new QHBoxLayout(bottom);
        row->setObjectName(QStringLiteral("horizontalLayout"));
        int left = 0, right = 0;
        row->getContentsMargins(&left, nullptr, &right, nullptr);
        row->setContentsMargins(left, 6, right, 6);
        // The expanding spacer takes the free width and pushes the buttons to the right edge.
        row->addSpacerItem(new QSpacerItem(50, 15, QSizePolicy::Expanding, QSizePolicy::Minimum));
        m_btnUpdate = BottomButton("m_btnUpdate");
        m_btnAdd = BottomButton("m_btnAdd");
        m_btnDelete = BottomButton("m_btnDelete");
        m_btnEdit = BottomButton("m_btnEdit");
        m_btnOk = BottomButton("m_btnOk");
        m_btnCancel = BottomButton("m_btnCancel");
        for (QToolButton *b : {m_btnUpdate, m_btnAdd, m_btnDelete, m_btnEdit, m_btnOk, m_btnCancel})
            row->addWidget(b);
        verticalLayout->addWidget(bottom);
        horizontalLayout_2->addWidget(widget);
    }
};

// The order matters. setup makes the widgets that InitTexts and ApplySkin work on, ApplySkin
// creates m_userListArea, and the list layout is built on that area's inner widget before
// LoadUserList inserts cards into it.
CPersonnelManagePage::CPersonnelManagePage(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Form)
{
    // Created without a parent; inserting it into verticalLayout_4 further down gives it one, and
    // with that an owner.
    m_editCard = new CUserInfoWidget(true, nullptr);
    m_ui->setup(this);
    InitTexts();
    ApplySkin();

    m_ui->m_deviceTree->setModel(CUserDeviceModel::GetInstance());
    m_toolBox = new CMyToolBox(this);
    m_ui->verticalLayout_5->addWidget(m_toolBox);
    m_toolBox->addItem(m_ui->m_backImage, Tr("User.User Manager"), 0);
    m_toolBox->setCurrentItem(0);
    QHeaderView *header = m_ui->m_deviceTree->header();
    header->setDefaultSectionSize(0);
    // The column follows its longest entry and the last section is not stretched, so a long name
    // makes the tree scroll sideways instead of being cut off.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setStretchLastSection(false);

    m_userListLayout = new QVBoxLayout(m_userListArea->widget());
    m_userListLayout->setAlignment(Qt::AlignTop);
    m_userListArea->setWidgetResizable(true);

    // The tree can be used only while the editor is open; Add and Modify enable it and CloseEditor
    // disables it again.
    m_ui->m_deviceTree->setEnabled(false);
    m_ui->m_deviceTree->setHeaderHidden(true);
    // The box holds this single entry. Modify swaps its text for a manager, and StoreNewUser sets
    // the type itself without reading the box.
    m_ui->m_cmbUserType->addItem(Tr("User.Normal user"));

    m_ui->verticalLayout_4->insertWidget(0, m_userListArea);
    m_ui->verticalLayout_4->insertWidget(1, m_editCard);
    m_editCard->hide();
    m_ui->verticalLayout->setAlignment(Qt::AlignBottom);

    // Start in the browsing state, with the list visible and the input fields, OK and Cancel
    // hidden.
    m_ui->m_btnUpdate->hide();
    m_ui->m_editWidget->hide();
    m_ui->m_btnOk->hide();
    m_ui->m_btnCancel->hide();
    // Bit 4 stays out of sight, as bit 5 does in InitTexts. Both buttons still exist and keep
    // their checked state, so RightsWord counts them.
    m_ui->m_rights[4]->hide();

    // Needs m_userListLayout, which AddUserCard inserts into.
    LoadUserList();

    connect(m_ui->m_btnAdd, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtnAdd);
    connect(m_ui->m_btnUpdate, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtnUpdate);
    connect(m_ui->m_btnDelete, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtdDel);
    connect(m_ui->m_btnEdit, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtnEdit);
    connect(m_ui->m_btnCancel, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtnCancel);
    connect(m_ui->m_btnOk, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtnOK);
    connect(m_ui->m_deviceTree, &QTreeView::clicked, this, &CPersonnelManagePage::slot_OnClickTree);
    // The link from tree to editor: each device whose tick changes is reported to m_editCard,
    // whose device store is the one saved on OK.
    connect(this, &CPersonnelManagePage::sig_SingleDevice, m_editCard, &CUserInfoWidget::slot_SingleDevice);
    connect(m_ui->m_btnEdit_2, &QAbstractButton::clicked, this, &CPersonnelManagePage::slot_OnBtnEdit2);

    // A validator filters what is typed but not text set by code, so StoreNewUser checks the name
    // once more before it turns into a folder.
    m_ui->m_editUserName->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[a-zA-Z0-9]+$")), this));
    m_ui->m_editPhone->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9-]+$")), this));
}

CPersonnelManagePage::~CPersonnelManagePage()
{
    // Frees the struct alone; the widgets go with the page as its children.
    delete m_ui;
}

void CPersonnelManagePage::InitTexts()
{
    Form &f = *m_ui;
    f.m_btnEdit_2->setText(Tr("User.Modify"));
    f.m_lbUserName->setText(Tr("User.UserName"));
    f.m_lbPassword->setText(Tr("User.Password"));
    f.m_lbPasswordRedefine->setText(Tr("User.Password Check"));
    f.m_lbType->setText(Tr("User.Type"));
    f.m_lbphone->setText(Tr("User.Phone"));
    f.m_lbPower->setText(Tr("User.Powers"));
    static const char *const kKeys[8] = {"User.MonitorPlan", "User.Playback",   "User.PTZCtrl",  "User.BackUp",
                                         "User.DeviceManage", "User.DecodeCtrl", "User.AlarmLink", "User.E-map"};
    for (int bit = 0; bit < 8; ++bit) {
        CPictureButton *button = f.m_rights[bit];
        button->setText(Tr(kKeys[bit]));
        // 76 x 20, wider where the translated text needs it, so that no right's name is cut.
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 12;
        // A text 58 pixels wide needs 58 + 12 = 70 and keeps the 76; one of 90 pixels gets 102.
        button->setFixedSize(qMax(76, needed), 20);
    }
    f.m_btnUpdate->setText(Tr("User.Update"));
    f.m_btnAdd->setText(Tr("User.Add"));
    f.m_btnDelete->setText(Tr("User.Delete"));
    f.m_btnEdit->setText(Tr("User.Modify"));
    f.m_btnOk->setText(Tr("User.OK"));
    f.m_btnCancel->setText(Tr("User.Cancel"));
    f.m_rights[5]->hide();
}

// Besides applying colours and sizes it creates m_userListArea, so it has to run once, after setup
// and before the constructor fills the list. A second call would leave the first area behind with
// the cards in it.
void CPersonnelManagePage::ApplySkin()
{
    CAppContext *app = CAppContext::GetInstance();
    Form &f = *m_ui;
    setStyleSheet(QStringLiteral("QWidget#m_editWidget{\t\t\t\t\t   %1}")
                      .arg(app->SkinValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    f.bottom->setStyleSheet(
        QStringLiteral("QWidget#bottom{%1}").arg(app->SkinValue(QStringLiteral("/MultiView/TAIL_BKGround"))));
    f.m_deviceTree->setStyleSheet(QStringLiteral("QWidget#m_deviceTree{border:1px solid %1}").arg(app->m_borderColorStyle));
    for (QToolButton *b : {f.m_btnAdd, f.m_btnUpdate, f.m_btnDelete, f.m_btnEdit, f.m_btnCancel, f.m_btnOk}) {
        int width = 0, height = 0;
        b->setStyleSheet(app->ButtonStyleSheet(QStringLiteral("MainWig_Operate_Btn"), &width, &height, false, false));
        // Both values stay 0 when the skin supplies no size, and the button then keeps the one
        // from BottomButton.
        if (width > 0 && height > 0)
            b->setFixedSize(width, height);
    }
    app->StyleButton(f.m_btnEdit_2, QStringLiteral("UIInside_Operate_Chk"));
    for (CPictureButton *b : f.m_rights)
        app->StyleButton(b, QStringLiteral("UIInside_Operate_Chk"));

    m_userListArea = new QScrollArea(this);
    m_userListArea->setStyleSheet(QStringLiteral("QScrollArea{border:1px solid %1;}").arg(app->m_borderColorStyle));
    // Needs no parent: setWidget hands it to the scroll area, which owns it from then on.
    QWidget *list = new QWidget;
    list->setObjectName(QStringLiteral("userlist"));
    list->setStyleSheet(
        QStringLiteral("QWidget#userlist{%1}").arg(app->SkinValue(QStringLiteral("/MultiView/MAIN_CTGround"))));
    m_userListArea->setWidget(list);

    // Replaces the fixed width of 210 given in setup.
    f.Options->setFixedWidth(app->m_playbackSideWidth);
    const QMargins side = app->m_mainSideContentMargin;
    f.m_backImage->setFixedWidth(app->m_mainSideWidth - side.left() - side.right());
    f.verticalLayout_5->setContentsMargins(app->m_playbackSideContentMargin);
    int left = 0, top = 0, right = 0, bottom = 0, space = 0;
    app->GetMainMargins(&left, &top, &right, &bottom);
    app->GetMainSpace(&space);
    if (app->m_leftRight != 0) {
        // The tree panel stands on the right.
        f.horizontalLayout_2->removeWidget(f.widget);
        f.horizontalLayout_2->removeWidget(f.Options);
        f.horizontalLayout_2->addWidget(f.widget);
        f.horizontalLayout_2->addWidget(f.Options);
    }
    f.horizontalLayout_2->setContentsMargins(left, top, right, bottom);
    f.horizontalLayout_2->setSpacing(space);
}

// Builds one card for each list entry that still has a folder and drops the entries without one. A
// user other than admin gets an empty list.
void CPersonnelManagePage::LoadUserList()
{
    const QString root = CUserInfoWidget::UserRoot();
    if (!QFileInfo(root).isDir()) {
        UserPassword::ShowTip(QStringLiteral("Tip.Can't find the user!"));
        return;
    }
    CDataManager *dm = CDataManager::GetInstance();
    if (dm->GetCurrentUserName() != QLatin1String("admin"))
        return;
    CXmlUserList *list = dm->GetUserListStore();
    bool removed = false;
    UserListEntry entry;
    // The store returns 0 as long as it delivered an entry; any other value ends the walk.
    for (int r = list->GetFirstUser(entry); r == 0;) {
        // Folders are looked up regardless of letter case; a name that is
        // not a plain folder name finds none.
        const QString folder =
            UserPassword::FindUserFolder(root, CUserInfoWidget::FieldText(entry.UserName, sizeof entry.UserName));
        const bool drop = folder.isEmpty();
        if (!drop) {
            const QString path = root + QLatin1Char('/') + folder;
            CUserInfoWidget *card = new CUserInfoWidget(false, nullptr);
            // A record that does not load shows what could be read of it; saving the card sets the file
            // aside before it writes (CUserInfoWidget::SaveUserInfo).
            card->m_userInfo.Load(QFile::encodeName(path + QStringLiteral("/userinfo.xml")).constData());
            card->LoadDeviceFile(path + QStringLiteral("/data.xml"));
            AddUserCard(card);
        }
        removed = removed || drop;
        // Passing drop along lets the store remove the current entry while it steps on, so the
        // walk is not disturbed by a separate deletion.
        r = list->GetNextUser(entry, drop);
    }
    // The next start leaves them out again when the list cannot be written.
    if (removed && dm->SaveUserList() != 0)
        UserPassword::ShowTip(QStringLiteral("Tip.The user list could not be saved."));
}

// Inserts at the top, so the entry read last, or the user just added, stands first. The layout
// gives the card its parent and owner.
void CPersonnelManagePage::AddUserCard(CUserInfoWidget *card)
{
    card->SetOwnerPage(this);
    m_userListLayout->insertWidget(0, card);
}

// Returns the cards from top to bottom. A layout item without a widget yields null, which
// qobject_cast passes on as null, so it is skipped.
QList<CUserInfoWidget *> CPersonnelManagePage::Cards() const
{
    QList<CUserInfoWidget *> cards;
    for (int i = 0; i < m_userListLayout->count(); ++i) {
        if (CUserInfoWidget *card = qobject_cast<CUserInfoWidget *>(m_userListLayout->itemAt(i)->widget()))
            cards << card;
    }
    return cards;
}

// Switches between editing and browsing. Mode 1 is for a new user, 2 for an existing one, and 3
// and 4 show the same browsing view. These numbers are not those of m_editMode, where an existing
// user is 3: slot_OnBtnEdit calls SetUIWidget(2) but sets m_editMode to 3.
void CPersonnelManagePage::SetUIWidget(int mode)
{
    Form &f = *m_ui;
    if (mode == 1)
        f.m_editUserName->setEnabled(true);
    else if (mode == 2)
        f.m_editUserName->setEnabled(false);
    const bool browse = mode == 3 || mode == 4;
    f.m_btnUpdate->hide();
    f.m_btnAdd->setVisible(browse);
    f.m_btnDelete->setVisible(browse);
    f.m_btnEdit->setVisible(browse);
    f.m_editWidget->setVisible(!browse);
    f.m_btnOk->setVisible(!browse);
    f.m_btnCancel->setVisible(!browse);
}

// An empty path or an unreadable file gives a null pixmap, which clears the label. Other pictures
// are stretched to the label's size without regard to their proportions.
void CPersonnelManagePage::ShowPicture(const QString &path)
{
    const QPixmap picture(path);
    m_ui->m_lbPic->setPixmap(picture.isNull() ? QPixmap()
                                              : picture.scaled(m_ui->m_lbPic->size(), Qt::IgnoreAspectRatio,
                                                               Qt::FastTransformation));
}

void CPersonnelManagePage::slot_OnBtnAdd()
{
    Form &f = *m_ui;
    f.m_deviceTree->setEnabled(true);
    CUserDeviceModel::GetInstance()->UncheckAll();
    // A new store is needed here: the editor may still hold the one taken over from a card in
    // slot_OnBtnEdit, and new ticks must not land in that user's devices.
    m_editCard->SetDeviceStore(std::make_shared<XMLDeviceInfo>());
    m_editCard->SetUserInfo(CXmlUserInfo());
    m_editCard->RefreshInfo();
    m_editCard->show();
    m_userListArea->hide();
    // A missing key counts as unchecked, so clearing the map matches the tree that UncheckAll has
    // just emptied.
    m_checkStates.clear();
    m_picturePath.clear();
    f.m_lbPic->setPixmap(QPixmap());
    SetUIWidget(1);
    f.m_editUserName->clear();
    f.m_editPhone->clear();
    f.m_edPassword->clear();
    f.m_edPasswordCheck->clear();
    // Editing a manager may have left the other text in the entry.
    f.m_cmbUserType->setItemText(0, Tr("User.Normal user"));
    for (CPictureButton *b : f.m_rights)
        b->setChecked(false);
    m_editMode = 1;
    for (CPictureButton *b : f.m_rights)
        b->setButtonEnabled(true);
}

// Loads the selected card's record, devices, picture and rights into the editor. The card keeps
// its own record meanwhile, which StoreEditedUser uses to restore the file when saving fails.
void CPersonnelManagePage::slot_OnBtnEdit()
{
    if (!m_activeCard) {
        UserPassword::ShowTip(QStringLiteral("Tip.Please select one user!"));
        return;
    }
    Form &f = *m_ui;
    const CXmlUserInfo &info = m_activeCard->m_userInfo;
    // For a manager the device tree and the rights buttons are locked; password, phone and picture
    // can still be changed.
    const bool manager = info.UserType == 1;
    f.m_deviceTree->setEnabled(!manager);
    CheckUserDevices(*m_activeCard->DeviceStore());
    m_editCard->SetUserInfo(info);
    m_editCard->SetDeviceStore(m_activeCard->DeviceStore());
    m_picturePath = CUserInfoWidget::FieldText(info.PicturePath, sizeof info.PicturePath);
    m_editCard->show();
    f.m_editUserName->setText(CUserInfoWidget::FieldText(info.UserName, sizeof info.UserName));
    f.m_editPhone->setText(CUserInfoWidget::FieldText(info.UserPhone, sizeof info.UserPhone));
    const QString password = UserPassword::Decipher(info.UserPassword);
    // Both fields receive the stored password, so pressing OK without touching them passes
    // PasswordsAgree and keeps the password as it was.
    f.m_edPassword->setText(password);
    f.m_edPasswordCheck->setText(password);
    f.m_cmbUserType->setItemText(0, Tr(manager ? "User.System manager" : "User.Normal user"));
    for (int bit = 0; bit < 8; ++bit) {
        // The two hidden buttons are set as well. Without that, RightsWord would read them as they
        // were left by the previous user and change bits 4 and 5 unseen.
        f.m_rights[bit]->setChecked(info.UserPower & (1 << bit));
        f.m_rights[bit]->setButtonEnabled(!manager);
    }
    ShowPicture(m_picturePath);
    m_userListArea->hide();
    SetUIWidget(2);
    m_editMode = 3;
}

// Reverse of the loop in slot_OnBtnEdit. With the buttons of bits 0, 2 and 6 checked the result is
// 1 + 4 + 64 = 69; with none checked it is 0.
int CPersonnelManagePage::RightsWord() const
{
    int word = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (m_ui->m_rights[bit]->isChecked())
            word |= 1 << bit;
    }
    return word;
}

// Joins the translated key and the user name into one line and queues it as a notification; the
// message starts zeroed, so parameters not set here are 0.
void CPersonnelManagePage::PostLogLine(const char *key, const QString &name)
{
    MdlMessage m = MdlZeroed();
    m.code = 5;
    m.kind = MDL_KIND_NOTIFY;
    m.param[1] = 10; // operation log
    m.param[7] = qint32(QDateTime::currentSecsSinceEpoch());
    DEVICE_INFO::SetText(m.text1, sizeof m.text1, (Tr(key) + name).toUtf8().constData());
    CAppContext::GetInstance()->PushUiMessage(m);
}

// Exact comparison that respects letter case. It runs before FillEditorRecord, so a mistyped
// password leaves the editor's record unchanged.
bool CPersonnelManagePage::PasswordsAgree()
{
    if (m_ui->m_edPassword->text() == m_ui->m_edPasswordCheck->text())
        return true;
    UserPassword::ShowTip(QStringLiteral("Tip.Please make sure the input password is right!"));
    return false;
}

// Copies the input fields that both adding and editing store. Name, type and ID are left alone:
// StoreNewUser sets them, and an edited user keeps those loaded by slot_OnBtnEdit.
bool CPersonnelManagePage::FillEditorRecord()
{
    char cipher[256] = {};
    // Done first, because a failure here must leave the record untouched.
    if (!UserPassword::Encipher(m_ui->m_edPassword->text(), cipher)) {
        UserPassword::ShowTip(QStringLiteral("Tip.The password could not be saved!"));
        return false;
    }
    CXmlUserInfo &info = m_editCard->m_userInfo;
    // The whole buffer is copied, including the zeros behind a short text, so no tail of a longer
    // former password remains.
    std::memcpy(info.UserPassword, cipher, sizeof cipher);
    CXmlUserInfo::SetText(info.UserPhone, m_ui->m_editPhone->text().toUtf8().constData());
    CXmlUserInfo::SetText(info.PicturePath, m_picturePath.toUtf8().constData());
    info.UserPower = RightsWord();
    return true;
}

// Checks the input, registers the user, writes the files and finally adds a card. False means that
// the user has been told why and the editor stays open with the input intact.
bool CPersonnelManagePage::StoreNewUser()
{
    Form &f = *m_ui;
    const QString name = f.m_editUserName->text();
    if (!PasswordsAgree())
        return false;
    // The name becomes the user's folder: ASCII letters and digits only,
    // whatever reached the field.
    if (!UserPassword::IsValidUserName(name) || name.toUtf8().size() > 63) {
        UserPassword::ShowTip(QStringLiteral("Tip.Please input the user name!"));
        return false;
    }
    CDataManager *dm = CDataManager::GetInstance();
    CXmlUserList *list = dm->GetUserListStore();
    // The logged-in user's name is compared separately and without letter case, since folders are
    // also looked up that way: with "admin" logged in, "Admin" is refused.
    if (list->UserNameExists(name.toUtf8().constData())
        || name.toLower() == dm->GetCurrentUserName().toLower()) {
        UserPassword::ShowTip(QStringLiteral("Tip.The user exists,please change another name!"));
        return false;
    }
    if (!FillEditorRecord())
        return false;
    CXmlUserInfo &info = m_editCard->m_userInfo;
    CXmlUserInfo::SetText(info.UserName, name.toUtf8().constData());
    info.UserType = 0;
    UserListEntry entry;
    CXmlUserInfo::SetText(entry.UserName, info.UserName);
    // The ID comes from the list, so the entry has to be added before the record is written. A
    // negative value means that adding failed.
    info.UserID = list->AddUser(entry);

    const QString folder = CUserInfoWidget::UserRoot() + QLatin1Char('/') + name;
    // Has to be asked before the saves, because afterwards a folder they made could not be told
    // from an older one. exists() follows links and is false for a dangling one, hence the second
    // question.
    const bool hadFolder = QFileInfo(folder).exists() || QFileInfo(folder).isSymLink();
    // Evaluated from left to right and stopped at the first failure. The user list is written
    // last, so it does not name a user on disk before the record and devices are there.
    if (info.UserID < 0 || m_editCard->SaveUserInfo() != 0 || m_editCard->SaveDevices(true) != 0
        || dm->SaveUserList() != 0) {
        // Nothing of the new user may stay behind to appear at the next start.
        if (info.UserID >= 0)
            list->DeleteUser(info.UserID);
        // A folder made by this attempt goes completely. One that was there before keeps its other
        // contents and loses just the record file.
        if (!hadFolder)
            DeleteUserFolder(CUserInfoWidget::UserRoot(), name);
        else
            QFile::remove(folder + QStringLiteral("/userinfo.xml"));
        UserPassword::ShowTip(QStringLiteral("Tip.The user could not be saved!"));
        return false;
    }

    // The editor card is reused for the next user, so the list gets a card of its own with the
    // same record and device store.
    CUserInfoWidget *card = new CUserInfoWidget(false, nullptr);
    card->SetUserInfo(info);
    card->SetDeviceStore(m_editCard->DeviceStore());
    AddUserCard(card);
    f.m_deviceTree->setEnabled(false);
    PostLogLine("User.Add user", name);
    emit sig_RefillUserFilter();
    return true;
}

// Writes the edited record and devices first and updates the selected card after both succeeded.
// Without a selected card there is nothing to store, and true simply lets the editor close.
bool CPersonnelManagePage::StoreEditedUser()
{
    if (!m_activeCard)
        return true;
    if (!PasswordsAgree() || !FillEditorRecord())
        return false;
    CXmlUserInfo &info = m_editCard->m_userInfo;
    if (m_editCard->SaveUserInfo() != 0) {
        UserPassword::ShowTip(QStringLiteral("Tip.The user could not be saved!"));
        return false;
    }
    if (m_editCard->SaveDevices(false) != 0) {
        // Back to what the disk and the card held before; when even that
        // cannot be written the edited record stays, which the user hears.
        if (m_activeCard->SaveUserInfo() != 0)
            UserPassword::ShowTip(QStringLiteral("Tip.The user list could not be saved."));
        const std::string path = m_activeCard->DeviceStore()->Path();
        // Reading the device file again discards the ticks made during this edit.
        m_activeCard->ReloadDeviceFile(QFile::decodeName(path.c_str()));
        UserPassword::ShowTip(QStringLiteral("Tip.The user could not be saved!"));
        return false;
    }
    // Until this point the card still held the old record, which the failure branch above writes
    // back.
    m_activeCard->SetUserInfo(info);
    m_activeCard->SetDeviceStore(m_editCard->DeviceStore());
    // The logged-in user's own record: the screen lock and the password
    // change compare with it, so it takes the new password now.
    CDataManager *dm = CDataManager::GetInstance();
    if (CUserInfoWidget::FieldText(info.UserName, sizeof info.UserName).compare(dm->GetCurrentUserName(),
                                                                              Qt::CaseInsensitive) == 0)
        dm->GetCurrentUserInfo()->CopyFrom(info);
    PostLogLine("User.Edit user", m_ui->m_editUserName->text());
    return true;
}

// A failed store returns early and leaves the editor open, so that the input can be corrected and
// OK pressed again.
void CPersonnelManagePage::slot_OnBtnOK()
{
    if (m_editMode == 1 && !StoreNewUser())
        return;
    if (m_editMode == 3 && !StoreEditedUser())
        return;
    CloseEditor(3);
}

void CPersonnelManagePage::CloseEditor(int mode)
{
    m_editCard->hide();
    m_userListArea->show();
    SetUIWidget(mode);
    m_ui->m_deviceTree->setEnabled(false);
}

void CPersonnelManagePage::slot_OnBtnCancel()
{
    CloseEditor(4);
}

// Removes a file, a link or a folder with its contents. True means that nothing is left at the
// path, which includes a path that did not exist to begin with.
bool CPersonnelManagePage::DeleteDirectory(const QString &path)
{
    const QFileInfo info(path);
    // Has to come first. A link is removed itself and its target left alone, and a dangling link
    // would otherwise pass as missing in the next test.
    if (info.isSymLink())
        return QFile::remove(path);
    if (!info.exists())
        return true;
    if (!info.isDir()) {
        // On some systems a read-only file cannot be removed until it is writable.
        QFile::setPermissions(path, QFile::WriteOwner | QFile::ReadOwner);
        return QFile::remove(path);
    }
    // A read-only folder cannot lose its entries until it may be written.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    bool ok = true;
    // Hidden and system entries must be listed too, since one left behind makes rmdir fail.
    // Without NoDotAndDotDot the recursion would climb into the parent folder.
    const QStringList entries =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // The call stands left of && so that it runs even after a failure: the remaining entries are
    // still removed and ok stays false.
    for (const QString &entry : entries)
        ok = DeleteDirectory(path + QLatin1Char('/') + entry) && ok;
    return QDir().rmdir(path) && ok;
}

// Deletes the folder of one user below root. A folder that is already gone counts as success, so
// the caller can go on to remove the list entry.
bool CPersonnelManagePage::DeleteUserFolder(const QString &root, const QString &name)
{
    // The name becomes part of a path that is deleted recursively; an empty one, for example,
    // would point at root itself.
    if (!UserPassword::IsValidUserName(name))
        return false;
    QString folder = name;
    // The exact spelling is tried first. Where letter case matters, "Bob" and "bob" can be two
    // folders, and the looser search might pick the wrong one.
    const QFileInfo exact(root + QLatin1Char('/') + name);
    if (!exact.exists() && !exact.isSymLink()) {
        // Folders were made on a file system that ignores letter case.
        folder = UserPassword::FindUserFolder(root, name);
        if (folder.isEmpty())
            return true;
    }
    return DeleteDirectory(root + QLatin1Char('/') + folder);
}

// Deletes the folder first and then the list entry and the card. When the folder cannot be
// removed, entry and card stay, so the deletion can be tried again.
void CPersonnelManagePage::slot_OnBtdDel()
{
    if (!m_activeCard) {
        UserPassword::ShowTip(QStringLiteral("Tip.Please select one user!"));
        return;
    }
    const CXmlUserInfo &info = m_activeCard->m_userInfo;
    if (info.UserType == 1) {
        UserPassword::ShowTip(QStringLiteral("Tip.Administrator can't be deleted!"));
        return;
    }
    // A copy, because the log line needs the name after the card and its record are gone.
    const QString name = CUserInfoWidget::FieldText(info.UserName, sizeof info.UserName);
    if (Ask(Tr("Tip.Are you sure to delete the user :") + name)) {
        CDataManager *dm = CDataManager::GetInstance();
        if (!DeleteUserFolder(CUserInfoWidget::UserRoot(), name)) {
            UserPassword::ShowTip(QStringLiteral("Tip.The user could not be deleted!"));
        } else {
            // info refers into the card, so the ID has to be used before the card is deleted.
            dm->DeleteUser(info.UserID);
            CUserInfoWidget *card = m_activeCard;
            // Cleared before the delete, so that the page does not keep a pointer to a card that
            // no longer exists.
            m_activeCard = nullptr;
            m_userListLayout->removeWidget(card);
            delete card;
            // The folder is gone: the entry would be dropped at the next
            // start even when the list is not written now.
            if (dm->SaveUserList() != 0)
                UserPassword::ShowTip(QStringLiteral("Tip.The user could not be deleted!"));
            PostLogLine("User.Del user", name);
        }
    }
    // Sent after a cancelled or failed deletion too; receivers should not take it as proof that
    // the list changed.
    emit sig_RefillUserFilter();
}

// A click also arrives when just the name was hit, so whether a tick changed is decided in
// FollowCheckState.
void CPersonnelManagePage::slot_OnClickTree(const QModelIndex &index)
{
    m_clickedNode = TreeItemInfoOf(index);
    if (!m_clickedNode)
        return;
    FollowCheckState(m_clickedNode->item);
}

// Compares an item's tick with the recorded one and passes a change on. A device is reported
// directly; any other node hands its state down to its children. Example: a group goes from 0 to 2
// (checked) with device A recorded as 2 and device B not recorded. Both are set to 2, but the
// signal is sent for B alone, whose former value counts as 0.
void CPersonnelManagePage::FollowCheckState(QStandardItem *item)
{
    const TreeItemInfo *node = TreeItemInfoOf(item);
    if (!node)
        return;
    const qlonglong key = CUserDeviceModel::SerialOf(item);
    const int previous = m_checkStates.value(key, 0);
    const int current = int(item->checkState());
    if (previous == current)
        return;
    // Recorded before anything is sent, so the next click compares with the new state.
    m_checkStates[key] = current;
    if (node->kind == TreeItemInfo::Device) {
        // The second argument is true when the device was unticked, not when it was ticked.
        emit sig_SingleDevice(node->id, current == Qt::Unchecked);
        return;
    }
    // The number of children is not asked for; the first row without node information ends the
    // loop.
    for (int row = 0;; ++row) {
        QStandardItem *child = CUserDeviceModel::ChildAt(item, row);
        const TreeItemInfo *childNode = TreeItemInfoOf(child);
        if (!childNode)
            break;
        child->setCheckState(Qt::CheckState(current));
        if (childNode->kind == TreeItemInfo::Device) {
            const qlonglong childKey = CUserDeviceModel::SerialOf(child);
            const int before = m_checkStates.value(childKey, 0);
            m_checkStates[childKey] = current;
            if (before != current)
                emit sig_SingleDevice(childNode->id, current == Qt::Unchecked);
        } else {
            // The child's tick was set just above, so the call sees it as changed against the
            // record and carries it one level deeper.
            FollowCheckState(child);
        }
    }
}

// Ticks the devices of a store in the tree without sending signals, since the store holds them
// already. The same state goes into m_checkStates; without it, unticking such a device would look
// like no change and would not be reported.
void CPersonnelManagePage::CheckUserDevices(XMLDeviceInfo &store)
{
    CUserDeviceModel *model = CUserDeviceModel::GetInstance();
    model->UncheckAll();
    m_checkStates.clear();
    DEVICE_INFO device;
    device.Clear();
    for (int r = store.GetFirstDevice(&device); r == 0; r = store.GetNextDevice(&device)) {
        // A stored device that the tree does not contain is skipped and stays in the store.
        if (QStandardItem *item = model->FindDeviceItem(int(device.ID), device.OrgID)) {
            m_checkStates[CUserDeviceModel::SerialOf(item)] = Qt::Checked;
            item->setCheckState(Qt::Checked);
        }
        // Emptied before the next read, so that no value of the previous device carries over.
        device.Clear();
    }
}

// Keeps at most one card selected. Reporting the selected card again drops the selection, and
// reporting another one deactivates the former card first.
void CPersonnelManagePage::slot_activeWidger(CUserInfoWidget *card)
{
    if (m_activeCard && m_activeCard == card) {
        m_activeCard = nullptr;
        return;
    }
    if (m_activeCard)
        m_activeCard->SetActive(false);
    m_activeCard = card;
}

void CPersonnelManagePage::slot_OnBtnEdit2()
{
    const QString file = QFileDialog::getOpenFileName(this, Tr("Select File"), QDir::currentPath(),
                                                      QStringLiteral("picture (*.jpg *.png *.jpeg)"));
    // A cancelled choice keeps the picture the user had.
    if (file.isEmpty())
        return;
    // The picture is shown at once, but its path enters the record when OK runs FillEditorRecord.
    // The path is what is stored, not the image, so the file has to stay where it is.
    ShowPicture(file);
    m_picturePath = file;
}
