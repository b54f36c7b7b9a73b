/*
 * Shows one user's record and devices as a card and writes both to disk. SetUserInfo and the
 * device store supply the data, and RefreshInfo turns them into labels and table rows. From then
 * on m_rows is the working copy of the device list: slot_SingleDevice changes it, and only
 * SaveDevices puts it back into the store. SaveUserInfo writes the record separately, so a caller
 * that changed both needs both calls. A signal from the foldable section is passed on as
 * sig_activeWidger with this card.
 */
#include "userinfowidget.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/configfile.h"
#include "data/datamanager.h"
#include "data/settings.h"
#include "data/xmldeviceinfo.h"
#include "data/xmlfilesave.h"
#include "data/xmlstore.h"
#include "elasticwnd.h"
#include "userpassword.h"
#include "core/inisettings.h"
#include "core/replacedowner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>

#include <tinyxml.h>

namespace {

const char kCaptionStyle[] = "color:rgb(175, 175, 175)";

// The label belongs to parent, and its text is translated once, when it is made.
QLabel *Caption(QWidget *parent, const char *name, const char *key)
{
    QLabel *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QLatin1String(kCaptionStyle));
    label->setText(CInitLanguage::Translate(QLatin1String(key)));
    return label;
}

// Bits 0-7 of the rights word: the text key and what stands before it.
struct RightText
{
    const char *key;
    const char *separator;
};
// The array index is the bit number, so the order of the entries must follow the rights word.
const RightText kRights[8] = {
    {"User.MonitorPlan", ""},   {"User.Playback", " "},      {"User.PTZCtrl", " "},    {"User.BackUp", " "},
    {"User.Device Manage", ","}, {"User.Decode Manage", " "}, {"User.Alarm Link", " "}, {"User.E-map", " "},
};

} // namespace

// The card starts with an empty store of its own, so m_deviceStore can be used before
// SetDeviceStore is called.
CUserInfoWidget::CUserInfoWidget(bool locked, QWidget *parent)
    : QFrame(parent)
    , m_locked(locked)
    , m_deviceStore(std::make_shared<XMLDeviceInfo>())
{
    BuildForm();
}

CUserInfoWidget::~CUserInfoWidget() = default;

QString CUserInfoWidget::FieldText(const char *field, size_t width)
{
    // Stops at the first zero byte or at width, whichever comes first, so a field filled to its
    // last byte is not read past its end.
    return QString::fromUtf8(field, int(strnlen(field, width)));
}

