#!/usr/bin/env python3
"""Drives the client on an X display the way a user does: real X input through xdotool,
and what the user sees read back from the screen (window titles and pixels).

Used by the end-to-end test that runs the built program under Xvfb
(tests/e2e/first_run_x11_test.py) and by `scripts/demo --headless`:

    xdrive.py demo --display :N --out DIR --pid PID

logs in, closes the login notice, clicks 报价, K线, 走势 and Tick图 and waits on each page
for that page's own data (the quote table's prices, the K-line chart's candles, the
intraday chart's lines, the tick chart's caption and lines), saves the screenshot that
showed it into DIR, and ends non-zero with a message naming each page whose picture shows
no data. Only the Python standard library, libX11 (through ctypes), xdotool and
ImageMagick are used.
"""
import argparse
import ctypes
import ctypes.util
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import time

# The main window's title is "<site>---<program title>--<page caption>".
TITLE_PAGE = re.compile(r'--([^-]+)$')
LOGIN_TITLE = '^登录服务器$'
SERVICE_LOGIN_TITLE = '^Qerno行情登录$'
NOTICE_TITLE = '^登录通知$'
WIZARD_TITLE = '^键盘精灵$'
MAIN_TITLE = 'Qerno行情'
TRADE_TITLE = '^Qerno交易$'  # the trading window and its questions

# The notice window's button: 80 x 26 at the bottom right, 6 pixels in (forms/frm_notify.ui).
NOTICE_BUTTON_FROM_RIGHT = 6 + 40
NOTICE_BUTTON_FROM_BOTTOM = 6 + 13

# The column of the label boards beside the charts of the default K线 and 当日走势
# pages (resources/pages); their captions share the colour of falling candles.
BOARD_COLUMN = 262

# The candles' default colours (SiteInfo.ini [OutLook] KYan, KYin).
YAN = (240, 0, 0)
YIN = (0, 255, 255)


class Failure(Exception):
    """A step did not come about: the message says which and what was seen."""


# How long a wait for the machine may take, by the rule of the C++ tests
# (tests/support/deadline_scale.h): a bound of an idle machine, counted in the time the
# machine could give the test. While more threads are ready to run than there are cores,
# a second of wall time counts as the share of a core a thread gets; the load is read
# again while the wait runs. QERNO_TEST_DEADLINE_SCALE set by hand (1 to 100) replaces the
# measured load.
MAX_DEADLINE_SCALE = 100
LOOK_EVERY = 0.1  # seconds between two readings of the load, at least
LOAD_WINDOW = 2.0  # seconds over which the threads ready to run are averaged
# The numbers the C++ side reads (std::from_chars), and no more.
_DECIMAL = re.compile(r'-?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?')
_WHOLE = re.compile(r'-?[0-9]+')
_MOST_INT = 2 ** 31 - 1


def _decimal(text):
    """A finite number of the text, or None."""
    if not _DECIMAL.fullmatch(text):
        return None
    value = float(text)
    return value if value not in (float('inf'), float('-inf')) else None


def parse_deadline_scale(text):
    """The scale a text gives, 1 to MAX_DEADLINE_SCALE; None for anything else."""
    scale = _decimal(text or '')
    return scale if scale is not None and 1 <= scale <= MAX_DEADLINE_SCALE else None


def parse_load_average(text):
    """(the last minute's load average, the threads ready to run) of /proc/loadavg's
    text ("0.52 0.58 0.59 3/741 12345"), or None when it is not one."""
    fields = [f for f in (text or '').rstrip('\n').split(' ') if f]
    if len(fields) < 4:
        return None
    averages = [_decimal(f) for f in fields[:3]]
    ready, slash, total = fields[3].partition('/')
    if any(a is None or a < 0 for a in averages) or not slash or not _WHOLE.fullmatch(ready) or \
            not _WHOLE.fullmatch(total):
        return None
    ready, total = int(ready), int(total)
    if ready < 0 or total < ready or total > _MOST_INT:
        return None
    return averages[0], ready


def load_scale(threads, cores):
    """How many times longer than on an idle machine a thread takes for its work when
    `threads` want `cores` cores, from 1 to MAX_DEADLINE_SCALE."""
    if cores < 1 or not threads > cores:
        return 1.0
    return min(threads / cores, MAX_DEADLINE_SCALE)


def _read_load_average():
    try:
        with open('/proc/loadavg') as f:
            return f.read()
    except OSError:
        return None


class MachinePace:
    """The machine's pace as the waits read it: the threads ready to run, read every
    LOOK_EVERY at most and averaged over LOAD_WINDOW, or the last minute's load average
    when that is more, against the cores; a hand-set scale replaces both."""

    def __init__(self, hand_set=None, read_load=_read_load_average, cores=None, now=time.monotonic):
        self.hand_set = hand_set
        self.read_load = read_load
        self.cores = max(1, cores if cores is not None else len(os.sched_getaffinity(0)))
        self.now = now
        self.last_look = None
        self.ready = []
        self.minute = 0.0
        self._scale = 1.0

    def scale(self):
        if self.hand_set is not None:
            return self.hand_set
        now = self.now()
        if self.last_look is not None and now - self.last_look < LOOK_EVERY:
            return self._scale
        self.last_look = now
        load = parse_load_average(self.read_load())
        if load is not None:
            # The reader is one of the threads ready to run; its own wait is no load.
            self.minute = load[0]
            self.ready.append((now, max(0, load[1] - 1)))
        self.ready = [(at, n) for at, n in self.ready if now - at <= LOAD_WINDOW]
        ready = sum(n for _, n in self.ready) / len(self.ready) if self.ready else 0.0
        self._scale = load_scale(max(ready, self.minute), self.cores)
        return self._scale


_pace = None


def machine_pace():
    """The MachinePace of this process: QERNO_TEST_DEADLINE_SCALE, /proc/loadavg."""
    global _pace
    if _pace is None:
        _pace = MachinePace(parse_deadline_scale(os.environ.get('QERNO_TEST_DEADLINE_SCALE', '')))
    return _pace


