/*
 * Puts the expected device list and the one stored in data.xml into the same tab-separated lines,
 * so that the two compare as plain sets. Lines builds the expected set from the keyed maps,
 * ReadList the file's set by resolving ids to names, and Missing and Extra tell the difference in
 * each direction. Being sets, they count two devices of one name in one group as a single line.
 */
#include "twocopiesstate.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// For example "device", "Hall" and "Cam1" joined by tabs; an empty parent leaves two tabs side by
// side.
QByteArray Line(const char *kind, const QString &parent, const QString &name)
{
    return QByteArray(kind) + '\t' + parent.toUtf8() + '\t' + name.toUtf8();
}

QString Listed(const QSet<QByteArray> &lines)
{
    QStringList out;
    for (const QByteArray &line : lines)
        out << QString::fromUtf8(line).replace(QLatin1Char('\t'), QLatin1Char('/'));
    // A QSet has no fixed order, so sorting keeps the report the same from run to run.
    std::sort(out.begin(), out.end());
    return out.isEmpty() ? QStringLiteral("nothing") : out.join(QStringLiteral(", "));
}

} // namespace

QSet<QByteArray> TwoCopiesState::Lines() const
{
    QSet<QByteArray> out{Line("group", QString(), QStringLiteral("Root"))};
    for (const QString &name : m_groups)
        out.insert(Line("group", QStringLiteral("Root"), name));
    // The device holds its group's key, not its name, so a renamed group shows on its devices at
    // once.
    for (const auto &device : m_devices)
        out.insert(Line("device", m_groups.value(device.second), device.first));
    return out;
}

QString TwoCopiesState::Missing(const QSet<QByteArray> &lines) const
{
    return Listed(Lines() - lines);
}

QString TwoCopiesState::Extra(const QSet<QByteArray> &lines) const
{
    return Listed(lines - Lines());
}

namespace {

// The groups (id, parent, name) and devices (group, name) of data.xml; false when it does not read.
bool ReadElements(const QString &path, QList<QPair<QPair<int, int>, QString>> *groups,
                  QList<QPair<int, QString>> *devices)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The list's file holds several top elements: read as the content of one.
    QByteArray bytes = f.readAll();
    // An XML declaration may stand only at the very start of a document; inside the added <list>
    // it would be an error.
    if (bytes.startsWith("<?xml"))
        bytes = bytes.mid(bytes.indexOf("?>") + 2);
    QXmlStreamReader xml("<list>" + bytes + "</list>");
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("Org"))
            groups->append(qMakePair(qMakePair(a.value(QLatin1String("ID")).toInt(), a.value(QLatin1String("OrgID")).toInt()),
                                     a.value(QLatin1String("OrgName")).toString()));
        else if (xml.name() == QLatin1String("Device"))
            devices->append(qMakePair(a.value(QLatin1String("OrgID")).toInt(), a.value(QLatin1String("DevName")).toString()));
    }
    // Elements met before an error stay in the lists, so callers must drop them on false.
    return !xml.hasError();
}

} // namespace

QSet<QByteArray> TwoCopiesState::ReadList(const QString &path)
{
    QList<QPair<QPair<int, int>, QString>> groups;
    QList<QPair<int, QString>> devices;
    if (!ReadElements(path, &groups, &devices))
        return {};
    QHash<int, QString> names;
    // All names are gathered first, since a group may stand before its parent in the file.
    for (const auto &g : groups)
        names.insert(g.first.first, g.second);
    QSet<QByteArray> out;
    // A group whose OrgID equals its ID is a root and gets no parent: ID 1 with OrgID 1. ID 5 with
    // OrgID 1 gets the name of group 1, and an unknown id gives "?".
    for (const auto &g : groups)
        out.insert(Line("group", g.first.first == g.first.second ? QString()
                                                                 : names.value(g.first.second, QStringLiteral("?")),
                        g.second));
    for (const auto &d : devices)
        out.insert(Line("device", names.value(d.first, QStringLiteral("?")), d.second));
    return out;
}

int TwoCopiesState::GroupId(const QString &path, const QString &name)
{
    QList<QPair<QPair<int, int>, QString>> groups;
    QList<QPair<int, QString>> devices;
    if (!ReadElements(path, &groups, &devices))
        return 0;
    // With several groups of one name, the first in the file wins.
    for (const auto &g : groups)
        if (g.second == name)
            return g.first.first;
    return 0;
}
