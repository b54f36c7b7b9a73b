// Export macro of the PaneGrid library: only the classes and functions marked with it are visible outside.
#pragma once

#include <QtCore/qglobal.h>

#if defined(PANEGRID_LIBRARY)
#define PANEGRID_EXPORT Q_DECL_EXPORT
#else
#define PANEGRID_EXPORT Q_DECL_IMPORT
#endif
