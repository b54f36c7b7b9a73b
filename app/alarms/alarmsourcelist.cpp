#include "alarmsourcelist.h"

#include "addalarmsourcedlg.h"
#include "alarmlinktext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "widgets/mylistitem.h"

#include <cstdint>

namespace {

const char kFinishAddKey[] = "Tip.Please first complete the last add item!";

} // namespace

CAlarmSourceList::CAlarmSourceList(QWidget *parent)
    : CListManageBase(parent)
{
    connect(this, QOverload<CMyListItem *>::of(&CMyCtrlList::currentItemChanged), this,
            &CAlarmSourceList::slot_currentitemChanged);
}

CAlarmSourceList::~CAlarmSourceList()
{
    // Entries point into m_store: they go first.
    CMyCtrlList::clear();
}

AlarmLinkSource *CAlarmSourceList::SourceOf(const CMyListItem *item)
{
    return item ? reinterpret_cast<AlarmLinkSource *>(intptr_t(item->m_userData)) : nullptr;
}

QString CAlarmSourceList::SourceLabel(const AlarmLinkSource &source) const
{
    const QString kind = CInitLanguage::Translate(source.GetChannelType() == 0 ? QStringLiteral("Alarm.Channel")
                                                                              : QStringLiteral("Alarm.Alarm Channel"));
    return QStringLiteral("%1:%2%3")
        .arg(AlarmLinkText::DeviceName(source.GetDevID()), kind)
        .arg(source.GetChannel() + 1);
}

int CAlarmSourceList::WriteBack()
{
    CDataManager *dm = CDataManager::GetInstance();
    dm->LockAlarmLink();
    // The live rules follow the list even when the file cannot be written,
    // so that the next alarm already uses them.
    dm->GetAlarmLinkStore()->CopyFrom(&m_store);
    dm->UnlockAlarmLink();
    // Written without the lock: the alarm thread reads the rules for every
    // alarm and waits neither for the disk nor for a notice about the file.
    return dm->SaveAlarmLink();
}

void CAlarmSourceList::WriteBackAndReport()
{
    if (WriteBack() != 0)
        AlarmLinkText::Prompt(QStringLiteral("Tip.The alarm linkage could not be written to its file!"));
}

void CAlarmSourceList::slot_saveAlarmSource()
{
    WriteBackAndReport();
}

void CAlarmSourceList::slot_refreshAllAlarmList()
{
    clear();
    m_adding = false;
    m_addingItem = nullptr;
    // The editor may still hold a source of the copy about to be replaced.
    emit sig_ShowAlarmPage(false);

    CDataManager *dm = CDataManager::GetInstance();
    dm->LockAlarmLink();
    m_store.CopyFrom(dm->GetAlarmLinkStore());
    dm->UnlockAlarmLink();

    for (AlarmLinkSource *source = m_store.GetFirstSource(); source; source = m_store.GetNextSource()) {
        bool exists = false;
        AlarmLinkText::DeviceName(source->GetDevID(), &exists);
        if (!exists) {
            // Gone from the list now; from the data store and the file at the next write-back.
            m_store.DeleteSource(source->GetDevID(), source->GetChannel(), source->GetChannelType());
            continue;
        }
        CMyListItem *entry = createItem(SourceLabel(*source));
        entry->m_userData = qint64(reinterpret_cast<intptr_t>(source));
    }
}

void CAlarmSourceList::slot_currentitemChanged(CMyListItem *item)
{
    if (!SourceOf(item))
        return;
    if (m_adding) {
        setCurrentItem(m_addingItem, false);
        AlarmLinkText::Prompt(QString::fromLatin1(kFinishAddKey));
        return;
    }
    m_addingItem = item;
    emit sig_ShowCurrentAlarmLinkInfo(1, item);
}

void CAlarmSourceList::newItem()
{
    if (m_adding) {
        AlarmLinkText::Prompt(QString::fromLatin1(kFinishAddKey));
        return;
    }
    int devId = 0, channel = 0, channelType = 0;
    {
        CAddAlarmSourceDlg dialog;
        if (dialog.exec() != QDialog::Accepted)
            return;
        devId = dialog.m_devId;
        channel = dialog.m_channel;
        channelType = dialog.m_channelType;
    }
    bool exists = false;
    AlarmLinkText::DeviceName(devId, &exists);
    if (!exists)
        return;

    CListManageBase::newItem();
    CMyListItem *entry = currentItem();
    if (!entry)
        return;
    auto *source = new AlarmLinkSource(devId, channel, channelType);
    entry->m_userData = qint64(reinterpret_cast<intptr_t>(source));
    m_addingItem = entry;
    m_adding = true;
    slot_setAlarmSource(SourceLabel(*source));
    emit sig_ShowCurrentAlarmLinkInfo(0, entry);
}

void CAlarmSourceList::slot_setAlarmSource(const QString &label)
{
    CMyListItem *entry = m_addingItem ? m_addingItem : currentItem();
    AlarmLinkSource *source = SourceOf(entry);
    if (!source)
        return;
    entry->SetItemText(label);
    m_store.AddSource(source);
    CDataManager *dm = CDataManager::GetInstance();
    dm->LockAlarmLink();
    dm->GetAlarmLinkStore()->AddSource(source->Clone());
    dm->UnlockAlarmLink();
    m_adding = false;
}

void CAlarmSourceList::slot_removeItem(CMyListItem *item)
{
    AlarmLinkSource *source = SourceOf(item);
    if (!source)
        return;
    item->m_userData = 0;
    // Delete by key only when the key holds this very source; one the copy
    // does not hold is the entry's own.
    if (m_store.FindSource(source->GetDevID(), source->GetChannel(), source->GetChannelType()) == source)
        m_store.DeleteSource(source->GetDevID(), source->GetChannel(), source->GetChannelType());
    else
        delete source;
    WriteBackAndReport();
}

void CAlarmSourceList::removeAt(int index)
{
    if (index < 0 || index >= count())
        return;
    if (m_adding) {
        if (index != count() - 1) {
            AlarmLinkText::Prompt(QString::fromLatin1(kFinishAddKey));
            return;
        }
        m_adding = false;
    }
    CMyListItem *entry = item(index);
    if (entry == m_addingItem)
        m_addingItem = nullptr;
    slot_removeItem(entry);
    CMyCtrlList::removeAt(index);
    if (count() == 0)
        emit sig_ShowAlarmPage(false);
}
