#ifndef MYDEVICEFILTERMODEL_H
#define MYDEVICEFILTERMODEL_H

#include <QSortFilterProxyModel>

// The process-wide device list filtered by the entries' kind letters; a
// hidden row hides its children.
class CMyDeviceFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    enum KindFlag { Groups = 1, OtherDevices = 2, Type4Devices = 4, Channels = 8 };

    static CMyDeviceFilterModel *GetInstance();
    static void ReleaseInstance();

    // Shows the rows whose kind letter is one of the flags' letters.
    void SetKindFilter(int flags);
    static QString KindPattern(int flags);

private:
    CMyDeviceFilterModel();

    static CMyDeviceFilterModel *s_instance;
};

#endif
