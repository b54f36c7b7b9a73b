#ifndef COMMONLETTERS_H
#define COMMONLETTERS_H

#include <QtGlobal>

// How common a letter is in the names a code page writes: the Han letters
// most used in Chinese text (commonlettertable.cpp, written from the Unicode
// Han database's frequency data by scripts/commonletters.py). Where a
// double-byte code page's letter is also a UTF-8 sign (楼 and ¥, 掳 and °),
// a common one (3楼, K1路) is as likely a name as the sign, a rare one hardly.
namespace platform {

bool IsCommonLetter(uint c);

} // namespace platform

#endif