void CUserInfoWidget::BuildForm()
{
    // The style sheet set further down selects by this object name, which keeps the border and
    // background off the child widgets.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CUserInfoWidget"));
    resize(539, 301);
    QVBoxLayout *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));

    m_baseInfoWidget = new QWidget(this);
    m_baseInfoWidget->setObjectName(QStringLiteral("m_baseInfoWidget"));
    m_baseInfoWidget->setMinimumHeight(67);
    m_baseInfoWidget->setMaximumHeight(76);
    QGridLayout *grid = new QGridLayout(m_baseInfoWidget);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);

    m_lbPicture = new QLabel(m_baseInfoWidget);
    m_lbPicture->setObjectName(QStringLiteral("m_lbPicture"));
    // ShowPicture scales the user's picture to this size.
    m_lbPicture->setFixedSize(67, 67);
    QFont small = m_lbPicture->font();
    small.setPointSize(8);
    m_lbPicture->setFont(small);
    m_lbPicture->setStyleSheet(QStringLiteral("border:3px solid gray"));
    grid->addWidget(m_lbPicture, 0, 0, 3, 1);

    grid->addWidget(Caption(m_baseInfoWidget, "m_lbUserName1", "User.UserName"), 0, 1);
    m_lbUserName = new QLabel(QStringLiteral("UserName"), m_baseInfoWidget);
    m_lbUserName->setObjectName(QStringLiteral("m_lbUserName"));
    m_lbUserName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    grid->addWidget(m_lbUserName, 0, 2);
    grid->addWidget(Caption(m_baseInfoWidget, "m_lbNameType1", "User.Type"), 0, 3);
    m_lbNameType = new QLabel(QStringLiteral("Type"), m_baseInfoWidget);
    m_lbNameType->setObjectName(QStringLiteral("m_lbNameType"));
    m_lbNameType->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    grid->addWidget(m_lbNameType, 0, 4);
    grid->addWidget(Caption(m_baseInfoWidget, "m_lbPower1", "User.Powers"), 1, 1);
    m_lbPower = new QLabel(m_baseInfoWidget);
    m_lbPower->setObjectName(QStringLiteral("m_lbPower"));
    m_lbPower->setMaximumHeight(76);
    m_lbPower->setWordWrap(true);
    grid->addWidget(m_lbPower, 1, 2, 1, 3);
    grid->addWidget(Caption(m_baseInfoWidget, "m_lbPhone1", "User.Phone"), 2, 1);
    m_lbPhone = new QLabel(QStringLiteral("Phone"), m_baseInfoWidget);
    m_lbPhone->setObjectName(QStringLiteral("m_lbPhone"));
    m_lbPhone->setMinimumWidth(65);
    m_lbPhone->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    grid->addWidget(m_lbPhone, 2, 2);

    m_tableDevice = new QTableWidget(this);
    m_tableDevice->setObjectName(QStringLiteral("m_tableDevice"));
    m_tableDevice->setColumnCount(4);
    m_tableDevice->setColumnWidth(0, 100);
    m_tableDevice->setColumnWidth(1, 250);
    m_tableDevice->setColumnWidth(2, 250);
    // The port column is given no width of its own; it takes what the other three leave.
    m_tableDevice->horizontalHeader()->setStretchLastSection(true);
    m_tableDevice->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableDevice->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableDevice->setAlternatingRowColors(true);
    m_tableDevice->verticalHeader()->setDefaultSectionSize(22);
    m_tableDevice->setHorizontalHeaderLabels({CInitLanguage::Translate(QStringLiteral("User.DeviceID")),
                                              CInitLanguage::Translate(QStringLiteral("User.Device Name")),
                                              CInitLanguage::Translate(QStringLiteral("User.Device Ip")),
                                              CInitLanguage::Translate(QStringLiteral("User.Device Port"))});

    CAppContext *app = CAppContext::GetInstance();
    setStyleSheet(QStringLiteral("QWidget#CUserInfoWidget{border:1px solid %1;border-radius:6px;%2}")
                      .arg(app->m_borderColorStyle, app->SkinValue(QStringLiteral("/MultiView/SUB_BKGround"))));

    m_section = new CElasticWnd(this);
    // The user's details form the title of the section and the device table its foldable content,
    // so folding a card hides only the devices.
    m_section->setTitleWidget(m_baseInfoWidget, false);
    m_section->setContentWidget(m_tableDevice);
    m_section->setSpacing(6);
    m_section->setMargin(0);
    // A locked card starts unfolded; the others stay folded until they are activated.
    m_section->setExpanded(m_locked);
    m_section->setLocked(m_locked);
    layout->addWidget(m_section);
    // The section's signal does not say which card it belongs to; slot_activeWidget adds that by
    // emitting sig_activeWidger with this card.
    connect(m_section, &CElasticWnd::sig_activeWidget, this, &CUserInfoWidget::slot_activeWidget);
}

QString CUserInfoWidget::UserRoot()
{
    // cleanPath resolves the ".." in the text alone, so the folder need not exist yet: a program
    // folder /opt/app/bin gives /opt/app/User.
    return QDir::cleanPath(CAppContext::ProgramFolder() + QStringLiteral("/../User"));
}

QString CUserInfoWidget::RightsText(int power)
{
    QString text;
    for (int bit = 0; bit < 8; ++bit) {
        if (power & (1 << bit))
            text += QLatin1String(kRights[bit].separator) + CInitLanguage::Translate(QLatin1String(kRights[bit].key));
    }
    return text;
}

QString CUserInfoWidget::TypeText(int type)
{
    if (type == 0)
        return CInitLanguage::Translate(QStringLiteral("User.Normal user"));
    if (type == 1)
        return CInitLanguage::Translate(QStringLiteral("User.System manager"));
    // A type other than 0 and 1 has no text, and the card's type label stays empty.
    return QString();
}

void CUserInfoWidget::SetUserInfo(const CXmlUserInfo &info)
{
    m_userInfo.CopyFrom(info);
}

void CUserInfoWidget::SetOwnerPage(QObject *page)
{
    if (page == m_ownerPage)
        return;
    m_ownerPage = page;
    // The connection is made by name, so page may be any QObject that has this slot. A wrong name
    // or signature shows up only at run time, as a failed connect, so a change to either side must
    // be repeated in these strings.
    if (page)
        connect(this, SIGNAL(sig_activeWidger(CUserInfoWidget *)), page, SLOT(slot_activeWidger(CUserInfoWidget *)),
                Qt::UniqueConnection);
}

