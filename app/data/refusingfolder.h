#ifndef REFUSINGFOLDER_H
#define REFUSINGFOLDER_H

#include <cstddef>
#include <string>

// Whether the folder a save of the path writes in (where its link leads)
// may take a file of that many bytes now, judged cheaply by why the last
// save there was refused (an errno, LastSaveError): a file system mounted
// read-only is still so, a full disk has no room for it yet (the free-space
// query tests may replace), a folder that may not be written still may not.
// Any other refusal is not judged beforehand: true, and the save tries.
bool FolderMayTakeFile(const std::string &path, int refusedError, size_t bytes);

#endif
