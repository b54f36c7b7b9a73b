#!/usr/bin/env python3
"""Writes the default skin's small pictures as XPM text files.

XPM is plain text that Qt reads without a plug-in, so the skin stays
readable in the source tree. Run from anywhere:
    python3 dist/Resources/tools/make_pictures.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
BUTTONS = os.path.join(HERE, '..', 'Resources', 'buttons')
ICONS = os.path.join(HERE, '..', 'Resources', 'icons')

# Dark grey / blue theme.
BG = {'normal': '#3A3F47', 'hover': '#4A5F80', 'click': '#2D6CDF', 'disable': '#2E3238'}
CHECKED = {'normal': '#2D6CDF', 'hover': '#3F7FEF', 'click': '#1F56B8', 'disable': '#34405A'}
GLYPH = {'normal': '#C8CDD4', 'hover': '#FFFFFF', 'click': '#FFFFFF', 'disable': '#6A7078'}
EDGE = '#556070'


class Canvas:
    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def xpm(self, name):
        colours = sorted({c for row in self.px for c in row if c}, key=str)
        keys = '.#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'
        code = {None: ' '}
        for i, c in enumerate(colours):
            code[c] = keys[i]
        ident = name.replace('-', '_')
        lines = ['/* XPM */', 'static char *%s[] = {' % ident,
                 '"%d %d %d 1",' % (self.w, self.h, len(colours) + 1), '"  c None",']
        lines += ['"%s c %s",' % (code[c], c) for c in colours]
        rows = ['"%s"' % ''.join(code[c] for c in row) for row in self.px]
        lines.append(',\n'.join(rows))
        lines.append('};')
        return '\n'.join(lines) + '\n'


def save(folder, name, canvas):
    with open(os.path.join(folder, name + '.xpm'), 'w') as f:
        f.write(canvas.xpm(name))


def plate(w, h, fill, edge=EDGE):
    c = Canvas(w, h, fill)
    c.frame(0, 0, w - 1, h - 1, edge)
    for corner in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        c.set(corner[0], corner[1], None)
    return c


# --- Buttons ---------------------------------------------------------------

def text_buttons():
    for state, fill in BG.items():
        save(BUTTONS, 'btn_' + state, plate(88, 28, fill))
    for state, fill in CHECKED.items():
        save(BUTTONS, 'btn_checked_' + state, plate(88, 28, fill))
    # Small toggles with a short text: the weekday buttons and the timetable's day buttons.
    for state, fill in BG.items():
        save(BUTTONS, 'minibtn_' + state, plate(44, 22, fill))
    for state, fill in CHECKED.items():
        save(BUTTONS, 'minibtn_checked_' + state, plate(44, 22, fill))


def glyph(kind, c, col):
    w, h = c.w, c.h
    m = w // 2
    if kind == 'close':
        c.line(7, 7, w - 8, h - 8, col); c.line(8, 7, w - 7, h - 8, col)
        c.line(w - 8, 7, 7, h - 8, col); c.line(w - 7, 7, 8, h - 8, col)
    elif kind == 'min':
        c.rect(7, h - 9, w - 8, h - 8, col)
    elif kind == 'max':
        c.frame(7, 7, w - 8, h - 8, col); c.rect(7, 7, w - 8, 8, col)
    elif kind == 'restore':
        c.frame(9, 6, w - 7, h - 10, col); c.frame(6, 9, w - 10, h - 7, col)
    elif kind == 'menu':
        for y in (8, 12, 16):
            c.rect(6, y, w - 7, y + 1, col)
    elif kind == 'add':
        c.rect(m - 1, 6, m, h - 7, col); c.rect(6, m - 1, w - 7, m, col)
    elif kind == 'del':
        c.rect(6, m - 1, w - 7, m, col)
    elif kind == 'power':
        for y in range(h):
            for x in range(w):
                d = (x - m + 0.5) ** 2 + (y - m + 0.5) ** 2
                if 36 <= d <= 56 and not (y < m - 2 and abs(x - m + 0.5) < 3):
                    c.set(x, y, col)
        c.rect(m - 1, 4, m, m, col)
    elif kind == 'tick':
        c.line(6, m, m - 2, h - 7, col); c.line(m - 2, h - 7, w - 6, 6, col)
        c.line(6, m + 1, m - 2, h - 6, col); c.line(m - 2, h - 6, w - 6, 7, col)


def glyph_buttons():
    kinds = ['close', 'min', 'max', 'restore', 'menu', 'add', 'del', 'power']
    for kind in kinds:
        for state in BG:
            bg = None if state == 'normal' else (BG[state] if state != 'disable' else None)
            if kind == 'close' and state in ('hover', 'click'):
                bg = '#C0392B' if state == 'hover' else '#962D22'
            c = Canvas(24, 24, bg)
            glyph(kind, c, GLYPH[state])
            save(BUTTONS, '%s_%s' % (kind, state), c)
        for state in CHECKED:
            c = Canvas(24, 24, CHECKED[state])
            glyph(kind, c, '#FFFFFF' if state != 'disable' else GLYPH['disable'])
            save(BUTTONS, '%s_checked_%s' % (kind, state), c)


def check_boxes():
    for state in BG:
        c = Canvas(16, 16)
        c.rect(1, 1, 14, 14, '#23262B')
        c.frame(1, 1, 14, 14, GLYPH[state] if state != 'normal' else EDGE)
        save(BUTTONS, 'chk_' + state, c)
        c = Canvas(16, 16)
        c.rect(1, 1, 14, 14, CHECKED[state])
        c.line(4, 8, 7, 11, '#FFFFFF'); c.line(7, 11, 12, 4, '#FFFFFF')
        c.line(4, 9, 7, 12, '#FFFFFF'); c.line(7, 12, 12, 5, '#FFFFFF')
        save(BUTTONS, 'chk_checked_' + state, c)


def title_bars():
    for state, fill in {'normal': '#30353C', 'hover': '#3B4550', 'checked': '#2D5FA8', 'disable': '#2A2D31'}.items():
        c = Canvas(4, 28, fill)
        c.rect(0, 27, 3, 27, '#1E2126')
        save(BUTTONS, 'itemtitle_' + state, c)


# --- Icons -----------------------------------------------------------------

def folder(col):
    c = Canvas(16, 16)
    c.rect(1, 3, 6, 4, col)
    c.rect(1, 5, 14, 13, col)
    c.frame(1, 5, 14, 13, '#8A6D1E')
    return c


def recorder(col):
    c = Canvas(16, 16)
    c.rect(1, 4, 14, 11, '#4B535E')
    c.frame(1, 4, 14, 11, '#2A2F36')
    c.rect(3, 7, 8, 8, '#9AA3AE')
    c.disc(12, 7.5, 1.2, col)
    return c


def camera(col, dot=None):
    c = Canvas(16, 16)
    c.rect(1, 5, 10, 11, col)
    c.frame(1, 5, 10, 11, '#1E2126')
    for i in range(4):
        c.line(11, 8 - i // 2, 14, 5 + i, col)
    c.rect(11, 7, 14, 9, col)
    if dot:
        c.disc(5, 8, 2, dot)
    return c


def dome(col, dot=None):
    c = Canvas(16, 16)
    c.rect(2, 3, 13, 5, '#6C7682')
    c.disc(7.5, 8, 5, col)
    c.rect(2, 2, 13, 4, '#6C7682')
    c.disc(7.5, 8.5, 1.6, '#1E2126')
    if dot:
        c.disc(12, 12, 2.2, dot)
    return c


def bell(col):
    c = Canvas(16, 16)
    c.disc(7.5, 7, 4.5, col)
    c.rect(3, 7, 12, 11, col)
    c.rect(2, 11, 13, 12, col)
    c.disc(7.5, 13.5, 1.5, col)
    return c


def glyph16(kind, col):
    c = Canvas(16, 16)
    if kind == 'warning':
        for y in range(2, 14):
            half = (y - 2) * 6 // 12
            c.rect(7 - half, y, 8 + half, y, '#E0A800')
        c.rect(7, 5, 8, 9, '#1E2126'); c.rect(7, 11, 8, 12, '#1E2126')
    elif kind == 'map':
        c.rect(1, 3, 14, 12, '#3C7D4A'); c.line(1, 12, 14, 3, '#9FD3A8'); c.disc(10, 6, 2, '#D9534F')
    elif kind == 'search':
        c.disc(6, 6, 4, col); c.disc(6, 6, 2.5, None); c.line(9, 9, 14, 14, col); c.line(10, 9, 14, 13, col)
    elif kind == 'snapshot':
        c.rect(1, 4, 14, 13, col); c.disc(7.5, 8.5, 3, '#1E2126'); c.rect(5, 2, 10, 4, col)
    elif kind == 'stop':
        c.rect(3, 3, 12, 12, col)
    elif kind == 'save':
        c.rect(2, 2, 13, 13, col); c.rect(4, 2, 11, 6, '#1E2126'); c.rect(4, 9, 11, 13, '#DDE2E8')
    elif kind == 'config':
        c.disc(7.5, 7.5, 6, col); c.disc(7.5, 7.5, 2.5, None)
    elif kind == 'zoomin' or kind == 'zoomout':
        c.disc(6, 6, 5, col); c.disc(6, 6, 3.5, None); c.line(9, 9, 14, 14, col)
        c.rect(4, 5, 8, 6, col)
        if kind == 'zoomin':
            c.rect(5, 3, 6, 8, col)
    elif kind == 'plus':
        c.rect(7, 3, 8, 12, col); c.rect(3, 7, 12, 8, col)
    elif kind == 'minus':
        c.rect(3, 7, 12, 8, col)
    elif kind == 'dot':
        c.disc(7.5, 7.5, 3, col)
    elif kind == 'div1':
        c.frame(2, 2, 13, 13, col)
    elif kind == 'div4':
        c.frame(2, 2, 13, 13, col); c.rect(7, 2, 8, 13, col); c.rect(2, 7, 13, 8, col)
    elif kind == 'on':
        c.rect(2, 5, 13, 10, '#2D6CDF'); c.disc(11, 7.5, 2.5, '#FFFFFF')
    elif kind == 'off':
        c.rect(2, 5, 13, 10, '#4B535E'); c.disc(4, 7.5, 2.5, '#C8CDD4')
    elif kind == 'block':
        c.rect(4, 1, 11, 14, col)
    elif kind == 'line':
        c.rect(0, 7, 15, 8, col)
    elif kind == 'close':
        c.line(3, 3, 12, 12, col); c.line(12, 3, 3, 12, col); c.line(4, 3, 12, 11, col); c.line(11, 3, 3, 11, col)
    elif kind == 'titleback':
        c = Canvas(4, 16, '#2A2F36')
    return c


def icons():
    save(ICONS, 'area', folder('#D4A72C'))
    save(ICONS, 'dvr_on', recorder('#3CCB5A'))
    save(ICONS, 'dvr_off', recorder('#6A7078'))
    save(ICONS, 'cam_on', camera('#4A90E2'))
    save(ICONS, 'cam_off', camera('#6A7078'))
    save(ICONS, 'cam_record', camera('#4A90E2', '#E0413A'))
    save(ICONS, 'cam_open', camera('#3CCB5A'))
    save(ICONS, 'ipc_norm', dome('#4A90E2'))
    save(ICONS, 'ipc_off', dome('#6A7078'))
    save(ICONS, 'ipc_open', dome('#3CCB5A'))
    save(ICONS, 'ipc_record', dome('#4A90E2', '#E0413A'))
    save(ICONS, 'alarm_open', bell('#E0413A'))
    save(ICONS, 'alarm_norm', bell('#8A9099'))
    save(ICONS, 'alarm_out', bell('#E08A2C'))
    for kind in ('warning', 'map', 'search', 'snapshot', 'stop', 'save', 'config', 'zoomin', 'zoomout',
                 'plus', 'minus', 'dot', 'div1', 'div4', 'on', 'off', 'block', 'line', 'close', 'titleback'):
        save(ICONS, 'g_' + kind, glyph16(kind, '#C8CDD4'))
    save(ICONS, 'g_close_white', glyph16('close', '#FFFFFF'))
    save(ICONS, 'g_close_gray', glyph16('close', '#8A9099'))
    save(ICONS, 'g_save_pressed', glyph16('save', '#2D6CDF'))
    # The hover and selection bar of a list entry (tour and alarm source lists); its size is the entry's.
    save(ICONS, 'subitem_bar', plate(200, 26, '#2D5FA8', '#2D5FA8'))


# --- Recording-plan timetable ----------------------------------------------

DIGITS = {  # 3 x 5 pixel digits, rows top to bottom
    '0': ('###', '#.#', '#.#', '#.#', '###'), '1': ('.#.', '##.', '.#.', '.#.', '###'),
    '2': ('###', '..#', '###', '#..', '###'), '3': ('###', '..#', '.##', '..#', '###'),
    '4': ('#.#', '#.#', '###', '..#', '..#'), '5': ('###', '#..', '###', '..#', '###'),
    '6': ('###', '#..', '###', '#.#', '###'), '7': ('###', '..#', '.#.', '.#.', '.#.'),
    '8': ('###', '#.#', '###', '#.#', '###'), '9': ('###', '#.#', '###', '..#', '###'),
}


def digits(c, text, cx, y, col):
    x = cx - (len(text) * 4 - 1) // 2
    for ch in text:
        for dy, row in enumerate(DIGITS[ch]):
            for dx, bit in enumerate(row):
                if bit == '#':
                    c.set(x + dx, y + dy, col)
        x += 4


def store_plan_back():
    """650 x 265: seven day rows from y 27, 30 high, under a 24-hour scale
    over x 36-575 (539 pixels); the timetable paints its bars over it."""
    left, width, top, row_h = 36, 539, 27, 30
    c = Canvas(650, 265, '#23262B')
    c.rect(left, top, left + width - 1, top + 7 * row_h - 1, '#2E3238')
    for d in range(8):
        y = top + d * row_h
        c.rect(0, y, left + width - 1, y, EDGE)
    for h in range(25):
        x = left + h * width // 24
        if x >= left + width:
            x = left + width - 1
        tick = 6 if h % 2 == 0 else 3
        c.rect(x, top - tick, x, top - 1, '#8A9099')
        for y in range(top, top + 7 * row_h, 2):
            c.set(x, y, '#3E444D' if h % 6 else '#556070')
        if h % 2 == 0:
            digits(c, str(h), x, top - 15, '#C8CDD4')
    c.frame(left, top, left + width - 1, top + 7 * row_h, EDGE)
    return c


if __name__ == '__main__':
    os.makedirs(BUTTONS, exist_ok=True)
    os.makedirs(ICONS, exist_ok=True)
    text_buttons()
    glyph_buttons()
    check_boxes()
    title_bars()
    icons()
    save(ICONS, 'g_storeplanback', store_plan_back())