void CUserInfoWidget::SetActive(bool active)
{
    m_section->setExpanded(active);
}

bool CUserInfoWidget::IsActive() const
{
    return m_section->isExpanded();
}

void CUserInfoWidget::ShowPicture()
{
    const QPixmap picture(FieldText(m_userInfo.PicturePath, sizeof m_userInfo.PicturePath));
    // A missing or unreadable picture file gives a null pixmap; the empty one set in its place
    // clears the picture shown before. Other pictures are stretched to fill the square, whatever
    // their proportions.
    m_lbPicture->setPixmap(picture.isNull() ? QPixmap()
                                            : picture.scaled(m_lbPicture->size(), Qt::IgnoreAspectRatio,
                                                             Qt::FastTransformation));
}

// Rebuilds the whole view from m_userInfo and the store. Device changes that are only in m_rows,
// because SaveDevices has not run since, are lost here.
void CUserInfoWidget::RefreshInfo()
{
    // The rows and the table must be emptied together: AddDeviceRow skips an id it still finds in
    // m_rows, and the device would then be missing from the table.
    m_rows.clear();
    m_tableDevice->setRowCount(0);
    m_lbUserName->setText(FieldText(m_userInfo.UserName, sizeof m_userInfo.UserName));
    m_lbPhone->setText(FieldText(m_userInfo.UserPhone, sizeof m_userInfo.UserPhone));
    m_lbNameType->setText(TypeText(m_userInfo.UserType));
    ShowPicture();
    m_lbPower->setText(RightsText(m_userInfo.UserPower));

    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO stored;
    stored.Clear();
    // The store only says which devices the user has; what is shown comes from the data manager's
    // current record. A device the data manager does not return gets no row. The walk ends at the
    // first result other than 0.
    for (int r = m_deviceStore->GetFirstDevice(&stored); r == 0; r = m_deviceStore->GetNextDevice(&stored)) {
        if (DEVICE_INFO *device = dm->GetDevice(int(stored.ID))) {
            AddDeviceRow(*device);
            // The row holds its own copy by now, so the data manager's record can be given back.
            device->Release();
        }
        // Emptied before the next read, so that nothing of the previous device remains in it.
        stored.Clear();
    }
}

// Adds a device to m_rows and to the table, which must hold the same ids. New rows go to the end
// of the table, while m_rows sorts by id: adding 7 and then 3 shows 7, 3 but keeps 3, 7.
void CUserInfoWidget::AddDeviceRow(const DEVICE_INFO &device)
{
    const long id = long(device.ID);
    // A device that is already listed is left as it is, so adding it twice does no harm.
    if (m_rows.count(id))
        return;
    DEVICE_INFO &copy = m_rows[id];
    copy.Assign(device);
    // The map owns this copy by value, so no references are counted on it.
    copy.RefCount = 0;
    const QString address = FieldText(device.Adress, sizeof device.Adress);
    const QString name = FieldText(device.DevName, sizeof device.DevName);
    // A device without a name shows its address in the name column as well.
    const QStringList cells = {QString::number(device.ID), name.isEmpty() ? address : name, address,
                               QString::number(device.Port)};
    const int row = m_tableDevice->rowCount();
    m_tableDevice->insertRow(row);
    for (int column = 0; column < cells.size(); ++column)
        m_tableDevice->setItem(row, column, new QTableWidgetItem(cells[column]));
}

// Searches by the id text in column 0, because the table's order need not be that of m_rows. An id
// that is not shown changes nothing.
void CUserInfoWidget::RemoveDeviceRow(long id)
{
    for (int row = 0; row < m_tableDevice->rowCount(); ++row) {
        const QTableWidgetItem *cell = m_tableDevice->item(row, 0);
        if (cell && cell->text().toLong() == id) {
            m_tableDevice->removeRow(row);
            m_rows.erase(id);
            // The row numbers have shifted after the removal, and an id has at most one row, so
            // the search ends here.
            return;
        }
    }
}

QList<long> CUserInfoWidget::DeviceIds() const
{
    QList<long> ids;
    // A std::map is walked in key order, which is what makes the ids ascending.
    for (const auto &row : m_rows)
        ids << row.first;
    return ids;
}

