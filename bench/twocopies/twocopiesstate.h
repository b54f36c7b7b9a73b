// What bench_twocopies expects the device list to hold, in the lines a copy's "tell" writes: "group", the parent's
// name and the group's ("group", nothing, "Root" for the root), or "device", its group's name and its own, separated
// by tabs. Groups and devices are known by keys of the bench's, so that a rename keeps them apart.
#ifndef TWOCOPIESSTATE_H
#define TWOCOPIESSTATE_H

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

class TwoCopiesState
{
public:
    void AddGroup(const QString &key, const QString &name) { m_groups.insert(key, name); }
    void RenameGroup(const QString &key, const QString &name) { m_groups[key] = name; }
    void AddDevice(const QString &key, const QString &name, const QString &group)
    {
        m_devices.insert(key, qMakePair(name, group));
    }
    void RenameDevice(const QString &key, const QString &name) { m_devices[key].first = name; }

    QSet<QByteArray> Lines() const;
    // The expected lines `lines` lacks, and the lines it has besides, for the report.
    QString Missing(const QSet<QByteArray> &lines) const;
    QString Extra(const QSet<QByteArray> &lines) const;

    // data.xml in those lines (empty when it does not read).
    static QSet<QByteArray> ReadList(const QString &path);
    // The id of the group of that name in data.xml, 0 when none.
    static int GroupId(const QString &path, const QString &name);

private:
    QMap<QString, QString> m_groups;
    QMap<QString, QPair<QString, QString>> m_devices;
};

#endif
