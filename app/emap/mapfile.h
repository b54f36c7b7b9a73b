#ifndef MAPFILE_H
#define MAPFILE_H

#include <QString>

class TiXmlDocument;
class TiXmlElement;

// What a load found on disk.
enum class MapFileState {
    Loaded,    // the file parsed
    Missing,   // no file: the skeleton stands in until the first save creates it
    Unreadable // a file (or folder) is there but does not load: kept until a save moves it aside
};

// <user folder>/maps and <user folder>/maps/map.info of the logged-in user.
QString MapFolder();
QString MapFilePath();
QString MapFilePath(const QString &userFolder);

// The picture's file name as stored in an IMG's "image": only its last path
// component counts (either separator), so a stored "../x" or full path never
// reads a file outside the maps folder. Empty for "", "." and "..".
QString MapPictureFileName(const QString &image);
// MapFolder() + "/" + MapPictureFileName(image), or empty when that is empty.
QString MapPicturePath(const QString &image);

// Builds the new-file skeleton: EMAPDATA { GlobalID id="10000", IMGINFO, MAPINFO },
// with no XML declaration.
void BuildMapSkeleton(TiXmlDocument *doc);

// The first child of the root of each name, or null.
struct MapSections
{
    TiXmlElement *globalId = nullptr;
    TiXmlElement *images = nullptr;
    TiXmlElement *maps = nullptr;
};
MapSections FindMapSections(TiXmlDocument *doc);
// The same, after adding to the root whichever of GlobalID, IMGINFO and MAPINFO
// it lacks, in the file's order, so that a file written without them still
// takes new pictures and maps. A GlobalID without a readable id gets the
// highest picture id (at least 10000), so no id is handed out twice.
MapSections EnsureMapSections(TiXmlDocument *doc);

// Takes the element out of its parent, which deletes it, or deletes it when
// it has none; the children go with it. Null does nothing.
void DeleteMapElement(TiXmlElement *element);

// One map.info: load or create, and save the whole document back to the
// same path. A file that exists but does not load is never written over:
// the first save after such a load moves it aside first, as
// "map.info.bad-<time>", so the user can still recover it.
class CMapFile
{
public:
    explicit CMapFile(const QString &path);

    // Parses the file into the document, or builds the skeleton when it is
    // missing or does not load (nothing is written). The root's name plays no part.
    MapFileState Load(TiXmlDocument *doc);
    // Writes the whole document through a temporary file; creates the maps
    // folder when needed. False when the file could not be written, or when
    // an unreadable file could not be moved aside (the file is then untouched).
    [[nodiscard]] bool Save(const TiXmlDocument &doc);

    QString Path() const { return m_path; }
    MapFileState State() const { return m_state; }
    // Where the last save moved an unreadable file, once: the caller tells the
    // user, and the next call returns empty.
    QString TakeSetAsidePath();

private:
    QString m_path;
    MapFileState m_state = MapFileState::Missing;
    QString m_setAside;
};

#endif
