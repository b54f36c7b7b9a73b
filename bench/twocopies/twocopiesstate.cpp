#include "twocopiesstate.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

QByteArray Line(const char *kind, const QString &parent, const QString &name)
{
    return QByteArray(kind) + '\t' + parent.toUtf8() + '\t' + name.toUtf8();
}

QString Listed(const QSet<QByteArray> &lines)
{
    QStringList out;
    for (const QByteArray &line : lines)
        out << QString::fromUtf8(line).replace(QLatin1Char('\t'), QLatin1Char('/'));
    std::sort(out.begin(), out.end());
    return out.isEmpty() ? QStringLiteral("nothing") : out.join(QStringLiteral(", "));
}

} // namespace

QSet<QByteArray> TwoCopiesState::Lines() const
{
    QSet<QByteArray> out{Line("group", QString(), QStringLiteral("Root"))};
    for (const QString &name : m_groups)
        out.insert(Line("group", QStringLiteral("Root"), name));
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

QSet<QByteArray> TwoCopiesState::ReadList(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The list's file holds several top elements: read as the content of one.
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("<?xml"))
        bytes = bytes.mid(bytes.indexOf("?>") + 2);
    QXmlStreamReader xml("<list>" + bytes + "</list>");
    QHash<int, QString> groupNames;
    QList<QPair<int, QString>> groups;  // parent, name
    QList<QPair<int, QString>> devices; // group, name
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("Org")) {
            const int id = a.value(QLatin1String("ID")).toInt();
            const int parent = a.value(QLatin1String("OrgID")).toInt();
            groupNames.insert(id, a.value(QLatin1String("OrgName")).toString());
            groups.append(qMakePair(id == parent ? -1 : parent, a.value(QLatin1String("OrgName")).toString()));
        } else if (xml.name() == QLatin1String("Device")) {
            devices.append(qMakePair(a.value(QLatin1String("OrgID")).toInt(), a.value(QLatin1String("DevName")).toString()));
        }
    }
    if (xml.hasError())
        return {};
    QSet<QByteArray> out;
    for (const auto &g : groups)
        out.insert(Line("group", g.first < 0 ? QString() : groupNames.value(g.first, QStringLiteral("?")), g.second));
    for (const auto &d : devices)
        out.insert(Line("device", groupNames.value(d.first, QStringLiteral("?")), d.second));
    return out;
}
