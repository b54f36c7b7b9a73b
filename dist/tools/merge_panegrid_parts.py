#!/usr/bin/env python3
"""Merges the pane grid library's skin entries (panegrid/skin/*.part) into the
default skin files, replacing the block a previous merge wrote."""
import os

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
RES = os.path.join(ROOT, 'dist', 'Resources')
PARTS = {
    'OEMStyle.conf.part': os.path.join(RES, 'OEMStyle.conf'),
    'PicSetting.Conf.part': os.path.join(RES, 'buttons', 'PicSetting.Conf'),
    'IconSetting.Conf.part': os.path.join(RES, 'icons', 'IconSetting.Conf'),
}
BEGIN = '; ---- pane grid library entries (merged from panegrid/skin) ----\n'
END = '; ---- end of pane grid library entries ----\n'

for part, target in PARTS.items():
    src = os.path.join(ROOT, 'panegrid', 'skin', part)
    if not os.path.exists(src):
        continue
    text = open(target).read()
    if BEGIN in text:
        text = text[:text.index(BEGIN)] + text[text.index(END) + len(END):]
    text = text.rstrip('\n') + '\n\n' + BEGIN + open(src).read().rstrip('\n') + '\n' + END
    open(target, 'w').write(text)