class Budget:
    """The bound of one wait: `idle` seconds of an idle machine's time, spent as the wall
    time passes, each stretch of it divided by the scale of its moment."""

    def __init__(self, idle, pace=None):
        self.pace = pace or machine_pace()
        self.idle = idle
        self.start = self.last = self.pace.now()
        self.used = 0.0

    def spent(self):
        now = self.pace.now()
        self.used += (now - self.last) / self.pace.scale()
        self.last = now
        return self.used >= self.idle

    def next_look(self, most):
        """Seconds to sleep before the next look: what the rest of the budget lasts at the
        present scale, from a millisecond to `most`."""
        return min(max((self.idle - self.used) * self.pace.scale(), 0.001), most)

    def waited(self):
        return self.pace.now() - self.start


def wait_until(what, predicate, timeout):
    """Polls predicate until it returns a true value, which is returned; Failure once a
    Budget of timeout seconds is spent. The bound is generous: the program may be a
    sanitizer build on a loaded machine, and nothing here depends on how long a step
    takes."""
    budget = Budget(timeout)
    while True:
        last = predicate()
        if last:
            return last
        if budget.spent():
            raise Failure('%s: not within %d s of an idle machine (%d s waited)' % (what, timeout, budget.waited()))
        time.sleep(budget.next_look(0.2))


def wait_exit(process, timeout):
    """Waits for a Popen process to end, a Budget of timeout seconds; whether it ended."""
    budget = Budget(timeout)
    while process.poll() is None:
        if budget.spent():
            return False
        time.sleep(budget.next_look(0.1))
    return True


def run(args, timeout=60, input=None, check=False, **options):
    """subprocess.run bounded by a Budget of timeout seconds rather than by wall time:
    subprocess.TimeoutExpired once it is spent (the process killed)."""
    if options.pop('capture_output', False):
        options['stdout'] = options['stderr'] = subprocess.PIPE
    budget = Budget(timeout)
    with tempfile.TemporaryFile() as fed:
        # The input from a file: a call of communicate() that runs out of its time drops
        # what it had not written yet, and a later call may not send it.
        if input is not None:
            fed.write(input.encode() if isinstance(input, str) else input)
            fed.seek(0)
            options['stdin'] = fed
        with subprocess.Popen(args, **options) as process:
            while True:
                try:
                    out, err = process.communicate(timeout=budget.next_look(1.0))
                    break
                except subprocess.TimeoutExpired:
                    if budget.spent():
                        process.kill()
                        process.communicate()
                        raise subprocess.TimeoutExpired(args, budget.waited())
    result = subprocess.CompletedProcess(args, process.returncode, out, err)
    if check:
        result.check_returncode()
    return result


class Image:
    """An RGB screenshot."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return (self.pixels[i], self.pixels[i + 1], self.pixels[i + 2])

    def red_row(self, y):
        """Which pixels of row y are a pure red (frames, grids and red text)."""
        data = self.pixels[y * self.width * 3:(y + 1) * self.width * 3]
        return [r >= 100 and g == 0 and b == 0 for r, g, b in zip(data[0::3], data[1::3], data[2::3])]

    def row(self, y, x0=0, x1=None):
        x1 = self.width if x1 is None else x1
        data = self.pixels[(y * self.width + x0) * 3:(y * self.width + x1) * 3]
        return [tuple(data[k:k + 3]) for k in range(0, len(data), 3)]

    def save(self, path):
        """Written as PNG (or as the file name's ending says)."""
        header = b'P6\n%d %d\n255\n' % (self.width, self.height)
        run(['convert', 'ppm:-', path], input=header + bytes(self.pixels), check=True)


def read_picture(path):
    """A picture file (PNG) as an Image."""
    out = run(['convert', path, '-depth', '8', 'ppm:-'], capture_output=True)
    if out.returncode != 0:
        raise Failure('%s: %s' % (path, out.stderr.decode(errors='replace').strip()))
    return read_ppm(out.stdout)


def read_ppm(data):
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b'#':
            while data[i:i + 1] not in (b'\n', b''):
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    if fields[0] != b'P6' or int(fields[3]) != 255:
        raise Failure('unexpected picture format %r' % fields)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[i + 1:i + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise Failure('short picture: %d of %d bytes' % (len(pixels), width * height * 3))
    return Image(width, height, pixels)


class _XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int),
                ('red_mask', ctypes.c_ulong), ('green_mask', ctypes.c_ulong), ('blue_mask', ctypes.c_ulong),
                ('obdata', ctypes.c_void_p), ('create_image', ctypes.c_void_p), ('destroy_image', ctypes.c_void_p),
                ('get_pixel', ctypes.c_void_p), ('put_pixel', ctypes.c_void_p), ('sub_image', ctypes.c_void_p),
                ('add_pixel', ctypes.c_void_p)]


class _RootPixels:
    """The root window's pixels read in this process through libX11 (XGetImage): a test
    takes a screenshot for nearly every check, and starting ImageMagick for each one was
    most of an X test's time on a loaded machine. read() gives None where the screen is
    not the 24-bit true colour of Xvfb; the caller then asks ImageMagick."""

    _ZPIXMAP = 2
    _ALL_PLANES = 0xFFFFFFFF
    _destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)

    def __init__(self, name):
        path = ctypes.util.find_library('X11')
        self.x = ctypes.CDLL(path) if path else None
        self.display = None
        if not self.x:
            return
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        self.x.XRootWindow.restype = ctypes.c_ulong
        self.x.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.display = self.x.XOpenDisplay(name.encode())

    def read(self):
        if not self.display:
            return None
        screen = self.x.XDefaultScreen(self.display)
        width, height = self.x.XDisplayWidth(self.display, screen), self.x.XDisplayHeight(self.display, screen)
        found = self.x.XGetImage(self.display, self.x.XRootWindow(self.display, screen), 0, 0, width, height,
                                 self._ALL_PLANES, self._ZPIXMAP)
        if not found:
            return None
        try:
            i = found.contents
            if (i.bits_per_pixel != 32 or i.byte_order != 0 or i.bytes_per_line != width * 4 or
                    (i.red_mask, i.green_mask, i.blue_mask) != (0xFF0000, 0xFF00, 0xFF)):
                return None
            raw = ctypes.string_at(i.data, width * height * 4)
        finally:
            self._destroy(found.contents.destroy_image)(ctypes.addressof(found.contents))
        pixels = bytearray(width * height * 3)
        pixels[0::3], pixels[1::3], pixels[2::3] = raw[2::4], raw[1::4], raw[0::4]
        return Image(width, height, bytes(pixels))


