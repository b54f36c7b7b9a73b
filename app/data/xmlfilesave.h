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

#endif
