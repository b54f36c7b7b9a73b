#ifndef XMLDRIVESINFO_H
#define XMLDRIVESINFO_H

#include <QString>
#include <QStringList>

class TiXmlDocument;

// A list of folder paths (drives) kept in a small XML file:
//   <DrivesInfo><Drive FilePath="..." /></DrivesInfo>
// Paths are kept in insertion order, each once (exact, case-sensitive).
// No lock: the owner uses it from one thread.
//
// Results: 0, -101 null or empty path, -102 the file cannot be read, parsed
// or written, -201 no DrivesInfo root, -202 a Drive without FilePath.
class CXmlDrivesInfo
{
public:
    CXmlDrivesInfo();
    ~CXmlDrivesInfo();
    CXmlDrivesInfo(const CXmlDrivesInfo &) = delete;
    CXmlDrivesInfo &operator=(const CXmlDrivesInfo &) = delete;

    // A file that cannot be read leaves the list as it was; otherwise the
    // list is emptied and filled from the file.
    int Load(const char *path);
    // Replaces the file whole; a failed write leaves the old file.
    [[nodiscard]] int Save(const char *path) const;
    // Appends each Drive's path; the first Drive without FilePath stops
    // with -202, keeping the paths before it.
    int ParseDocument(const TiXmlDocument &doc);
    int BuildDocument(TiXmlDocument *doc) const;

    // False when an equal path is already listed.
    bool AddPath(const QString &path);
    void RemovePath(const QString &path);
    bool ContainsPath(const QString &path) const;
    // 0, or -1 when the list is empty / at the end (again -1 after that).
    int GetFirstPath(QString &path);
    int GetNextPath(QString &path);
    int Count() const { return m_paths.size(); }

private:
    QStringList m_paths;
    // The index of the path the walk stands on; a removal before or at it
    // moves it, so the walk goes on with the path after the removed one.
    int m_cursor = -1;
};

#endif
