#ifndef COMMONLETTERS_H
#define COMMONLETTERS_H

#include <QtGlobal>

// How common a letter is in the names a code page writes: the Han letters
// most used in Chinese text and the Hangul syllables most used in Korean
// (commonlettertable.cpp, written by scripts/commonletters.py from the
// Unicode Han database's frequency data and the Korean message catalogs).
// Where a double-byte code page's letter is also a UTF-8 sign or Latin
// letter (楼 and ¥, 女 and Ů, 카 and ī, 掳 and °), a common one (3楼, WC 女,
// CCTV 카) is as likely a name as what UTF-8 reads, a rare one hardly.
namespace platform {

bool IsCommonLetter(uint c);

} // namespace platform

#endif