class Display:
    """An X display and the X tools run against it."""

    def __init__(self, name):
        self.name = name
        self.env = dict(os.environ, DISPLAY=name)
        self.root = None

    def xdotool(self, *args, check=True):
        result = run(['xdotool'] + [str(a) for a in args], env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise Failure('xdotool %s: %s' % (' '.join(map(str, args)), result.stderr.strip()))
        return result

    def windows(self, title):
        """Visible windows whose title matches the pattern."""
        result = self.xdotool('search', '--onlyvisible', '--name', title, check=False)
        return [w for w in result.stdout.split() if w.isdigit()]

    def title(self, window):
        result = self.xdotool('getwindowname', window, check=False)
        return result.stdout.strip() if result.returncode == 0 else ''

    def geometry(self, window):
        out = self.xdotool('getwindowgeometry', '--shell', window).stdout
        values = dict(line.split('=', 1) for line in out.split() if '=' in line)
        return int(values['X']), int(values['Y']), int(values['WIDTH']), int(values['HEIGHT'])

    def pointer(self):
        out = self.xdotool('getmouselocation', '--shell').stdout
        values = dict(line.split('=', 1) for line in out.split() if '=' in line)
        return int(values.get('X', -1)), int(values.get('Y', -1))

    def click(self, x, y, count=1):
        # A move with --sync waits for the pointer to arrive; one already there never does.
        if self.pointer() != (x, y):
            self.xdotool('mousemove', '--sync', x, y)
        if count == 1:
            self.xdotool('click', '1')
        else:
            self.xdotool('click', '--repeat', count, '--delay', 80, '1')

    def key(self, window, *keys):
        self.xdotool('windowfocus', '--sync', window)
        self.xdotool('key', '--clearmodifiers', *keys)

    def type(self, window, text, delay_ms=120):
        self.xdotool('windowfocus', '--sync', window)
        self.xdotool('type', '--delay', delay_ms, text)

    def screenshot(self, path=None):
        """The whole screen; saved as PNG when path is given."""
        if self.root is None:
            self.root = _RootPixels(self.name)
        image = self.root.read()
        if image is None:
            out = run(['import', '-display', self.name, '-window', 'root', '-depth', '8', 'ppm:-'],
                      capture_output=True)
            if out.returncode != 0:
                raise Failure('import: %s' % out.stderr.decode(errors='replace').strip())
            image = read_ppm(out.stdout)
        if path:
            image.save(path)
        return image


def start_xvfb(width, height, log):
    """Xvfb on a display number it picks itself (-displayfd); returns (process, ':N')."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '%dx%dx24' % (width, height),
         '-nolisten', 'tcp', '-dpi', '96'],
        pass_fds=(write_end,), stdout=log, stderr=log, start_new_session=True)
    os.close(write_end)
    number = b''
    budget = Budget(60)
    while not number.endswith(b'\n') and not budget.spent():
        if not select.select([read_end], [], [], budget.next_look(1.0))[0]:
            continue
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        process.kill()
        raise Failure('Xvfb did not start')
    name = ':' + number.strip().decode()
    # The number comes once the server listens; a client is only sent on once a connection
    # to it is taken, so that a server that went away at once is named as such rather
    # than as a program that could not open its display.
    try:
        wait_until('Xvfb on %s to take a connection' % name, lambda: _display_answers(process, name), 60)
    except Failure:
        process.kill()
        process.wait()
        raise
    return process, name


def _display_answers(process, name):
    if process.poll() is not None:
        raise Failure('Xvfb on %s ended with %s' % (name, process.returncode))
    for address in ('\0/tmp/.X11-unix/X' + name[1:], '/tmp/.X11-unix/X' + name[1:]):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(address)
                return True
            except OSError:
                pass
    return False


# What the screen shows.

def ink_runs(values, gap):
    """Runs of true entries, joined across gaps shorter than gap: [(start, end)]."""
    runs = []
    for i, v in enumerate(values):
        if not v:
            continue
        if runs and i - runs[-1][1] <= gap:
            runs[-1][1] = i + 1
        else:
            runs.append([i, i + 1])
    return [tuple(r) for r in runs]


def window_bands(image, limit=200):
    """The text rows of the bars at the top of the window (menu bar, tool bar, page
    caption), down to the first row of the page itself (mostly dark)."""
    inked = []
    for y in range(min(limit, image.height)):
        row = image.row(y)
        dark = sum(1 for p in row if max(p) < 60)
        if dark > len(row) // 2:
            break
        background = max(set(row), key=row.count)
        ink = sum(1 for p in row if max(abs(p[k] - background[k]) for k in range(3)) > 60)
        # A rule across the window is a border, not text.
        inked.append(0 < ink < len(row) // 2)
    return ink_runs(inked, 2)


def band_items(image, band, gap=6, min_width=6, contrast=60):
    """The items of a bar: runs of ink columns within the band's rows; ink differs from the
    bar's ground by more than contrast in a colour (the grey text of an item that is off
    differs by less than the default)."""
    y0, y1 = band
    columns = [False] * image.width
    for y in range(y0, y1):
        row = image.row(y)
        background = max(set(row), key=row.count)
        for x, p in enumerate(row):
            if max(abs(p[k] - background[k]) for k in range(3)) > contrast:
                columns[x] = True
    return [r for r in ink_runs(columns, gap) if r[1] - r[0] >= min_width]


class Bars:
    """Where the menu bar's and the tool bar's items are on the screen."""

    PAGE_BUTTONS = ('新闻', '报价', 'K线', '美国线', '走势', 'Tick图')

    def __init__(self, image):
        bands = window_bands(image)
        if len(bands) < 2:
            raise Failure('the menu bar and the tool bar were not found (text rows %s)' % bands)
        self.menu_band, self.tool_band = bands[0], bands[1]
        self.menus = band_items(image, self.menu_band)
        items = band_items(image, self.tool_band)
        # A wide first item is the VIP button; the page buttons follow it.
        if len(items) > 1 and items[0][1] - items[0][0] > 2 * (items[1][1] - items[1][0]):
            items = items[1:]
        if len(items) < len(self.PAGE_BUTTONS):
            raise Failure('the tool bar shows %d items, not the page buttons' % len(items))
        widths = [b - a for a, b in items[:len(self.PAGE_BUTTONS)]]
        news, quotes, kline, usa, intraday, ticks = widths
        # Two characters each, K线 narrower, 美国线 and Tick图 wider: the order of the
        # default tool bar, so a changed bar fails here and not with a wrong click.
        if not (abs(news - quotes) <= 2 and abs(quotes - intraday) <= 2 and kline < quotes < usa and ticks > kline):
            raise Failure('the tool bar\'s first items are not its page buttons (widths %s)' % widths)
        self.buttons = dict(zip(self.PAGE_BUTTONS, items))

    def button(self, name):
        a, b = self.buttons[name]
        return (a + b) // 2, (self.tool_band[0] + self.tool_band[1]) // 2

    def menu(self, index):
        a, b = self.menus[index]
        return (a + b) // 2, (self.menu_band[0] + self.menu_band[1]) // 2


def chart_interior(image, top):
    """The inside of the page's charts, left of the label boards' column: right of the
    leftmost frame column, left of the rightmost (when the frame has one), between the
    outermost frame rows (from the top of the page when only the bottom one is drawn).
    Frame rows and columns are unbroken red lines across a third of the screen or more;
    they are listed, with the grid's, to be left out. The red prices of a tick list are
    broken lines, the board's rules short ones."""
    width, y0, y1 = image.width, top, image.height - 30
    run = [0] * width       # the red run ending at the current row, per column
    longest = [0] * width   # the longest red run of each column
    frame_rows = set()
    for y in range(y0, y1):
        red = image.red_row(y)
        row_run = row_longest = 0
        for x, r in enumerate(red):
            row_run = row_run + 1 if r else 0
            row_longest = max(row_longest, row_run)
            run[x] = run[x] + 1 if r else 0
            longest[x] = max(longest[x], run[x])
        if row_longest > width // 3:
            frame_rows.add(y)
    frame_columns = {x for x, n in enumerate(longest) if n > (y1 - y0) // 3}
    if not frame_rows or not frame_columns:
        return None
    left = min(frame_columns)
    right = max(frame_columns) if max(frame_columns) - left > width // 3 else width
    right = min(right, width - BOARD_COLUMN)
    upper = min(frame_rows) if len(frame_rows) > 1 else y0
    return (left, right, upper, max(frame_rows), frame_columns, frame_rows)


def chart_pixels(image, top):
    """(candle pixels, line pixels) inside the page's charts: candles in the yan and yin
    colours, lines in any colour but the black ground and the red of frames and grids."""
    interior = chart_interior(image, top)
    if not interior:
        return 0, 0
    left, right, top, bottom, frame_columns, frame_rows = interior
    candles = lines = 0
    inside = [x not in frame_columns for x in range(left + 1, right)]
    for y in range(top + 1, bottom):
        if y in frame_rows:
            continue
        data = image.pixels[(y * image.width + left + 1) * 3:(y * image.width + right) * 3]
        for keep, r, g, b in zip(inside, data[0::3], data[1::3], data[2::3]):
            if not keep or (r | g | b) == 0:
                continue
            p = (r, g, b)
            if p == YIN or p == YAN:
                candles += 1
            if not (r >= 100 and g == 0 and b == 0):
                lines += 1
    return candles, lines


def page_top(image, bars):
    """The first row of the page under the bars: dark across the left of the screen."""
    return next((y for y in range(bars.tool_band[1], image.height - 40)
                 if sum(max(p) < 60 for p in image.row(y, 0, 400)) > 360), bars.tool_band[1])


def chart_caption(image, top):
    """The caption of the chart at the top left of the page, in its white: the groups of
    characters of its rows, each (start, end, pixels), a gap of more than three pixels
    parting them: the instrument's name, then for a short period "<N分钟线>" or the tick
    chart's "<日-最新价闪电图>" two blanks on, then a K-line chart's averages further on. An
    intraday chart's caption runs on from the name ("——日分时走势")."""
    white = lambda y: any(p == (255, 255, 255) for p in image.row(y, 0, 400))
    y0 = next((y for y in range(top, top + 100) if white(y)), None)
    if y0 is None:
        return []
    y1 = y0
    while white(y1 + 1):
        y1 += 1
    columns = [any(max(image.at(x, y)) > 60 for y in range(y0, y1 + 1)) for x in range(image.width // 2)]
    return [(a, b, [image.row(y, a, b) for y in range(y0, y1 + 1)]) for a, b in ink_runs(columns, 3)]


def names_tick_chart(groups):
    """Whether a chart's caption (chart_caption) is the tick chart's: its name, then two
    blanks on, the kind of price it follows in angle brackets."""
    return len(groups) >= 2 and groups[1][0] - groups[0][1] <= 8


# The quote table's grid lines (NetLineColor) and the ground of its heading row.
NET_LINE = (150, 0, 0)
QUOTE_HEADING = (0, 128, 128)


def has_quote_table(image, top):
    """Whether the page shows a quote table at its top: its heading row's ground."""
    return any(image.row(y, 0, 400).count(QUOTE_HEADING) > 300 for y in range(top, min(top + 60, image.height)))


def quote_rows(image, top):
    """The quote table's rows below its first one, each (top, bottom) between two of its
    red lines (bottom exclusive), and the right edge of the name column."""
    lines = [y for y in range(top, image.height - 30) if image.row(y, 0, 400).count(NET_LINE) > 300]
    rows = [(a + 1, b) for a, b in zip(lines, lines[1:])]
    if len(rows) < 5:
        return [], 0
    middle = image.row((rows[0][0] + rows[0][1]) // 2, 0, 400)
    name_right = next((x for x in range(4, 400) if middle[x] == NET_LINE), 0)
    return rows, name_right


def quote_prices(image, top):
    """Pixels of prices in the quote table's rows right of its names, every other pixel row:
    the red of a rise and the green of a fall (a table without quotes shows "-" there); 0
    without a table."""
    if not has_quote_table(image, top):
        return 0
    rows, name_right = quote_rows(image, top)
    count = 0
    for a, b in rows:
        for y in range(a, b, 2):
            data = image.pixels[(y * image.width + name_right) * 3:(y * image.width + image.width - BOARD_COLUMN) * 3]
            for r, g, b_ in zip(data[0::3], data[1::3], data[2::3]):
                if (r >= 180 and g <= 60 and b_ <= 60) or (g >= 150 and r <= 60 and b_ <= 60):
                    count += 1
    return count


def line_points(image, top):
    """Where the page's charts draw lines (chart_pixels), as a set of (x, y)."""
    interior = chart_interior(image, top)
    if not interior:
        return set()
    left, right, upper, lower, frame_columns, frame_rows = interior
    points = set()
    for y in range(upper + 1, lower):
        if y in frame_rows:
            continue
        for x, p in enumerate(image.row(y, left + 1, right), left + 1):
            if x not in frame_columns and p != (0, 0, 0) and not (p[0] >= 100 and p[1] == 0 and p[2] == 0) \
                    and p != YAN and p != YIN:
                points.add((x, y))
    return points


# The pages of the demo, each by its tool-bar button: the page's caption and the picture.
DEMO_PAGES = [('报价', '实时报价', 'quotes.png'),
              ('K线', 'K线', 'kline.png'),
              ('走势', '当日走势', 'intraday.png'),
              ('Tick图', '当日走势', 'ticks.png')]


def page_data(image, bars, button, intraday=None):
    """None when the picture shows the data of the page of the tool-bar button: the quote
    table's prices (报价), the K-line chart's candles (K线), the intraday chart's lines under
    its own caption (走势), the tick chart's caption and its lines (Tick图), which are not
    those of the intraday picture given; otherwise what the picture lacks. Tick图 shows the
    page 当日走势 again: its caption tells the two charts apart."""
    top = bars.tool_band[1] + 4
    if button == '报价':
        prices = quote_prices(image, page_top(image, bars))
        return None if prices >= 300 else 'no prices in a quote table (%d pixels)' % prices
    if has_quote_table(image, page_top(image, bars)):
        return 'a quote table, not a chart'
    candles, lines = chart_pixels(image, top)
    if button == 'K线':
        return None if candles >= 100 else 'no candles (%d pixels)' % candles
    tick = names_tick_chart(chart_caption(image, page_top(image, bars)))
    if candles >= 100:
        return 'candles, not an intraday chart'
    if button == '走势' and tick:
        return 'the tick chart\'s caption'
    if button == 'Tick图' and not tick:
        return 'no tick chart\'s caption'
    # A chart in the first minute of its session draws a short stroke, a few dozen pixels;
    # a chart without data draws none.
    if lines < 16:
        return 'no lines (%d pixels)' % lines
    if button == 'Tick图' and intraday is not None:
        drawn, before = line_points(image, top), line_points(intraday, top)
        if len(drawn & before) > len(drawn) // 2:
            return 'the intraday chart\'s lines'
    return None


def demo_pages(client, out, timeout=60):
    """报价, K线, 走势 and Tick图 of the tool bar, each waited on until its picture shows that
    page's own data (page_data), that picture saved into out as its file of DEMO_PAGES (or
    the last one seen, when none did). Returns the failures: a text for each page whose
    picture showed no data."""
    failures = []
    pictures = {}
    for button, caption, name in DEMO_PAGES:
        path = os.path.join(out, name)
        client.click_button(button, caption)
        seen = [None, None]

        def shown():
            image = client.display.screenshot()
            seen[0], seen[1] = image, page_data(image, client.bars, button, pictures.get('走势'))
            return image if seen[1] is None else None
        try:
            image = client.wait('the %s page to show its data' % button, shown, timeout)
        except Failure:
            image = seen[0]
            failures.append('the %s page shows no data: %s (%s)' % (button, seen[1], path))
        if image is not None:
            image.save(path)
        pictures[button] = image
        client.log('screenshot %s' % path)
    return failures


class Client:
    """The running program on a display, as its user sees it."""

    def __init__(self, display, alive, log=print):
        self.display = display
        self.alive = alive  # a callable: false once the program has ended
        self.log = log
        self.main = None
        self.bars = None

    def check_alive(self):
        if not self.alive():
            raise Failure('the program ended')

    def wait(self, what, predicate, timeout):
        def step():
            self.check_alive()
            return predicate()
        return wait_until(what, step, timeout)

    def page(self):
        match = TITLE_PAGE.search(self.display.title(self.main)) if self.main else None
        return match.group(1) if match else None

    def log_in(self, timeout=150):
        """Presses 连接 in the login window (the focus is on it when the window becomes
        active) until the login window goes and the main window shows a page."""
        login = self.wait('the login window', lambda: self.display.windows(LOGIN_TITLE), timeout)[0]

        def pressed():
            if not self.display.windows(LOGIN_TITLE):
                return True
            self.display.key(login, 'space')
            return wait_until_or_none(lambda: not self.display.windows(LOGIN_TITLE), 30)
        self.wait('the login window to go after 连接', pressed, timeout)
        self.main = self.wait('the main window with a page', self.main_window, timeout)
        self.log('logged in; page %s' % self.page())

    def log_in_service(self, timeout=150):
        """The protocol 2.0 service's login window opens with the site and the account
        filled in, the site list having the focus: Enter there presses 确定. Pressed until
        the window goes; then the main window shows a page."""
        login = self.wait('the service\'s login window', lambda: self.display.windows(SERVICE_LOGIN_TITLE), timeout)[0]

        def pressed():
            if not self.display.windows(SERVICE_LOGIN_TITLE):
                return True
            self.display.key(login, 'Return')
            return wait_until_or_none(lambda: not self.display.windows(SERVICE_LOGIN_TITLE), 30)
        self.wait('the service\'s login window to go after 确定', pressed, timeout)
        self.main = self.wait('the main window with a page', self.main_window, timeout)
        self.log('logged in to the service; page %s' % self.page())

    def main_window(self):
        for w in self.display.windows(MAIN_TITLE):
            if TITLE_PAGE.search(self.display.title(w)):
                return w
        return None

    def close_notice(self, timeout=60):
        """Clicks the login notice's button."""
        notice = self.wait('the login notice', lambda: self.display.windows(NOTICE_TITLE), timeout)[0]
        x, y, width, height = self.display.geometry(notice)
        self.display.click(x + width - NOTICE_BUTTON_FROM_RIGHT, y + height - NOTICE_BUTTON_FROM_BOTTOM)
        self.wait('the login notice to close after its button', lambda: not self.display.windows(NOTICE_TITLE), 30)
        self.log('notice closed')

    def find_bars(self, timeout=60):
        """The menu bar's and the tool bar's items, once the window shows them (a window
        just opened may not have painted them yet)."""
        last = [None]

        def found():
            try:
                return Bars(self.display.screenshot())
            except Failure as failure:
                last[0] = failure
                return None
        try:
            self.bars = self.wait('the menu bar and the tool bar', found, timeout)
        except Failure as failure:
            raise Failure('%s: %s' % (failure, last[0]))

    def wait_page(self, caption, timeout=60, after=''):
        try:
            self.wait('%sthe page %s' % (after, caption), lambda: self.page() == caption, timeout)
        except Failure as failure:
            raise Failure('%s; the window\'s title is %r' % (failure, self.display.title(self.main)))

    def click_button(self, name, caption, timeout=60):
        self.display.click(*self.bars.button(name))
        self.wait_page(caption, timeout, after='the tool bar\'s %s to show ' % name)
        self.log('%s: page %s' % (name, caption))

    def wait_chart(self, what, candles, timeout, path=None):
        """Waits until the page's charts show candles (or lines); returns the screenshot."""
        top = self.bars.tool_band[1] + 4
        seen = [(0, 0)]

        def drawn():
            image = self.display.screenshot()
            counts = chart_pixels(image, top)
            seen[0] = counts
            return image if (counts[0] if candles else counts[1]) >= 100 else None
        try:
            image = self.wait(what, drawn, timeout)
        except Failure as failure:
            if path:
                self.display.screenshot(path)
            raise Failure('%s (%d candle and %d line pixels in the charts)' % (failure, seen[0][0], seen[0][1]))
        if path:
            self.display.screenshot(path)
        return image


def wait_until_or_none(predicate, timeout):
    try:
        return wait_until('', predicate, timeout)
    except Failure:
        return None


# The demo's program folder.

def _ini_name(text):
    """A section or key name as the program compares it: blanks around it dropped, ASCII
    letters in either case alike (GBK's other letters are not folded)."""
    return ''.join(chr(ord(c) + 32) if 'A' <= c <= 'Z' else c for c in text.strip(' \t'))


def merge_ini(path, always, defaults=()):
    """Writes keys into an INI file as the program reads it (GBK, CR LF) and keeps every
    other line as it stands: the keys of `always`, (section, key, value) each, whatever the
    file holds; those of `defaults` only where the file has no such key. A key is found
    where the program finds it (its section's first line of that name, a header repeated
    later adding to the first); a new one goes after the section's last line, a new
    section at the end. The file is replaced whole, never left half written."""
    try:
        with open(path, 'rb') as f:
            text = f.read().decode('gbk', 'surrogateescape')
    except FileNotFoundError:
        text = ''
    lines = re.split(r'\r\n|\r|\n', text)
    if lines and lines[-1] == '':
        lines.pop()

    def parse():
        """{section: the numbers of its header and lines}, {(section, key): its line}."""
        sections, keys, current = {}, {}, None
        for number, line in enumerate(lines):
            bare = line.strip(' \t')
            if bare.startswith('[') and ']' in bare:
                current = _ini_name(bare[1:bare.index(']')])
                sections.setdefault(current, []).append(number)
                continue
            if current is None:
                continue
            if bare:
                sections[current].append(number)
            if bare and bare[0] not in ';[' and '=' in bare and bare.split('=', 1)[0].strip(' \t'):
                keys.setdefault((current, _ini_name(bare.split('=', 1)[0])), number)
        return sections, keys

    for entries, overwrite in ((always, True), (defaults, False)):
        for section, key, value in entries:
            sections, keys = parse()
            found = keys.get((_ini_name(section), _ini_name(key)))
            if found is not None:
                if overwrite:
                    lines[found] = '%s=%s' % (key, value)
                continue
            block = sections.get(_ini_name(section))
            if block is None:
                lines += ['[%s]' % section, '%s=%s' % (key, value)]
            else:
                # After the section's last line that is not blank (or its header).
                lines.insert(block[-1] + 1, '%s=%s' % (key, value))
    data = ''.join(line + '\r\n' for line in lines).encode('gbk', 'surrogateescape')
    temporary = path + '.writing'
    with open(temporary, 'wb') as f:
        f.write(data)
    os.replace(temporary, path)


# Units a lot of each product the simulated site lists (its trade code's letters), as the
# exchanges set them: 沪金 1000 g, 螺纹 10 t, 沪深 300 yuan a point. The trading window
# multiplies a position's price difference by them for its floating profit.
LOT_SIZES = (
    ('cu', 5), ('al', 5), ('zn', 5), ('pb', 5), ('ni', 1), ('sn', 1), ('au', 1000), ('ag', 15),
    ('rb', 10), ('hc', 10), ('ru', 10), ('fu', 10), ('bu', 10), ('sp', 10), ('a', 10), ('m', 10),
    ('y', 10), ('c', 10), ('cs', 10), ('p', 10), ('l', 5), ('pp', 5), ('i', 100), ('j', 100),
    ('jm', 60), ('jd', 10), ('SR', 10), ('CF', 5), ('OI', 10), ('RM', 10), ('MA', 10), ('FG', 20),
    ('SA', 20), ('AP', 10), ('CJ', 5), ('SF', 5), ('IF', 300), ('IH', 300), ('IC', 200), ('T', 10000),
)


def write_demo_folder(program, udp, tcp, trade_request, trade_push, proto20=False, size=None):
    """The demo's program folder: "SiteInfo.ini" with the simulated site (udp, tcp) and a
    demo account (10001, password demo), the layouts kept as files and the trading window
    shown as a window of its own; "config_Entrust.ini" with the simulated trading server
    (模拟交易, user demo) and, as a careful trader sets it, every order of the ticket asked
    about before it is sent (委托后需要确认); "JYCodeInfo.ini" with the units a lot of the
    site's products. GBK and CR LF, as the broker writes them.

    A folder used before keeps what the user set in it (选项, 交易设置, the site's other
    keys): each start writes the site's address and ports, the account, the protocol and
    the trading server's address and ports, which change from run to run, and the other
    settings only where the folder has none yet. With size (width, height), a run driven
    from outside, the main window is placed over the whole screen (nothing maximises it
    without a desktop) and what the drive relies on is set again: the trading window of
    its own and the question before an order."""
    os.makedirs(program, exist_ok=True)
    site_always = [('System', 'LastVisitName', '模拟站点'), ('System', 'Run20ServerCAP', 1 if proto20 else 0),
                   ('模拟站点', 'IP', '127.0.0.1'), ('模拟站点', 'UDP', udp), ('模拟站点', 'Tcp', tcp),
                   ('模拟站点', 'UserName', '10001'), ('模拟站点', 'PassWd', 'ZGVtbw')]
    site_defaults = [('System', 'FileSYSMode', 1), ('System', 'SavePass', 1)]
    shown = [('System', 'Entrust_GZ', 1), ('System', 'EntrustShowForm', 1)]
    trade_always = [('host', '模拟交易', '127.0.0.1'), ('Port', '模拟交易', trade_request),
                    ('hbPort', '模拟交易', trade_push), ('模拟交易', 'UserName', 'demo')]
    trade_defaults = [('Last', 'Index', '模拟交易'), ('Info', 'Save', 1)]
    asked = [('Config', 'enturstSure', 1)]
    if size:
        site_always += shown + [('System', 'FormInfoSave', 1), ('System', 'FormInfoSave_Left', 0),
                                ('System', 'FormInfoSave_Top', 0), ('System', 'FormInfoSave_Width', size[0]),
                                ('System', 'FormInfoSave_Height', size[1])]
        trade_always += asked
    else:
        site_defaults += shown
        trade_defaults += asked
    merge_ini(os.path.join(program, 'SiteInfo.ini'), site_always, site_defaults)
    merge_ini(os.path.join(program, 'config_Entrust.ini'), trade_always, trade_defaults)
    merge_ini(os.path.join(program, 'JYCodeInfo.ini'), (), [('CodeHand', key, n) for key, n in LOT_SIZES])


# The README's first order.

# The menu bar's 网上交易, counted from 页面 (a folder without the web bank's and the
# customer service's lists, whose menus come after it).
TRADING_MENU = 5
# The ground of the quote table's bid and ask cells while the order panel shows.
TICKET_CELLS = (51, 51, 51)


def trade_requests(path):
    """The requests the simulated trading server logged (--log-requests), each without
    "request "."""
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            return [line[len('request '):].rstrip('\n') for line in f if line.startswith('request ')]
    except OSError:
        return []


def white_boxes(image, left, right, top, bottom):
    """The input boxes of a window's area, top to bottom, each (top, bottom): rows nearly
    all white across the area."""
    rows = [image.row(y, left, right).count((255, 255, 255)) > (right - left) * 4 // 5 for y in range(top, bottom)]
    return [(top + a, top + b) for a, b in ink_runs(rows, 1)]


def first_order(client, trade_log, out, lots='2', timeout=60):
    """The README's first order as a user places it: 网上交易 › Qerno交易; the server and
    the user are filled in, the password demo is typed and Enter pressed; a double click on
    the ask (卖价) of a futures row of the quote table, below the trading window, fills the
    ticket to buy; the lots are typed and Enter pressed (下单). The order is asked about
    before it leaves: nothing reaches the trading server until the question is answered
    是. The order is then listed, the server fills half of it, and a double click on it,
    answered 是, cancels the rest. Pictures in out: order_question.png, order.png (the
    order partly filled), order_cancelled.png. trade_log: the trading server's
    --log-requests output. Returns the order's request line."""
    display = client.display
    shown = display.screenshot()
    x, y = client.bars.menu(TRADING_MENU)
    display.click(x, y)
    below = (x, client.bars.tool_band[1] + 10)
    client.wait('the menu 网上交易 to open', lambda: display.screenshot().at(*below) != shown.at(*below), 30)
    display.xdotool('key', 'Down', 'Return')
    trade = client.wait('the trading window', lambda: display.windows(TRADE_TITLE), timeout)[0]
    client.log('网上交易 › Qerno交易: the trading window')

    # Its login page: the server's list, then the user's and the password's boxes.
    def password_box():
        wx, wy, ww, wh = display.geometry(trade)
        boxes = white_boxes(display.screenshot(), wx + ww // 8, wx + ww - 20, wy, wy + wh)
        return (wx + ww // 2, (boxes[1][0] + boxes[1][1]) // 2) if len(boxes) >= 2 else None
    display.click(*client.wait('the login page\'s password box', password_box, timeout))
    display.type(trade, 'demo')
    display.key(trade, 'Return')
    client.wait('the trading login (the funds asked for)',
                lambda: any(r.startswith('14|') for r in trade_requests(trade_log)), timeout)
    client.log('trading: logged in as demo')

    # The ask of a row below the trading window, grey while the order panel shows.
    def ask_cell():
        wx, wy, ww, wh = display.geometry(trade)
        image = display.screenshot()
        lines = [y for y in range(wy + wh + 4, image.height - 30) if image.row(y, 0, 250).count(NET_LINE) > 200]
        if len(lines) < 3:
            return None
        y = (lines[1] + lines[2]) // 2
        grey = [x for x, p in enumerate(image.row(y)) if p == TICKET_CELLS]
        if len(grey) < 40:
            return None
        a, b = grey[0], grey[-1]
        return a + 3 * (b - a) // 4, y
    display.click(*client.wait('the bid and ask cells of the quote table', ask_cell, timeout), count=2)
    before = len(trade_requests(trade_log))
    display.type(trade, lots)
    ticket = display.screenshot()
    display.key(trade, 'Return')

    # The question before the order leaves: a second window of the trading window's title,
    # once it is drawn (most of its place no longer as the ticket showed it).
    question = client.wait('the question before the order is sent',
                           lambda: [w for w in display.windows(TRADE_TITLE) if w != trade], timeout)[0]

    def question_drawn():
        qx, qy, qw, qh = display.geometry(question)
        image = display.screenshot()
        changed = sum(1 for y in range(qy, qy + qh) for a, b in zip(image.row(y, qx, qx + qw), ticket.row(y, qx, qx + qw))
                      if a != b)
        return image if changed > qw * qh // 3 else None
    image = client.wait('the question drawn', question_drawn, timeout)
    sent = [r for r in trade_requests(trade_log)[before:] if r.startswith('1|')]
    if sent:
        raise Failure('the order was sent before its question was answered: %s' % sent[0])
    image.save(os.path.join(out, 'order_question.png'))
    client.log('下单: the order is asked about first (order_question.png)')
    display.key(question, 'Return')  # 是, the question's default answer
    line = client.wait('the order at the trading server',
                       lambda: next((r for r in trade_requests(trade_log) if r.startswith('1|')), None), timeout)
    fields = line.split('|')
    if len(fields) != 9 or fields[2] != lots or fields[4] != '1' or fields[5] != '1':
        raise Failure('the order sent is not a buy to open of %s lots: %s' % (lots, line))
    client.log('是: the order went out: %s' % line)

    # The server fills half of it; the window asks for the order's state.
    client.wait('the fill of half the order', lambda: any(r.startswith('100|') for r in trade_requests(trade_log)),
                timeout)

    # The orders list shows it, its row red while it is partly filled.
    def order_row():
        wx, wy, ww, wh = display.geometry(trade)
        image = display.screenshot()
        for y in range(wy + 20, wy + wh - 20):
            row = image.row(y, wx + ww // 3, wx + ww - 20)
            if sum(1 for r, g, b in row if r >= 200 and g <= 60 and b <= 60) >= 3:
                return image, (wx + ww // 2, y + 4)
        return None
    image, (rx, ry) = client.wait('the order listed as partly filled', order_row, timeout)
    image.save(os.path.join(out, 'order.png'))
    client.log('the order listed, half of it filled (order.png)')
    display.click(rx, ry, count=2)
    question = client.wait('the question before the cancel',
                           lambda: [w for w in display.windows(TRADE_TITLE) if w != trade], timeout)[0]
    display.key(question, 'Return')
    client.wait('the cancel at the trading server',
                lambda: any(r.startswith('2|') for r in trade_requests(trade_log)), timeout)
    client.wait('the order listed no longer as partly filled', lambda: order_row() is None, timeout)
    display.screenshot(os.path.join(out, 'order_cancelled.png'))
    client.log('the rest cancelled (order_cancelled.png)')
    return line


def demo(args):
    display = Display(args.display)

    def alive():
        try:
            os.kill(args.pid, 0)
            return True
        except OSError:
            return False
    client = Client(display, alive, log=lambda text: print('demo: ' + text, flush=True))
    client.log_in()
    client.close_notice()
    client.find_bars()
    failures = demo_pages(client, args.out, args.timeout)
    if args.trade_log and not failures:
        client.click_button('报价', '实时报价')
        first_order(client, args.trade_log, args.out, timeout=args.timeout)
    for failure in failures:
        print('demo: FAILED: %s' % failure, file=sys.stderr)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    sub = parser.add_subparsers(dest='command', required=True)
    d = sub.add_parser('demo', help='the headless demo\'s walk through the pages')
    d.add_argument('--display', required=True)
    d.add_argument('--out', required=True)
    d.add_argument('--pid', type=int, required=True, help='the program\'s process')
    d.add_argument('--timeout', type=int, default=60, help='seconds a page may take to show its data')
    d.add_argument('--trade-log', help='the trading server\'s request log: place the README\'s first order too')
    f = sub.add_parser('folder', help='the demo\'s program folder')
    f.add_argument('--program', required=True)
    f.add_argument('--site', nargs=2, required=True, metavar=('UDP', 'TCP'))
    f.add_argument('--trade', nargs=2, required=True, metavar=('REQUEST', 'PUSH'))
    f.add_argument('--proto20', action='store_true')
    f.add_argument('--size', nargs=2, type=int, metavar=('WIDTH', 'HEIGHT'))
    args = parser.parse_args()
    if args.command == 'folder':
        write_demo_folder(args.program, *args.site, *args.trade, proto20=args.proto20,
                          size=tuple(args.size) if args.size else None)
        return 0
    try:
        return demo(args)
    except Failure as failure:
        print('demo: FAILED: %s' % failure, file=sys.stderr)
        return 1


if __name__ == '__main__':
    sys.exit(main())
