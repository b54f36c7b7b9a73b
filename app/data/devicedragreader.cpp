/*
 * Decodes drag bytes row by row and turns each into a plain DeviceDragRow, whose fields are copied
 * from the node that the row's number finds.
 */
#include "devicedragreader.h"

#include "devicetreemodel.h"

#include <QDataStream>
#include <QMap>
#include <QMimeData>

const char *CDeviceDragReader::MimeType()
{
    return "application/x-qabstractitemmodeldatalist";
}

bool CDeviceDragReader::HasRows(const QMimeData *data)
{
    return data && data->hasFormat(QLatin1String(MimeType()));
}

bool CDeviceDragReader::Read(const QMimeData *data, QVector<DeviceDragRow> *rows)
{
    if (rows)
        rows->clear();
    if (!HasRows(data))
        return false;
    QByteArray encoded = data->data(QLatin1String(MimeType()));
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    while (!stream.atEnd()) {
        int row = 0;
        int column = 0;
        QMap<int, QVariant> roles;
        stream >> row >> column >> roles;
        // Tested before the append, so a row cut off midway is dropped while the whole rows before
        // it stay.
        if (stream.status() != QDataStream::Ok)
            return false;
        DeviceDragRow out;
        const QVariant value = roles.value(TreeItemInfoRole);
        bool isNumber = false;
        const qlonglong number = value.toLongLong(&isNumber);
        // A row without a numeric value skips the lookup and is still appended, with known left
        // false.
        if (const TreeItemInfo *node = isNumber ? CDeviceTreeModel::FindNode(number) : nullptr) {
            out.known = true;
            out.kind = node->kind;
            out.deviceId = node->id;
            out.channel = node->channel;
            out.channelKind = node->channelKind;
        }
        if (rows)
            rows->append(out);
    }
    return true;
}
