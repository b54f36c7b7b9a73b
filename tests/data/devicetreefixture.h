#ifndef DEVICETREEFIXTURE_H
#define DEVICETREEFIXTURE_H

#include "data/datamanager.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>

// The first item with the text, depth first below the parent.
inline QModelIndex FindItemByText(const QAbstractItemModel *m, const QString &text,
                                  const QModelIndex &parent = QModelIndex())
{
    for (int row = 0; row < m->rowCount(parent); ++row) {
        const QModelIndex i = m->index(row, 0, parent);
        if (i.data().toString() == text)
            return i;
        const QModelIndex below = FindItemByText(m, text, i);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

// A fresh data store for user "admin" whose folder holds the data.xml given
// (the folder's own file is kept when data is null).
inline CDataManager *LoadDeviceStore(const QString &userFolder, const char *data)
{
    if (data) {
        QDir().mkpath(userFolder);
        QFile f(userFolder + QLatin1String("/data.xml"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(data);
    }
    CDataManager::ReleaseInstance();
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_userName = QStringLiteral("admin");
    dm->m_userFolder = userFolder;
    dm->LoadGroups();
    dm->LoadDevices();
    return dm;
}

#endif
