#ifndef MYMIMEDATA_H
#define MYMIMEDATA_H

#include <QMimeData>
#include <QStringList>

// The payload of drags inside the program, format "mydata". It says what it
// carries, so a drop target never takes a device-tree entry for a map
// picture or the other way round: a tree entry carries the entry's value
// (its role-5 data), a map picture its IMG id.
class MyMimeData : public QMimeData
{
    Q_OBJECT

public:
    enum Kind { NoItem = 0, TreeEntry = 1, MapPicture = 2 };

    MyMimeData();

    void SetDragItem(Kind kind, qint64 value);
    Kind DragKind() const { return m_kind; }
    // The carried value; 0 when nothing is carried.
    qint64 DragItem() const { return m_value; }
    // True, with the value, only when the payload carries an item of that kind.
    bool DragItem(Kind kind, qint64 *value) const;

    bool hasFormat(const QString &mimeType) const override;

private:
    Kind m_kind = NoItem;
    qint64 m_value = 0;
    QStringList m_formats;
};

#endif
