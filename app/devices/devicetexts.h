#ifndef DEVICETEXTS_H
#define DEVICETEXTS_H

#include "core/initlanguage.h"

#include <QLatin1String>
#include <QString>
#include <QWidget>

#include <cstddef>

// Small helpers the device pages share.
namespace DeviceUi {

// The translation of a text key.
inline QString Tr(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key));
}

// The UTF-8 text of a fixed-size record field, up to its first NUL.
inline QString FieldText(const char *field, size_t width)
{
    return QString::fromUtf8(field, int(qstrnlen(field, uint(width))));
}

// A form widget with its object name.
template <typename W>
W *Named(QWidget *parent, const char *name)
{
    W *w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace DeviceUi

#endif
