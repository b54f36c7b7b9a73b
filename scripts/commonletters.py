#!/usr/bin/env python3
"""Writes platform/base/commonlettertable.cpp: the Han letters most used in
Chinese text, by the frequency data of the Unicode Han database (Debian's
unicode-data package, /usr/share/unicode): a letter counts as common where
the modern Chinese frequency dictionary (kHanyuPinlu) counts it 100 times or
more, or the usenet frequency (kFrequency) ranks it 1 to 3. And the Hangul
syllables most used in Korean text, counted over the Korean translations of
the system's programs (the gettext catalogs under /usr/share/locale/ko): the
200 syllables they hold most often count as common.

    python3 scripts/commonletters.py [unicode-data folder] [Korean catalog folder]
"""
import bz2
import gettext
import glob
import os
import re
import sys

MIN_PINLU = 100
MAX_FREQUENCY_RANK = 3

folder = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/unicode'
korean = sys.argv[2] if len(sys.argv) > 2 else '/usr/share/locale/ko/LC_MESSAGES'
MOST_HANGUL = 200
fields = {}
for name in ('Unihan_Readings.txt.bz2', 'Unihan_DictionaryLikeData.txt.bz2'):
    with bz2.open(os.path.join(folder, name), 'rt', encoding='utf-8') as lines:
        for line in lines:
            if not line.startswith('U+'):
                continue
            code, key, value = line.rstrip('\n').split('\t', 2)
            if key in ('kHanyuPinlu', 'kFrequency'):
                fields.setdefault(int(code[2:], 16), {})[key] = value

common = []
for code, values in sorted(fields.items()):
    pinlu = sum(int(n) for n in re.findall(r'\((\d+)\)', values.get('kHanyuPinlu', '')))
    rank = int(values.get('kFrequency', '9'))
    if (pinlu >= MIN_PINLU or rank <= MAX_FREQUENCY_RANK) and code <= 0xFFFF:
        common.append(code)

syllables = {}
for name in sorted(glob.glob(os.path.join(korean, '*.mo'))):
    try:
        with open(name, 'rb') as catalog:
            texts = gettext.GNUTranslations(catalog)._catalog.values()
    except (OSError, UnicodeDecodeError, ValueError):
        continue
    for text in texts:
        for c in text:
            if 0xAC00 <= ord(c) <= 0xD7A3:
                syllables[ord(c)] = syllables.get(ord(c), 0) + 1
hangul = sorted(sorted(syllables, key=lambda c: (-syllables[c], c))[:MOST_HANGUL])

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'platform', 'base', 'commonlettertable.cpp')
with open(out, 'w', encoding='utf-8') as f:
    f.write('// Written by scripts/commonletters.py from the Unicode Han database\'s\n'
            '// frequency data (kHanyuPinlu >= %d or kFrequency <= %d): %d letters;\n'
            '// and the %d Hangul syllables the Korean message catalogs hold most\n'
            '// often.\n'
            % (MIN_PINLU, MAX_FREQUENCY_RANK, len(common), len(hangul)))
    f.write('#include "commonletters.h"\n\n#include <algorithm>\n#include <iterator>\n\n'
            'namespace platform {\nnamespace {\n\nconst unsigned short kCommonHan[] = {\n')
    for i in range(0, len(common), 12):
        f.write('    ' + ', '.join('0x%04X' % c for c in common[i:i + 12]) + ',\n')
    f.write('};\n\nconst unsigned short kCommonHangul[] = {\n')
    for i in range(0, len(hangul), 12):
        f.write('    ' + ', '.join('0x%04X' % c for c in hangul[i:i + 12]) + ',\n')
    f.write('};\n\n} // namespace\n\nbool IsCommonLetter(uint c)\n{\n'
            '    if (c > 0xFFFF)\n        return false;\n'
            '    if (c >= 0xAC00 && c <= 0xD7A3)\n'
            '        return std::binary_search(std::begin(kCommonHangul), std::end(kCommonHangul), (unsigned short)c);\n'
            '    return std::binary_search(std::begin(kCommonHan), std::end(kCommonHan), (unsigned short)c);\n'
            '}\n\n} // namespace platform\n')
