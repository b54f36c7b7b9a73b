/*
 * Narrows the shared device tree to chosen kinds of entry by matching a set of kind letters
 * against each item's role data in column 0. SetKindFilter turns the flags into that pattern, and
 * setting it makes the proxy filter again.
 */
#include "mydevicefiltermodel.h"

#include "mydevicelistmodel.h"

#include <QRegExp>

CMyDeviceFilterModel *CMyDeviceFilterModel::s_instance = nullptr;

CMyDeviceFilterModel *CMyDeviceFilterModel::GetInstance()
{
    if (!s_instance)
        s_instance = new CMyDeviceFilterModel;
    return s_instance;
}

void CMyDeviceFilterModel::ReleaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

CMyDeviceFilterModel::CMyDeviceFilterModel()
{
    setSourceModel(CMyDeviceListModel::GetInstance());
    setFilterRole(TreeItemKindRole);
    setFilterKeyColumn(0);
}

QString CMyDeviceFilterModel::KindPattern(int flags)
{
    QString letters;
    if (flags & Groups)
        letters += QLatin1Char('R');
    if (flags & OtherDevices)
        letters += QLatin1Char('E');
    if (flags & Type4Devices)
        letters += QLatin1Char('D');
    if (flags & Channels)
        letters += QLatin1Char('C');
    // Groups | Channels, 1 + 8 = 9, gives "[RC]", which matches either letter.
    return QLatin1Char('[') + letters + QLatin1Char(']');
}

void CMyDeviceFilterModel::SetKindFilter(int flags)
{
    setFilterRegExp(QRegExp(KindPattern(flags), Qt::CaseSensitive, QRegExp::RegExp));
}
