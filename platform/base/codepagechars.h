#ifndef CODEPAGECHARS_H
#define CODEPAGECHARS_H

#include <QByteArray>

#include <cstddef>

namespace platform {

// Reads a code page one character at a time, so that a text can be cut
// where its characters end: in a double-byte code page (the Chinese ones,
// Big5, Shift-JIS) a lead byte and its trail byte are one character even
// when the trail byte is ASCII.
class CodePageChars
{
public:
    explicit CodePageChars(const QByteArray &codePage);
    ~CodePageChars();
    CodePageChars(const CodePageChars &) = delete;
    CodePageChars &operator=(const CodePageChars &) = delete;

    // Bytes of the one character at bytes[0] (left bytes there, at least
    // one): 1, 2 or 4 (GB18030's four-byte form); 0 when none starts there
    // or the code page is one iconv does not know.
    int length(const unsigned char *bytes, size_t left);

    // The bytes, every one of them read in the code page, appended to
    // *utf8 as UTF-8; false (and *utf8 as it was) when any does not read.
    bool decode(const unsigned char *bytes, size_t length, QByteArray *utf8);

private:
    void *handle();

    QByteArray m_name;
    bool m_opened = false;
    void *m_cd = nullptr;
};

} // namespace platform

#endif
