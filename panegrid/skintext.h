// Text of a skin INI value. The INI reader splits unquoted values at commas into a list; style sheets hold
// commas (rgb(...), font lists), so a list is joined back instead of reading as empty.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

inline QString SkinValueText(const QVariant& v)
{
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}
