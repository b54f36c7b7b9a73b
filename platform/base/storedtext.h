#ifndef STOREDTEXT_H
#define STOREDTEXT_H

#include "utf8char.h"

#include <QByteArray>

#include <cstddef>

// How the program reads the text of a file it stores (the XML stores, the
// settings files): one reading for the whole file, judged by its bytes, so
// that a few odd bytes never change how the rest of the file reads.
namespace platform {

struct StoredText
{
    // The text as UTF-8. A UTF-8 byte-order mark stays where the text is
    // read as UTF-8; text decoded whole from another encoding has none.
    QByteArray text;
    // The encoding reading changed the text from: the declared one, or the
    // system code page for a file (or, in a UTF-8 file, a value) that held
    // text in it. Empty when the file reads as UTF-8 (bytes that read as
    // nothing, such as a character cut short, at most replaced by U+FFFD).
    QByteArray from;
    // The read did not keep every byte as a character: bytes that read as
    // nothing became U+FFFD, a run or the whole file was read in a code
    // page, or a declaration was ignored. Such a store keeps its original
    // by copy before its first changed write, whatever rule read it.
    bool keepOriginal = false;
};

// The bytes of a stored file as text. `declared` is the encoding the file
// names for itself (an XML declaration), empty when it names none.
// - After a UTF-8 byte-order mark, text the bytes take for UTF-8 (below)
//   is UTF-8, whatever the declaration says.
// - A declared encoding iconv knows holds; UTF-8 is judged by the bytes as
//   an undeclared file is, and a 16- or 32-bit encoding named by 8-bit text
//   (no byte-order mark of its own, no NUL byte) is ignored.
// - Otherwise a UTF-16 or UTF-32 byte-order mark names the encoding.
//   Else the file is cut into values (the bytes between two that end one:
//   a quote, '<', '>', '=', a line end), and each value that holds bytes
//   above 0x7F is read in one encoding, judged on the whole of it, in time
//   linear in the file: it was written at one time by one program.
// - A value is UTF-8 where it is well-formed (but for a character cut
//   where it ends, after a whole one) and in the code page where every
//   character of it reads (a lead byte keeps its trail byte even when that
//   is ASCII). Where only one reads it whole, that one. Where both do, the
//   reading that is a name wins (namescript.h: one script, with common
//   marks and digits; 前台一 in GBK read as UTF-8 is ǰ̨һ), judged word by
//   word; where both readings are names, or neither, the value leans to
//   the one that reads the better, UTF-8 the more the more characters
//   each word holds in a double-byte code page, a one-byte code page's
//   spelling of UTF-8 letters it writes itself (Ãœ for Ü) the less,
//   against a whole name of signs alone, or of one letter beside other
//   names beyond ASCII (alone in a file, one letter is as much a name as
//   any); a U+FFFD written as UTF-8 is a letter a program lost there. And
//   the file's other names decide: in a file whose names read one way only
//   (the other's at most one in fifty), every such value reads as they do;
//   in a file of both, a reading weighs against it what no name of its
//   side shows (kinds of letter sharing a word, a trail-byte sign after a
//   letter) and for it what many do, in a one-byte code page's file only
//   what sets the two sides apart. And in any file a double-byte code
//   page's reading must be as plausible a name as UTF-8's: one letter of
//   its own for a UTF-8 sign or Latin letter in a word with ASCII ones or
//   standing as a word (GBK 掳 for °, 拢 for £, 脽 for ß, 女 for Ů) is,
//   only where the letter is common in names (commonletters.h), stands
//   after a number or as a word, and UTF-8 reads a sign there (3楼 and 3¥,
//   K1路, Lobby 楼) or a Latin letter standing as a word (WC 女 and WC Ů,
//   Cam 警 and Cam ĵ, CCTV 카 and CCTV ī), or any other letter of two bytes
//   standing as a word (Cam 7 前 and Cam 7 ǰ), or UTF-8 reads a sign no name
//   holds standing as a word (IPC 卢 and IPC ¬): a tie. Elsewhere (Tor n掳2,
//   Piso 1潞, Halle 脽, 漏 Lobby, Bank 拢) the code page's letter is rare.
//   Which of the two letters the file's names that read one way only use
//   decides first: a sign's in its place (after a number, as a word), a
//   Latin letter's anywhere (4楼会议室 beside 3楼: 楼, which they use after
//   a number, and not ¥). Else a tie reads as a file of one side reads; in
//   a file of both, as the value's other words lean; else as the side the
//   file's names lean to (one side's three times the other's) where that
//   side's names show the tie's kind of character: UTF-8's a sign anywhere
//   (21°C, 5 €: Etage 2½, Ausgang », Yard ¥ in a mostly UTF-8 list read as
//   written), or another letter standing where the tie's does; the code
//   page's a letter standing there. Else in the code page (a common letter
//   outweighs a sign or letter no name of the file shows, Gate 楼 and
//   Cam 7 前 among nine UTF-8 names of letters only to one of the code
//   page, and the old program wrote the code page). A value whose echo no
//   name holds counts as UTF-8's name there where the file does not lean
//   to the code page. A rare letter reads as UTF-8 unless the file's names
//   lean to the code page. A tie's and a sign's echo decide nothing of the
//   file's side. (A one-byte code page spells such a sign as two of its
//   letters, nВ°2, which no name is: that value reads as UTF-8 in any file.)
// - A value neither reads whole (bytes lost either way) is read run by
//   run: a run of bytes above 0x7F is UTF-8 when its multi-byte characters
//   outnumber its ill-formed bytes, or is well-formed but for a character
//   cut where the value ends; else it is read in the code page, but for
//   bytes above 0x7F right after an ASCII trail byte, judged again (with
//   the few characters before them) as a run of their own.
// - What is not settled so is weighed by bytes: when the bytes of the
//   other UTF-8 runs outnumber the ill-formed bytes (those inside UTF-8
//   runs and every byte above 0x7F of the other runs), or match them in a
//   file that holds names only UTF-8 reads, the file is UTF-8: its odd
//   bytes become U+FFFD and only its other runs are read in the system
//   code page. Else every run but those read as UTF-8 by their names is
//   read in the system code page. A file all of whose values read as
//   UTF-8 is the bytes as they are; so is a file of well-formed UTF-8
//   throughout no fewer of whose values read as UTF-8 than in the code
//   page, as the program's own saves are.
//
// A file the program wrote carries its mark (storemark.h): every value of
// it that is well-formed UTF-8 is the program's own text and reads as
// UTF-8, with no guess; only a value that is not (another program wrote
// into the file) is judged as above. An unmarked (old or foreign) file is
// judged throughout; there a value whose two readings read equally well
// (nothing in it or in the file tells them apart, as one letter of a
// double-byte code page that is one UTF-8 letter too) reads in the system
// code page, which the old program wrote.
StoredText ReadStoredText(const QByteArray &bytes, const QByteArray &declared = QByteArray());


} // namespace platform

#endif
