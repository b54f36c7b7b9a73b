#ifndef EDITMODE_H
#define EDITMODE_H

#include <QMetaType>

// What the TV-wall section edits: the wall's layout, or what each decoder output shows.
enum EDITMODE {
    EDIT_TVWALL = 0, // layout editing
    EDIT_TOUR = 1    // channel-tour editing
};

Q_DECLARE_METATYPE(EDITMODE)

#endif
