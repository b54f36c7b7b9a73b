#ifndef RECORDTYPECOLORS_H
#define RECORDTYPECOLORS_H

#include <QtGlobal>

// Opaque RGB colours of the 24-hour time bar, indexed by the record-type byte of a record row.
extern const quint32 g_recordTypeColors[5];

#endif
