#ifndef ALARMSOURCELIST_H
#define ALARMSOURCELIST_H

#include "data/xmlalarmlink.h"
#include "widgets/listmanagebase.h"

// The list of alarm sources beside the alarm-linkage editor. It keeps its own
// copy of the alarm-link rules, loaded from the data store each time the
// section opens; each entry's m_userData holds the address of its source in
// that copy. Saves and removals write the whole copy back into the data
// store and alarmlink.xml; a new source reaches the data store at once (in
// memory only), so the alarm controller and the add dialog see it.
class CAlarmSourceList : public CListManageBase
{
    Q_OBJECT
public:
    explicit CAlarmSourceList(QWidget *parent = nullptr);
    ~CAlarmSourceList() override;

    void removeAt(int index) override;

    // The source an entry stands for; null when it has none yet.
    static AlarmLinkSource *SourceOf(const CMyListItem *item);
    // The list's own copy of the rules (for the owner and the tests).
    CXmlAlarmLink *Store() { return &m_store; }

    // Replaces the data store's rules with the list's copy and writes
    // alarmlink.xml: the store's result, 0 when the file was written.
    [[nodiscard]] int WriteBack();

signals:
    void sig_ShowCurrentAlarmLinkInfo(int, CMyListItem *);
    void sig_ShowAlarmPage(bool);

public slots:
    void slot_currentitemChanged(CMyListItem *item);
    void newItem() override;
    void slot_setAlarmSource(const QString &label);
    void slot_removeItem(CMyListItem *item);
    void slot_saveAlarmSource();
    void slot_refreshAllAlarmList();

private:
    QString SourceLabel(const AlarmLinkSource &source) const;
    // WriteBack, with a prompt when alarmlink.xml was not written.
    void WriteBackAndReport();

    CXmlAlarmLink m_store;
    bool m_adding = false;
    CMyListItem *m_addingItem = nullptr;
};

#endif
