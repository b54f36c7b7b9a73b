/*
 * Runs the decoder page around one block of channel records, which is lent to CConfigureHandle for
 * reads and writes. Choosing a channel logs the decoder in or asks for the record, and
 * updateDigiChTour then shows what the block holds. Drops and check marks change entries in the
 * block at once, while the other form fields are copied in when the user applies. Code that shows
 * or edits the block holds LentBufferMutex, and gives it up before opening a prompt. The layout
 * half of the page passes its work to CTVWall.
 */
#include "tvwallpage.h"

#include "decoderblock.h"
#include "mytreeforchtour.h"
#include "tvwall.h"

#include "core/handletable.h"
#include "core/initlanguage.h"
#include "core/operationlog.h"
#include "data/datamanager.h"
#include "hub/controllers/configurehandle.h"
#include "widgets/picturebutton.h"
#include "widgets/tipsdlg.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>

#include <cstring>

using namespace decoderblock;

namespace {

QString Tr(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

// The device record of an id, given back when the holder goes.
class HeldDevice
{
public:
    explicit HeldDevice(int id) : m_device(CDataManager::GetInstance()->GetDevice(id)) {}
    ~HeldDevice()
    {
        if (m_device)
            m_device->Release();
    }
    // A copy would release the same device record a second time.
    HeldDevice(const HeldDevice &) = delete;
    HeldDevice &operator=(const HeldDevice &) = delete;
    DEVICE_INFO *operator->() const { return m_device; }
    explicit operator bool() const { return m_device != nullptr; }

private:
    DEVICE_INFO *m_device;
};

QString Text(const char *field, size_t width)
{
    // The length is bounded by the field's width, since a full field may have no terminating zero.
    return QString::fromUtf8(field, int(strnlen(field, width)));
}

} // namespace

// The trailing parentheses zero the block, so before the first read every record has a count of 0
// and there are no entries to show or fill.
CTVWallPage::CTVWallPage(QWidget *parent)
    : QWidget(parent)
    , m_block(new unsigned char[BlockSize]())
{
    setupUi();
    m_editedEntry = -1;
    m_focusedChannel = 0;
    m_treeChannelList->header()->resizeSection(0, 20);
    m_treeChannelList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Loaded before the connections below, so a signal the wall raises while loading does not
    // reach this page and cannot send a division to a decoder.
    m_TVWall->loadFromXML(QDir(CDataManager::GetInstance()->GetUserFolder()).filePath(QStringLiteral("TVWall.xml")));
    m_leCfgNum->setValidator(new QIntValidator(1, 999, m_leCfgNum));
    m_lePort->setValidator(new QIntValidator(1, 65535, m_lePort));
    m_lePreset->setValidator(new QIntValidator(1, 99999, m_lePreset));
    applySkin();

    CConfigureHandle *handle = CConfigureHandle::GetInstance();
    connect(m_TVWall, &CTVWall::channelFocused, this, &CTVWallPage::changeFocusedChannel);
    connect(m_TVWall, &CTVWall::screenNumChanged, this, &CTVWallPage::screenNumChanged);
    connect(handle, &CConfigureHandle::updateDigiChTourCfg, this, &CTVWallPage::updateDigiChTour);
    connect(handle, &CConfigureHandle::sig_deviceLogined, this, &CTVWallPage::deviceLogined);
    connect(handle, &CConfigureHandle::digiChTourSeted, this, &CTVWallPage::digiChTourCfgSeted);
    connect(handle, &CConfigureHandle::refreshDecodeScreenDiv, this, &CTVWallPage::refreshDecodeScreenDiv);
    connect(m_treeChannelList, &CMyTreeForChTour::itemDroped, this, &CTVWallPage::onDropEvent);
    connect(m_treeChannelList, &QTreeWidget::doubleClicked, this, &CTVWallPage::onRomoteChannelModeUI);
    connect(m_treeChannelList, &QTreeWidget::itemClicked, this, &CTVWallPage::OnTreeItemClicked);
    connect(m_cbLinkMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CTVWallPage::onLinkModeChanged);
    connect(m_cbRmDev, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CTVWallPage::onRomoteDeviceSelected);
    // Finds the on_..._clicked slots by object name; renaming a button or its slot cuts the
    // connection without a compile error.
    QMetaObject::connectSlotsByName(this);

    initChoices();
    showLayoutControls();
    applyTranslations();
}

CTVWallPage::~CTVWallPage()
{
    // A read or write still on its way must find no block: the token goes under the lent-buffer lock, before the
    // block is freed.
    std::lock_guard<std::mutex> lock(LentBufferMutex());
    CHandleTable::Instance().UnregisterPointer(m_block.get());
}

// The records follow the block's first 4 bytes, so channel 2 starts at 4 + 2 * RecordSize. Callers
// must expect null for a channel out of range.
unsigned char *CTVWallPage::record(int channel)
{
    if (channel < 0 || channel >= MaxChannels)
        return nullptr;
    return m_block.get() + 4 + RecordSize * channel;
}

unsigned char *CTVWallPage::entry(int channel, int index)
{
    unsigned char *rec = record(channel);
    if (!rec || index < 0 || index >= MaxEntries)
        return nullptr;
    return rec + RecEntries + EntrySize * index;
}

// The decoder's count is outside input: a record holds 32 entries, so rows and drops never run past it.
int CTVWallPage::entryCount()
{
    const unsigned char *rec = record(m_focusedChannel);
    return rec ? qBound(0, Int(rec, RecCount), int(MaxEntries)) : 0;
}

void CTVWallPage::prompt(const QString &key, const QString &titleKey)
{
    TipsDlg tip(this);
    tip.ShowTip(CInitLanguage::Translate(key), CInitLanguage::Translate(titleKey));
}

void CTVWallPage::changeEditMode(EDITMODE mode)
{
    // Any mode other than EDIT_TVWALL is handled as tour editing.
    if (mode == EDIT_TVWALL) {
        m_TVWall->changeEditMode(true);
        showLayoutControls();
    } else {
        m_TVWall->changeEditMode(false);
        showTourControls();
    }
}

void CTVWallPage::readFocusedChannel()
{
    // The result comes back through updateDigiChTour, so the block must not be taken as filled
    // when this returns.
    CConfigureHandle::GetInstance()->GetDecoderChannels(m_focusedDecoder, m_focusedChannel, m_block.get());
}

void CTVWallPage::changeFocusedChannel(int decoderId, int channel)
{
    m_rightStack->setCurrentWidget(m_stackpage1);
    resetChannelForm();
    // Here -1 means no decoder: the label is cleared and neither a login nor a read follows.
    if (decoderId == -1) {
        m_lbtagetChannel->clear();
        return;
    }
    m_focusedDecoder = decoderId;
    m_focusedChannel = channel;
    m_treeChannelList->clear();
    HeldDevice device(decoderId);
    // The id is the name of last resort for a device that is not found; a found one shows its
    // name, or its address when the name is empty.
    QString name = QString::number(decoderId);
    if (device) {
        name = Text(device->DevName, sizeof device->DevName);
        if (name.isEmpty())
            name = Text(device->Adress, sizeof device->Adress);
    }
    m_lbtagetChannel->setText(
        Tr("%1:%2 %3%4").arg(Tr("Device"), name, Tr("Channel")).arg(channel + 1));
    // Locked until updateDigiChTour has shown an answer, so nobody edits the cleared form. Without
    // a device record no request goes out and it stays locked.
    m_rightStack->setEnabled(false);
    if (!device)
        return;
    // After a login the read is started by deviceLogined instead.
    if (device->LoginHandle == 0)
        CConfigureHandle::GetInstance()->LoginDecoder(decoderId);
    else
        readFocusedChannel();
}

void CTVWallPage::deviceLogined(long deviceId)
{
    // The block holds one decoder's records, so a login of another decoder must not fill it.
    if (deviceId != m_focusedDecoder)
        return;
    // The braces matter: with parentheses around int(deviceId) this line would declare a function.
    HeldDevice device{int(deviceId)};
    if (!device)
        return;
    // The device's own figure is bounded by the number of records the block has room for.
    const int outputs = qBound(0, int(device->DigitChannel), int(MaxChannels));
    // Reads all outputs, not just the focused one, because labelScreens also shows the records of
    // other channels.
    for (int c = 0; c < outputs; ++c)
        CConfigureHandle::GetInstance()->GetDecoderChannels(deviceId, c, m_block.get());
}

void CTVWallPage::updateDigiChTour(bool ok)
{
    {
        // The inner scope ends the lock before the prompt below, so a dialog waiting for the user
        // does not hold up others who need the block.
        std::lock_guard<std::mutex> lock(LentBufferMutex());
        showChannelSettings();
        m_treeChannelList->clear();
        labelScreens();
        const int count = entryCount();
        for (int i = 0; i < count; ++i)
            addTourRow(i);
    }
    // A failed read leaves the tour list refusing drops, though the rest of the form is enabled
    // again.
    m_treeChannelList->setReady(ok);
    if (!ok)
        prompt(QStringLiteral("Tip.Get digital Channel Tour failed!"), QStringLiteral("Prompt"));
    m_rightStack->setEnabled(true);
}

void CTVWallPage::showChannelSettings()
{
    // Runs with the lent-buffer lock held. Setting the link mode calls onLinkModeChanged directly,
    // so that slot must not take the lock: a std::mutex cannot be locked twice by one thread.
    const unsigned char *rec = record(m_focusedChannel);
    if (!rec)
        return;
    m_checkable->setChecked(Int(rec, RecEnable) != 0);
    m_cbAVDecode->setCurrentIndex(Int(rec, RecAvMode));
    // The stored policy runs 2 below the list index: -2 is index 0 and 0 is index 2.
    // on_m_applyBtn_clicked subtracts the 2 again.
    m_cbDecodePolicy->setCurrentIndex(Int(rec, RecPolicy) + 2);
    m_cbLinkMode->setCurrentIndex(Int(rec, RecLinkMode));
    // Entries are stored from 0 and shown from 1.
    m_leCfgNum->setText(QString::number(Int(rec, RecCurrent) + 1));
    // The spin box keeps its range of 0-99: a longer stay shows, and is applied, as 99.
    m_spStayTime->setValue(Int(rec, RecStayTime));
}

void CTVWallPage::labelScreens()
{
    // Labels the screens of the first four records, whichever channel has the focus. A current
    // entry out of range leaves the text empty, which is still sent and so replaces the former
    // label.
    for (int k = 0; k < 4; ++k) {
        const unsigned char *rec = record(k);
        QString text;
        if (Int(rec, RecLinkMode) != 0) {
            text = Tr("multiple");
        } else {
            const int current = Int(rec, RecCurrent);
            if (const unsigned char *e = entry(k, current))
                text = QStringLiteral("%1:%2")
                           .arg(QString::fromLatin1(Field(e, EntAddress, AddressWidth)))
                           .arg(Int(e, EntChannel) + 1);
        }
        m_TVWall->setShowMessage(text, m_focusedDecoder, k);
    }
}

void CTVWallPage::addTourRow(int index)
{
    const unsigned char *e = entry(m_focusedChannel, index);
    if (!e)
        return;
    // Row i must stay entry i: drops and clicks find their entry by row position, so sorting the
    // list or removing single rows would make them change the wrong one.
    auto *row = new QTreeWidgetItem(m_treeChannelList);
    row->setCheckState(0, Int(e, EntEnable) != 0 ? Qt::Checked : Qt::Unchecked);
    row->setText(0, QString::number(index + 1));
    QString name = QString::fromUtf8(Field(e, EntName, NameWidth));
    // An entry without a name is shown by address and channel, the channel counted from 1.
    if (name.isEmpty())
        name = QStringLiteral("%1:%2")
                   .arg(QString::fromLatin1(Field(e, EntAddress, AddressWidth)))
                   .arg(Int(e, EntChannel) + 1);
    row->setText(1, name);
}

void CTVWallPage::resetChannelForm()
{
    m_checkable->setChecked(false);
    m_cbAVDecode->setCurrentIndex(2);
    // Index 2 is the stored policy 0.
    m_cbDecodePolicy->setCurrentIndex(2);
    m_cbLinkMode->setCurrentIndex(0);
    m_spStayTime->setValue(0);
    m_leCfgNum->clear();
    m_treeChannelList->clear();
}

void CTVWallPage::digiChTourCfgSeted(bool ok)
{
    // Reads the channel back after a successful write, so the form shows what the decoder reports
    // rather than what was typed.
    if (ok)
        readFocusedChannel();
    else
        prompt(QStringLiteral("Set digital channel tour configure failed!"), QStringLiteral("error"));
}

void CTVWallPage::refreshDecodeScreenDiv(ulong decoderId)
{
    // A stored division of 0 counts as a failed read. Otherwise the 0 passed on makes CTVWall
    // fetch this same stored value.
    if (CDataManager::GetInstance()->GetDecoderDivision(int(uint32_t(decoderId))) != 0)
        m_TVWall->changeScreenNum(decoderId, 0);
    else
        prompt(QStringLiteral("Get screen division failed!"), QStringLiteral("error"));
}

void CTVWallPage::screenNumChanged(ulong decoderId, int division)
{
    // Any login state other than 2 is handled as not logged in.
    if (CDataManager::GetInstance()->GetLoginState(int(uint32_t(decoderId))) != 2) {
        prompt(QStringLiteral("The device has been dropped or logined out!\nPlease login the device first!"),
               QStringLiteral("Prompt"));
        // Takes the wall back to the stored division, since the new one cannot be sent.
        m_TVWall->changeScreenNum(decoderId, 0);
        return;
    }
    CConfigureHandle::GetInstance()->SetDisplayMode(long(decoderId), division, 0);
}

// Puts one dropped camera channel into the first entry that is not enabled. With a count of 4 and
// entries 0 and 1 enabled, the first row dropped fills entry 2, the next fills 3, and a further
// one changes nothing. The count itself is not raised.
void CTVWallPage::onDropEvent(Tree_Item_Node *node)
{
    if (!node)
        return;
    HeldDevice device(node->id);
    if (!device)
        return;
    int filled = -1;
    QString name;
    {
        std::lock_guard<std::mutex> lock(LentBufferMutex());
        const int count = entryCount();
        for (int i = 0; i < count; ++i) {
            unsigned char *e = entry(m_focusedChannel, i);
            if (Int(e, EntEnable) != 0)
                continue;
            // Marks the entry as taken, so the next row of the same drag moves on to another.
            SetInt(e, EntEnable, 1);
            SetInt(e, EntPreset, 0);
            SetInt(e, EntStream, 0);
            SetInt(e, EntChannel, node->channel);
            SetInt(e, EntPort, device->Port);
            SetInt(e, EntType, 0);
            const QByteArray address(device->Adress, int(strnlen(device->Adress, sizeof device->Adress)));
            SetField(e, EntAddress, AddressWidth, address);
            SetField(e, EntUser, UserWidth,
                     QByteArray(device->UserName, int(strnlen(device->UserName, sizeof device->UserName))));
            SetField(e, EntPassword, PasswordWidth,
                     QByteArray(device->PassWord, int(strnlen(device->PassWord, sizeof device->PassWord))));
            name = QStringLiteral("%1:%2").arg(QString::fromUtf8(address)).arg(node->channel + 1);
            SetField(e, EntName, NameWidth, name.toUtf8());
            // Read back from the entry, so the row shows the name as it fits the field, not the
            // longer text it was made from.
            name = QString::fromUtf8(Field(e, EntName, NameWidth));
            filled = i;
            break;
        }
    }
    if (filled < 0)
        return;
    // Done after the lock is given up; just the index and the name are carried out of it.
    if (QTreeWidgetItem *row = m_treeChannelList->topLevelItem(filled)) {
        row->setText(1, name);
        row->setCheckState(0, Qt::Checked);
    }
}

void CTVWallPage::OnTreeItemClicked(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    std::lock_guard<std::mutex> lock(LentBufferMutex());
    // A click on any column stores the present check state, so a click that did not change it
    // writes the same value. An item that is not at top level has index -1 and gets no entry.
    if (unsigned char *e = entry(m_focusedChannel, m_treeChannelList->indexOfTopLevelItem(item)))
        SetInt(e, EntEnable, item->checkState(0) == Qt::Checked ? 1 : 0);
}

void CTVWallPage::onLinkModeChanged(int index)
{
    // Index 0 asks for the number of one entry, index 1 for a stay time. Other indexes, such as
    // the -1 of an empty choice, leave the fields as they are.
    if (index == 0) {
        m_lbStayTime->hide();
        m_spStayTime->hide();
        m_lbCfgNum->show();
        m_leCfgNum->show();
    } else if (index == 1) {
        m_lbStayTime->show();
        m_spStayTime->show();
        m_lbCfgNum->hide();
        m_leCfgNum->hide();
    }
}

void CTVWallPage::on_m_applyBtn_clicked()
{
    {
        // The lock covers the copying of the form into the block; the request is sent after it is
        // released.
        std::lock_guard<std::mutex> lock(LentBufferMutex());
        unsigned char *rec = record(m_focusedChannel);
        if (!rec)
            return;
        SetInt(rec, RecEnable, m_checkable->isChecked() ? 1 : 0);
        SetInt(rec, RecAvMode, m_cbAVDecode->currentIndex());
        SetInt(rec, RecPolicy, m_cbDecodePolicy->currentIndex() - 2);
        SetInt(rec, RecLinkMode, m_cbLinkMode->currentIndex());
        SetInt(rec, RecStayTime, m_spStayTime->value());
        // The reverse of the shown number: 3 is stored as 2. A blank field converts to 0, and qMax
        // keeps it from becoming -1, so it means the first entry.
        SetInt(rec, RecCurrent, qMax(0, m_leCfgNum->text().toInt() - 1));
    }
    // The outcome arrives in digiChTourCfgSeted.
    CConfigureHandle::GetInstance()->SetDecoderChannel(m_focusedDecoder, m_focusedChannel, m_block.get());
}

void CTVWallPage::on_m_saveBtn_clicked()
{
    // Must match the path the constructor loads, because savetoXML compares it with the one that
    // did not read whole to decide whether to move the file aside.
    const QString path = QDir(CDataManager::GetInstance()->GetUserFolder()).filePath(QStringLiteral("TVWall.xml"));
    if (!m_TVWall->savetoXML(path)) {
        // Nothing was saved, so nothing is logged as done.
        prompt(QStringLiteral("Tip.The TV-wall layout could not be saved."), QStringLiteral("Prompt"));
        return;
    }
    emit updateDecorderSetting();
    PostOperationLog(Tr("Tip.Edit TVwall configure!"));
}

void CTVWallPage::on_m_cancelBtn_clicked()
{
}

void CTVWallPage::on_m_tourCancelBtn_clicked()
{
}

void CTVWallPage::showEvent(QShowEvent *event)
{
    // Called at each show rather than in the constructor, so the choice is filled again when the
    // page comes back into view.
    fillRemoteDevices();
    QWidget::showEvent(event);
}
