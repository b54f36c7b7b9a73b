#ifndef MAPPICTURES_H
#define MAPPICTURES_H

// Registers the e-map's pictures (":/images/...": hot spots, navigation
// panel, thumbnail toggle) once; every user of them calls it first.
void RegisterMapPictures();

#endif
