/*
 * Stores one kind and value for drags inside the program; the kind check makes DragItem refuse
 * mismatches.
 */
#include "mymimedata.h"

MyMimeData::MyMimeData()
    : m_formats{QStringLiteral("mydata")}
{
}

void MyMimeData::SetDragItem(Kind kind, qint64 value)
{
    m_kind = kind;
    m_value = kind == NoItem ? 0 : value;
}

bool MyMimeData::DragItem(Kind kind, qint64 *value) const
{
    // On refusal *value stays untouched.
    if (kind == NoItem || m_kind != kind)
        return false;
    if (value)
        *value = m_value;
    return true;
}

bool MyMimeData::hasFormat(const QString &mimeType) const
{
    return m_formats.contains(mimeType) || QMimeData::hasFormat(mimeType);
}