void CUserInfoWidget::slot_SingleDevice(long deviceId, bool remove)
{
    if (remove) {
        m_userInfo.DeleteDevice(int(deviceId));
        RemoveDeviceRow(deviceId);
        return;
    }
    if (DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(int(deviceId))) {
        AddDeviceRow(*device);
        device->Release();
    }
}

void CUserInfoWidget::slot_activeWidget()
{
    emit sig_activeWidger(this);
}

bool CUserInfoWidget::eventFilter(QObject *watched, QEvent *event)
{
    return QFrame::eventFilter(watched, event);
}

void CUserInfoWidget::SetDeviceStore(const std::shared_ptr<XMLDeviceInfo> &store)
{
    // A null store is replaced by a new empty one, so m_deviceStore is never null and the other
    // methods use it without a check.
    m_deviceStore = store ? store : std::make_shared<XMLDeviceInfo>();
    RefreshInfo();
}

// Changes the store only, and with it the store of each card that shares it. The rows and the
// table keep the former devices until RefreshInfo runs, and a SaveDevices before that would write
// those former devices back.
void CUserInfoWidget::ReloadDeviceFile(const QString &path)
{
    m_deviceStore->Load(QFile::encodeName(path).constData());
}

void CUserInfoWidget::LoadDeviceFile(const QString &path)
{
    ReloadDeviceFile(path);
    RefreshInfo();
}

// The order matters: the name is checked before it becomes part of a path, the existing file is
// examined before it is replaced, and the remembered password is changed only after the record has
// been written.
int CUserInfoWidget::SaveUserInfo()
{
    const QString name = FieldText(m_userInfo.UserName, sizeof m_userInfo.UserName);
    // The name becomes a folder below ../User: nothing else may reach the disk.
    if (!UserPassword::IsValidUserName(name))
        return -1;
    const QString root = UserRoot();
    const QString folder = root + QLatin1Char('/') + name;
    const QByteArray file = QFile::encodeName(folder + QStringLiteral("/userinfo.xml"));
    // A record that did not load (the card then holds only what was read of
    // it) is never written over: the file is kept beside it first, and the
    // user is told where once the new one is in place. A failed write
    // leaves it where it was.
    CXmlUserInfo stored;
    const bool damaged = XmlStore::KeepsFile(stored.Load(file.constData()), file.constData());
    TiXmlDocument doc;
    m_userInfo.BuildDocument(&doc);
    // If the folder cannot be made, the write is not tried; both failures give -2.
    if (!MakeFolders(QFile::encodeName(folder).toStdString()) || XmlStore::WriteFile(doc, file.constData(), damaged) != 0)
        return -2;

    if (m_userInfo.UserType == 1 && QFileInfo(root).isDir()) {
        // The remembered password is this user's only while the login
        // remembers it for this user. A file that does not read is not
        // written over from what was guessed of it.
        const QByteArray password(m_userInfo.UserPassword,
                                  int(qstrnlen(m_userInfo.UserPassword, sizeof m_userInfo.UserPassword)));
        // The password is passed on as it stands in the record, without being deciphered. A
        // failure here only shows a tip: userinfo.xml is already written, so the result stays 0.
        if (ReplaceRememberedPassword(root + QStringLiteral("/Config.ini"), name, password)
            == RememberedPassword::NotSaved)
            // The user is saved; the automatic log-in still has the old password.
            UserPassword::ShowTip(QStringLiteral("Tip.The new password is saved, but the remembered one could not be changed."));
    }
    return 0;
}

int CUserInfoWidget::SaveDevices(bool newUser)
{
    // The store is emptied and refilled from the rows, so a device whose row was removed
    // disappears from the document too. This happens before the name check: after a -1 the store
    // already holds the new list, though nothing was written.
    m_deviceStore->Clear();
    for (auto &row : m_rows)
        m_deviceStore->AddDevice(&row.second);
    if (newUser) {
        const QString name = FieldText(m_userInfo.UserName, sizeof m_userInfo.UserName);
        if (!UserPassword::IsValidUserName(name))
            return -1;
        // Set even when there is nothing to write, so that the store already points to the new
        // user's own file. Only a new user may skip the save: for an existing one, an emptied list
        // must still go through SaveNow, or the old file would keep the removed devices.
        m_deviceStore->SetPath(QFile::encodeName(UserRoot() + QLatin1Char('/') + name + QStringLiteral("/data.xml")));
        // A user with no device has no document, and so no file.
        if (m_rows.empty())
            return 0;
    }
    // The card tells a failed save itself.
    return m_deviceStore->SaveNow(false);
}
