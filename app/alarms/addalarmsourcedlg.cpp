/*
 * A small dialog for choosing one alarm source: a device, then one of its video channels or alarm
 * inputs. The constructor builds the form and fills the device list, and choosing a device refills
 * the channel list through slot_DeviceChanged. OK checks the choice and stores it in m_devId,
 * m_channel and m_channelType before closing. The dialog adds nothing to the data manager; it only
 * asks whether the source exists already. Both slots depend on the channel list holding the video
 * channels first and the alarm inputs after them.
 */
#include "addalarmsourcedlg.h"

#include "alarmlinktext.h"
#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "widgets/picturebutton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString Tr(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

} // namespace

CAddAlarmSourceDlg::CAddAlarmSourceDlg(QWidget *parent)
    : CTitleDialog(parent)
{
    m_form = new QFrame(this);
    // The style sheets below select the form by this name, so changing it here alone would lose
    // the background.
    m_form->setObjectName(QStringLiteral("CAddAlarmSourceDlg"));
    m_form->setMinimumSize(279, 90);
    m_form->setMaximumHeight(200);
    m_form->resize(279, 120);

    m_lbDevice = new QLabel(m_form);
    m_lbDevice->setObjectName(QStringLiteral("m_lbDevice"));
    m_cmbDevice = new QComboBox(m_form);
    m_cmbDevice->setObjectName(QStringLiteral("m_cmbDevice"));
    m_cmbDevice->setMinimumWidth(100);
    m_lbChannel = new QLabel(m_form);
    m_lbChannel->setObjectName(QStringLiteral("m_lbChannel"));
    m_cmbChannel = new QComboBox(m_form);
    m_cmbChannel->setObjectName(QStringLiteral("m_cmbChannel"));
    m_lbMessages = new QLabel(m_form);
    m_lbMessages->setObjectName(QStringLiteral("m_lbMessages"));
    m_lbMessages->setEnabled(false);
    m_lbMessages->setWordWrap(true);
    // Hidden until ShowMessage has something to say.
    m_lbMessages->hide();
    m_btnOk = new CPictureButton(m_form);
    m_btnOk->setObjectName(QStringLiteral("m_btnOk"));
    m_btnCancel = new CPictureButton(m_form);
    m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
    for (CPictureButton *button : {m_btnOk, m_btnCancel})
        button->setMaximumSize(76, 20);

    auto *grid = new QGridLayout;
    grid->addWidget(m_lbDevice, 0, 0);
    grid->addWidget(m_cmbDevice, 0, 1);
    grid->addWidget(m_lbChannel, 1, 0);
    grid->addWidget(m_cmbChannel, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    // Only this layout is given the form as parent; the grid and the button row come under it
    // through addLayout.
    auto *column = new QVBoxLayout(m_form);
    column->addLayout(grid);
    column->addWidget(m_lbMessages);
    column->addLayout(buttons);
    m_bodyLayout->addWidget(m_form);

    setTitle(Tr("Alarm.Add Alarmlink Source"));
    m_lbDevice->setText(Tr("Alarm.Device name"));
    m_lbChannel->setText(Tr("Alarm.ChannelNo"));
    m_btnOk->setText(Tr("Alarm.OK"));
    m_btnCancel->setText(Tr("Alarm.Cancel"));

    CAppContext *context = CAppContext::GetInstance();
    // With a non-zero OEM type the background rule is taken from the skin; otherwise a fixed light
    // gradient is used.
    if (context->GetOemType() != 0)
        m_form->setStyleSheet(QStringLiteral("QFrame#CAddAlarmSourceDlg{%1}")
                                  .arg(context->SkinValue(QStringLiteral("/MultiView/POP_BKGround"))));
    else
        // Light in this skin only: its labels dark here, the other skins' own colour elsewhere.
        m_form->setStyleSheet(QStringLiteral("QFrame#CAddAlarmSourceDlg{background:qlineargradient(x1:0,y1:0,x2:0,"
                                             "y2:1,stop:0 rgb(250,250,252),stop:1 rgb(228,230,234));}"
                                             "QLabel{color:rgb(40,44,50);}"));
    context->StyleButton(m_btnOk, QStringLiteral("UIInside_Operate_Chk"));
    context->StyleButton(m_btnCancel, QStringLiteral("UIInside_Operate_Chk"));

    CDataManager *dm = CDataManager::GetInstance();
    // The data manager keeps the position of this walk, as GetNextDevice takes no argument. Each
    // device is released once its ID has been read, and the pointer is not used after that.
    for (DEVICE_INFO *device = dm->GetFirstDevice(); device; device = dm->GetNextDevice()) {
        const int id = int(device->ID);
        device->Release();
        // The ID travels as item data because the position in the list says nothing about the
        // device.
        m_cmbDevice->addItem(AlarmLinkText::DeviceName(id), id);
    }
    // A combo box selects its first item by itself when filled, so this clears it and makes the
    // user choose. It comes before the connect calls, so slot_DeviceChanged does not run during
    // construction.
    m_cmbDevice->setCurrentIndex(-1);

    connect(m_cmbDevice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CAddAlarmSourceDlg::slot_DeviceChanged);
    connect(m_btnOk, &QAbstractButton::clicked, this, &CAddAlarmSourceDlg::slot_onOk);
    connect(m_btnCancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

// Rebuilds the channel list for the chosen device. The old entries go first, so with no device, or
// one that is no longer found, the list stays empty and OK is refused.
void CAddAlarmSourceDlg::slot_DeviceChanged(int index)
{
    m_cmbChannel->clear();
    if (index < 0)
        return;
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(m_cmbDevice->itemData(index).toInt());
    if (!device)
        return;
    // Counts a file or device reported: clamped to the 16-bit channel numbers sources hold.
    const int videos = qBound(0, int(device->TotalChannel), 0x7FFF);
    const int inputs = qBound(0, int(device->AlarmChannel), 0x7FFF);
    // Both counts are copied by now, so the device can be released before the lists are built.
    device->Release();
    const QString video = Tr("Alarm.Channel");
    const QString input = Tr("Alarm.Alarm Channel");
    // Item data holds the channel type, 0 for video and 1 for an alarm input. The labels count
    // from 1, the stored channels from 0.
    for (int i = 0; i < videos; ++i)
        m_cmbChannel->addItem(QStringLiteral("%1%2").arg(video).arg(i + 1), 0);
    for (int j = 0; j < inputs; ++j)
        m_cmbChannel->addItem(QStringLiteral("%1%2").arg(input).arg(j + 1), 1);
    // Adding items selected the first one; clearing that makes the channel a deliberate choice
    // too.
    m_cmbChannel->setCurrentIndex(-1);
}

// Shows a prompt inside the dialog, which stays open so the choice can be corrected. The key is
// translated here, so callers pass it untranslated.
void CAddAlarmSourceDlg::ShowMessage(const QString &textKey)
{
    m_lbMessages->setText(Tr("System.Prompt") + QLatin1Char(':') + CInitLanguage::Translate(textKey));
    m_lbMessages->show();
}

void CAddAlarmSourceDlg::slot_onOk()
{
    if (m_cmbDevice->currentIndex() < 0 || m_cmbChannel->currentIndex() < 0) {
        ShowMessage(QStringLiteral("Tip.Please select the device and channel!"));
        return;
    }
    // These members are written before the duplicate check, so they hold a valid choice only once
    // the dialog has been accepted.
    m_devId = m_cmbDevice->currentData().toInt();
    m_channelType = m_cmbChannel->currentData().toInt();
    m_channel = m_cmbChannel->currentIndex();
    CDataManager *dm = CDataManager::GetInstance();
    if (m_channelType == 1) {
        DEVICE_INFO *device = dm->GetDevice(m_devId);
        const int videos = device ? qBound(0, int(device->TotalChannel), 0x7FFF) : 0;
        if (device)
            device->Release();
        // Alarm inputs follow the video channels in the list, so their number is the index less
        // the video count. With 4 video channels, index 5 is input 1, shown to the user as 2. The
        // count must be clamped just as in slot_DeviceChanged, or the two would not match.
        m_channel -= videos;
    }
    // The alarm link data is locked only for the look-up and released before a message is shown or
    // the dialog closes.
    dm->LockAlarmLink();
    const bool exists = dm->HasAlarmSource(m_devId, m_channel, m_channelType);
    dm->UnlockAlarmLink();
    if (exists) {
        ShowMessage(QStringLiteral("Tip.The alarm source is exist,please choose another source!"));
        return;
    }
    accept();
}
