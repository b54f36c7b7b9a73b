#ifndef XMLFILESAVE_H
#define XMLFILESAVE_H

#include <string>

class TiXmlDocument;

// Writes the document with TinyXML's printer to a temporary file beside the
// target and renames it over the target, so that readers see either the old
// file or the whole new one, never a truncated one. An existing file keeps
// its permissions; a new one is readable by its owner only (the XML stores
// may hold device passwords). Returns false when any step fails; the target
// is then left as it was.
bool SaveXmlDocumentAtomic(const TiXmlDocument &doc, const std::string &path);

// Parses the file into the document (which is emptied first). Only a
// regular file is read: a folder or a device under that name reads as
// unreadable instead of being handed to the parser, which would take a
// folder's reported size for its length. Returns false when the file is
// missing, not a regular file, unreadable or not well-formed.
bool LoadXmlDocument(TiXmlDocument *doc, const std::string &path);

#endif
