#!/usr/bin/env python3
"""The built program as a new user meets it: a fresh program folder, the simulated site
on loopback, a virtual X display and nothing but real X input (xdotool). Each step is
checked by what the user sees: the main window's title (which names the page) or the
pixels of the screen.

    first_run_x11_test.py --program build/src/mainwin/qerno --site build/tools/peers/qerno-site19

Exits 0 when every step came about; otherwise 1 with the step that did not, the program's
output and a screenshot of the screen beside the build's other test screenshots.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'xdrive'))
import xdrive  # noqa: E402
from xdrive import Failure  # noqa: E402


WIDTH, HEIGHT = 1280, 1024


def log(text):
    print('first run: ' + text, flush=True)


# scripts/test-clock preloads a faked clock into every process of the test. It is meant for
# the program and its site; this driver's own waits need the real clock (Python's sleep
# fails on the faked one), so the driver runs without it and hands it on to those two.
FAKED_CLOCK = 'QERNO_FAKED_CLOCK_PRELOAD'


def run_without_faked_clock():
    if 'faketime' in os.environ.get('LD_PRELOAD', '') and FAKED_CLOCK not in os.environ:
        env = dict(os.environ)
        env[FAKED_CLOCK] = env.pop('LD_PRELOAD')
        os.execve(sys.executable, [sys.executable] + sys.argv, env)


def with_faked_clock(env):
    if os.environ.get(FAKED_CLOCK):
        env = dict(env, LD_PRELOAD=os.environ[FAKED_CLOCK])
    return env


def start_site(site, folder):
    """The simulated site on ports the system picks; returns (process, udp, tcp)."""
    output = open(os.path.join(folder, 'site.log'), 'w+')
    process = subprocess.Popen([site, '--live', '--rate', '200', '--udp-port', '0', '--tcp-port', '0'],
                               env=with_faked_clock(os.environ), stdout=output, stderr=subprocess.STDOUT,
                               start_new_session=True)

    def ports():
        output.seek(0)
        match = re.search(r'^qerno-site19 on [0-9.]+ udp (\d+) tcp (\d+)', output.read(), re.M)
        if process.poll() is not None:
            raise Failure('the simulated site ended')
        return match.groups() if match else None
    udp, tcp = xdrive.wait_until('the simulated site to print its ports', ports, 30)
    return process, udp, tcp


def write_program_folder(program, udp, tcp):
    """The site and a demo account, the layouts kept as files, and the main window over
    the whole screen (nothing maximises it without a desktop)."""
    os.makedirs(program)
    text = ('[System]\r\nLastVisitName=模拟站点\r\nFileSYSMode=1\r\nSavePass=1\r\n'
            'FormInfoSave=1\r\nFormInfoSave_Left=0\r\nFormInfoSave_Top=0\r\n'
            'FormInfoSave_Width=%d\r\nFormInfoSave_Height=%d\r\n'
            '[模拟站点]\r\nIP=127.0.0.1\r\nUDP=%s\r\nTcp=%s\r\nUserName=10001\r\nPassWd=ZGVtbw\r\n'
            % (WIDTH, HEIGHT, udp, tcp))
    with open(os.path.join(program, 'SiteInfo.ini'), 'wb') as f:
        f.write(text.encode('gbk'))


def stop(process, grace=10):
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        ended = xdrive.wait_exit(process, grace)
    except ProcessLookupError:
        ended = False
    if not ended:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def board_title(client, display, accept=lambda rows: True):
    """The top of the label board at the right of the page, where it names its instrument
    (in yellow), once two screenshots in a row agree and accept() takes it: a board still
    naming the instrument before can be steady for a while on a loaded machine."""
    seen = [None]

    def settled():
        image = display.screenshot()
        x0 = image.width - 262
        top = next((y for y in range(client.bars.tool_band[1], image.height - 40)
                    if all(image.at(image.width - 5, y + k) == (0, 0, 0) for k in range(12))), None)
        if top is None:
            return None
        rows = [image.row(y, x0) for y in range(top, top + 30)]
        named = any(p == (255, 255, 0) for row in rows for p in row)
        same = rows == seen[0]
        seen[0] = rows
        return rows if named and same and accept(rows) else None
    return client.wait('the label board to name its instrument', settled, 30)


def open_by_code(client, display, code, delay_ms, before):
    """Opens code through the keyboard wizard from the quote table; the board named the
    instrument before, which the one opened is not."""
    client.click_button('报价', '实时报价')
    display.type(client.main, code, delay_ms)
    wizard = client.wait('the keyboard wizard', lambda: display.windows(xdrive.WIZARD_TITLE), 30)[0]
    display.key(wizard, 'Return')
    client.wait_page('当日走势')
    return board_title(client, display, lambda rows: rows != before)


def page_top(client, display):
    return xdrive.page_top(display.screenshot(), client.bars)


def chart_caption(display, top):
    return xdrive.chart_caption(display.screenshot(), top)


def choose_period(client, display, below_day):
    """分析周期 in the chart's pop-up menu (the twelfth item), then the item below_day
    items below its first, 日线, chosen with the keyboard as the menu offers it."""
    top = client.bars.tool_band[1] + 4
    image = display.screenshot()
    interior = xdrive.chart_interior(image, top)
    if not interior:
        raise Failure('no chart on the K线 page to open its menu on')
    x, y = (interior[0] + interior[1]) // 2, top + 200
    display.click(x, y, count=1)
    display.xdotool('click', '3')
    client.wait('the chart\'s pop-up menu', lambda: min(display.screenshot().at(x + 30, y + 8)) > 200, 30)
    display.xdotool('key', '--delay', '60', *(['Down'] * 12 + ['Right'] + ['Down'] * below_day + ['Return']))


def short_period_caption(client, display, top, what, accept):
    """The pixels of the caption's period part ("<N分钟线>") once two screenshots in a row
    agree on them and accept() takes them. (The name before it is not compared: the price
    axis's top label may reach into its rows.)"""
    seen = [None]

    def settled():
        groups = chart_caption(display, top)
        if len(groups) < 2 or groups[1][0] - groups[0][1] > 8:
            return None
        shown = groups[1][2]
        same = shown == seen[0]
        seen[0] = shown
        return shown if same and accept(shown) else None
    return client.wait(what, settled, 30)


def short_periods(client, display):
    """分析周期 › 1分钟, then › 3分钟 of the chart's menu on the K线 page, then F7 and F8
    between them: the chart's caption names the period chosen. The two captions differ in
    the count alone, "<1分钟线>" and "<3分钟线>": the same width, and the same pixels but for
    the columns of the digit near their start."""
    top = page_top(client, display)
    choose_period(client, display, 5)
    one = short_period_caption(client, display, top, '分析周期 › 1分钟 to caption the chart by its period',
                               lambda shown: True)
    choose_period(client, display, 6)
    try:
        three = short_period_caption(client, display, top, '分析周期 › 3分钟 to caption the chart',
                                     lambda shown: shown != one)
    except Failure as failure:
        raise Failure('%s: its caption still reads as after 1分钟' % failure)
    widths = (len(one[0]), len(three[0]))
    changed = [x for x in range(min(widths)) if any(a[x] != b[x] for a, b in zip(one, three))]
    if abs(widths[0] - widths[1]) > 1 or max(changed) > min(widths) // 2:
        raise Failure('the captions of 1分钟 and 3分钟 differ beyond their count: widths %s, columns %d to %d'
                      % (widths, min(changed), max(changed)))
    for key, period, caption in (('F7', '1分钟', one), ('F8', '3分钟', three)):
        display.key(client.main, key)
        short_period_caption(client, display, top, '%s to caption the chart as %s' % (key, period),
                             lambda shown, caption=caption: shown == caption)
    client.wait_page('K线')
    log('分析周期 › 1分钟 and › 3分钟, F7 and F8: the chart\'s caption names each period')
    return one, three


def back_to_day(client, display, one, three):
    """Back to 日线: the steps after zoom the K线 page's bars, and a minute chart early in a
    session (whose instrument has traded today) holds only the day's first bar, which no
    zoom changes."""
    top = page_top(client, display)
    choose_period(client, display, 0)

    def day_caption():
        groups = chart_caption(display, top)
        return groups if groups and all(group[2] not in (one, three) for group in groups) else None
    client.wait('分析周期 › 日线 to caption the chart without a minute period', day_caption, 30)
    client.wait_chart('the K线 page to draw its day bars', True, 60)
    log('分析周期 › 日线: the K线 page shows its day bars again')


# The cross-hair's lines and the title strip of its panel (TitleColor while not locked).
CROSS_HAIR = (255, 255, 255)
PANEL_TITLE = (255, 0, 0)


def cross_hair(display, interior, top):
    """What the K-line charts show of their cross-hair: (its vertical line: a white column
    through most of the lower chart, its panel: the red title strip, 60 by 14 pixels, of the
    window over the top left of the upper chart's plot)."""
    image = display.screenshot()
    left, right, upper, lower = interior[:4]
    rows = range(upper + 1, lower)
    line = any(sum(image.at(x, y) == CROSS_HAIR for y in rows) > 0.7 * len(rows) for x in range(left + 1, right))
    strip = sum(image.row(y, 0, 300).count(PANEL_TITLE) for y in range(top, min(top + 200, image.height)))
    return line, strip >= 300


def cross_hair_after_period_keys(client, display, one):
    """The cross-hair on the K线 chart, moved with the arrow keys, with its panel beside the
    plot naming the bar under it. F7 changes the period: the cross-hair and its panel go,
    rather than the panel naming a bar the line does not stand on; the next arrow key
    places both again. The chart is captioned 3分钟 when this begins; its bars may still be
    on their way, and a click on a chart without bars places the cross-hair on none."""
    client.wait_chart('the 3分钟 bars to be drawn', True, 60)
    top = page_top(client, display)
    interior = xdrive.chart_interior(display.screenshot(), top)
    if not interior:
        raise Failure('no chart on the K线 page for the cross-hair')
    centre = ((interior[0] + interior[1]) // 2, (interior[2] + interior[3]) // 2)
    # A click turns the cross-hair on (or off, when an earlier click left it on: then a
    # second, which the line shown before the click tells, not how soon it shows after);
    # the pointer then leaves the chart, so that only the keys move it.
    line = lambda: cross_hair(display, interior, top)[0]
    if line():
        display.click(*centre)
        client.wait('a click on the K线 chart to take the cross-hair away', lambda: not line(), 30)
    display.click(*centre)
    client.wait('a click on the K线 chart to show the cross-hair', line, 30)
    away = (5, display.screenshot().height - 5)
    display.xdotool('mousemove', '--sync', *away)
    display.key(client.main, 'Left')
    client.wait('Left to move the cross-hair with its panel', lambda: cross_hair(display, interior, top) == (True, True), 30)
    display.key(client.main, 'F7')
    short_period_caption(client, display, top, 'F7 to caption the chart as 1分钟', lambda shown: shown == one)
    try:
        client.wait('F7 to put the cross-hair and its panel away',
                    lambda: cross_hair(display, interior, top) == (False, False), 30)
    except Failure as failure:
        raise Failure('%s: shown (line, panel) %s' % (failure, cross_hair(display, interior, top)))
    client.wait_chart('the 1分钟 bars to be drawn', True, 60)
    display.key(client.main, 'Left')
    client.wait('Left after F7 to place the cross-hair and its panel again',
                lambda: cross_hair(display, interior, top) == (True, True), 30)
    # Off again for the steps after: a click on the chart.
    display.click(*centre)
    display.xdotool('mousemove', '--sync', *away)
    client.wait('a click to turn the cross-hair off', lambda: cross_hair(display, interior, top) == (False, False), 30)
    log('cross-hair: F7 puts it and its panel away, the next arrow key places both again')


def panel_strip(image, top):
    """Whether the cross-hair's window shows: its title strip, a solid red run at least 50
    pixels long (the fact sheet's red texts have none), over the left of the page."""
    def longest_run(row):
        run = best = 0
        for p in row:
            run = run + 1 if p == PANEL_TITLE else 0
            best = max(best, run)
        return best
    return any(longest_run(image.row(y, 0, 300)) >= 50 for y in range(top, min(top + 220, image.height)))


def white_row(image, interior):
    """Whether a white row runs across the chart: the cross-hair's horizontal line."""
    left, right, upper, lower = interior[:4]
    width = right - left - 1
    return any(image.row(y, left + 1, right).count(CROSS_HAIR) > 0.9 * width for y in range(upper + 1, lower))


def cross_hair_under_the_fact_sheet(client, display):
    """A click on Tick图's chart turns the cross-hair on, its window beside the chart; F9
    covers the page with the fact sheet, and the window goes with the chart. Esc takes the
    sheet away: the tick chart again, its cross-hair's window with it. Esc once more shows
    当日走势 again: nothing of the cross-hair placed on a trade of the tick chart stays
    there, neither its window nor its row across the chart. A click there turns the
    cross-hair off again for the steps after."""
    client.click_button('走势', '当日走势')
    client.click_button('Tick图', '当日走势')
    top = page_top(client, display)
    client.wait('the tick chart\'s caption', lambda: xdrive.names_tick_chart(chart_caption(display, top)), 60)
    client.wait_chart('the tick chart to draw its trades', False, 60)
    interior = xdrive.chart_interior(display.screenshot(), top)
    if not interior:
        raise Failure('no chart on the tick chart\'s page')
    centre = ((interior[0] + interior[1]) // 2, (interior[2] + interior[3]) // 2)
    away = (5, display.screenshot().height - 5)
    window = lambda: panel_strip(display.screenshot(), top)
    if window():
        # An earlier click left the cross-hair on: a click turns it off first. Which it is
        # is read before the click, not guessed from how soon a window shows, which a loaded
        # machine can make late.
        display.click(*centre)
        display.xdotool('mousemove', '--sync', *away)
        client.wait('a click on the tick chart to take the cross-hair\'s window away', lambda: not window(), 30)
    display.click(*centre)
    display.xdotool('mousemove', '--sync', *away)
    client.wait('a click on the tick chart to show the cross-hair\'s window', window, 30)
    display.key(client.main, 'F9')

    def covered():
        image = display.screenshot()
        return xdrive.chart_interior(image, top) is None and not panel_strip(image, top)
    try:
        client.wait('F9 to cover the chart and the cross-hair\'s window', covered, 30)
    except Failure as failure:
        raise Failure('%s: the window stands over the fact sheet: %s' % (failure, window()))
    display.key(client.main, 'Escape')
    client.wait('Esc to take the fact sheet away and show the tick chart again',
                lambda: xdrive.chart_interior(display.screenshot(), top) is not None
                and xdrive.names_tick_chart(chart_caption(display, top)), 60)
    client.wait('the cross-hair\'s window back with the tick chart', window, 30)
    display.key(client.main, 'Escape')
    client.wait_page('当日走势', after='Esc from the tick chart to show ')
    client.wait('Esc to show the intraday chart', lambda: not xdrive.names_tick_chart(chart_caption(display, top)), 60)
    image = client.wait_chart('the intraday chart to draw its minutes', False, 60)
    interior = xdrive.chart_interior(image, top)
    if not interior:
        raise Failure('no chart on 当日走势 after Esc')
    if white_row(image, interior) or panel_strip(image, top):
        raise Failure('the tick chart\'s cross-hair stays on 当日走势: a row across the chart %s, its window %s'
                      % (white_row(image, interior), panel_strip(image, top)))
    centre = ((interior[0] + interior[1]) // 2, (interior[2] + interior[3]) // 2)
    display.click(*centre)
    display.xdotool('mousemove', '--sync', *away)
    client.wait('a click to turn the cross-hair off',
                lambda: cross_hair(display, interior, top) == (False, False) and not window(), 30)
    log('cross-hair: F9 covers its window with the chart; Esc to 当日走势 leaves nothing of the tick chart\'s')


def fact_sheet_over_the_kline_chart(client, display):
    """F9 on the K线 page covers the chart with the instrument's fact sheet; Esc takes the
    sheet away and shows the K线 chart again, not the page before K线."""
    client.wait_page('K线')
    top = page_top(client, display)
    client.wait_chart('the K线 page to draw bars before F9', True, 60)
    display.key(client.main, 'F9')
    client.wait('F9 to cover the K线 chart with the fact sheet',
                lambda: xdrive.chart_interior(display.screenshot(), top) is None, 30)
    display.key(client.main, 'Escape')
    client.wait('Esc to take the fact sheet away',
                lambda: client.page() != 'K线' or xdrive.chart_interior(display.screenshot(), top) is not None, 30)
    if client.page() != 'K线':
        raise Failure('Esc from the fact sheet over K线 showed the page %s' % client.page())
    client.wait_chart('the K线 chart again after Esc from the fact sheet', True, 60)
    log('F9 on K线 shows the fact sheet; Esc: the K线 chart again')


def demo_pictures(client, folder):
    """The headless demo's walk: 报价, K线, 走势 and Tick图, each page waited on until its
    picture shows the page's own data, and saved. Each picture, read back, shows its page's
    data and not another page's: a page's check fails, saying what is missing, on the
    picture of a page of another kind."""
    failures = xdrive.demo_pages(client, folder, 60)
    if failures:
        raise Failure('; '.join(failures))
    pictures = {button: xdrive.read_picture(os.path.join(folder, name)) for button, _, name in xdrive.DEMO_PAGES}
    intraday = pictures['走势']
    for button, _, name in xdrive.DEMO_PAGES:
        reason = xdrive.page_data(pictures[button], client.bars, button, intraday)
        if reason:
            raise Failure('the demo\'s picture %s, read back, shows no data of %s: %s' % (name, button, reason))
    for button, other in (('Tick图', '走势'), ('走势', 'Tick图'), ('K线', '走势'), ('报价', 'K线')):
        if xdrive.page_data(pictures[other], client.bars, button, intraday) is None:
            raise Failure('the check of the %s page passes on the picture of %s' % (button, other))
    log('the demo\'s pictures: each page shows its own data, and no check passes on another page\'s')


# The quote table's data lines (NetLineColor).
NET_LINE = xdrive.NET_LINE

# 放大 three times, then 缩小 three times, from a new table's 9 points: the font in points
# and the row height of each step.
ZOOM_STEPS = [('放大', 10, 17), ('放大', 12, 20), ('放大', 14, 23), ('缩小', 12, 20), ('缩小', 10, 17), ('缩小', 9, 14)]


def instrument_buttons(client, display):
    """上一品种 and 下一品种 of the tool bar: the first two items after Tick图 that stand side
    by side, four characters wide each (twice 报价), once the tool bar shows them."""
    quotes = client.bars.buttons['报价'][1] - client.bars.buttons['报价'][0]
    wide = lambda item: abs((item[1] - item[0]) - 2 * quotes) <= 6
    centre = lambda item: ((item[0] + item[1]) // 2, (client.bars.tool_band[0] + client.bars.tool_band[1]) // 2)

    def shown():
        after = items_after_ticks(client, display.screenshot())
        if after is None:
            return None
        pair = next(((a, b) for a, b in zip(after, after[1:]) if wide(a) and wide(b)), None)
        return (centre(pair[0]), centre(pair[1])) if pair else None
    return client.wait('上一品种 and 下一品种 after Tick图 in the tool bar', shown, 30)


def step_instruments(client, display, caption):
    """上一品种 and 下一品种 on the page shown, after a click has given its chart the
    keyboard: from the same row of the quote table each steps the instrument, named by the
    label board, where Page Up and Page Down take it."""
    up, down = instrument_buttons(client, display)
    image = display.screenshot()
    interior = xdrive.chart_interior(image, client.bars.tool_band[1] + 4)
    if not interior:
        raise Failure('no chart on the page %s to click' % caption)
    left, right, top, bottom = interior[:4]
    display.click((left + right) // 2, (top + bottom) // 2)
    shown = board_title(client, display)

    def step(press, what, accept):
        press()
        try:
            return board_title(client, display, accept)
        except Failure as failure:
            raise Failure('%s on %s: %s' % (what, caption, failure))
    click = lambda button: lambda: display.click(*button)
    key = lambda name: lambda: display.key(client.main, name)
    after_down = step(click(down), '下一品种 (another instrument)', lambda rows: rows != shown)
    after_up = step(key('Prior'), 'Page Up (another instrument)', lambda rows: rows != after_down)
    step(key('Next'), 'Page Down (where 下一品种 went)', lambda rows: rows == after_down)
    step(click(up), '上一品种 (where Page Up went)', lambda rows: rows == after_up)
    step(click(down), '下一品种 (where Page Down went)', lambda rows: rows == after_down)
    client.wait_page(caption)
    log('上一品种 and 下一品种 on %s: the instruments of Page Up and Page Down' % caption)


def items_after_ticks(client, image):
    """The tool bar's items after Tick图 in a screenshot, or None while the bar is not
    drawn whole (a screenshot may catch it laying out its items after a page change)."""
    items = xdrive.band_items(image, client.bars.tool_band)
    ticks = client.bars.buttons['Tick图']
    return items[items.index(ticks) + 1:] if ticks in items else None


def zoom_buttons(client, display):
    """放大 and 缩小 of the tool bar: the second and third item after Tick图 (预警 comes
    first), two characters wide each like 报价."""
    quotes = client.bars.buttons['报价'][1] - client.bars.buttons['报价'][0]
    seen = [None]

    def found():
        after = items_after_ticks(client, display.screenshot())
        seen[0] = after
        first = (after or [])[:3]
        return first if len(first) == 3 and all(abs((b - a) - quotes) <= 2 for a, b in first) else None
    try:
        first = client.wait('放大 and 缩小 after Tick图 in the tool bar', found, 30)
    except Failure as failure:
        raise Failure('%s (items %s)' % (failure, seen[0]))
    centre = lambda item: ((item[0] + item[1]) // 2, (client.bars.tool_band[0] + client.bars.tool_band[1]) // 2)
    return {'放大': centre(first[1]), '缩小': centre(first[2])}


quote_rows = xdrive.quote_rows


def column_lines(image, rows):
    """x of the quote table's column lines: red through most of its rows."""
    middles = [(a + b) // 2 for a, b in rows]
    return [x for x in range(image.width) if sum(image.at(x, y) == NET_LINE for y in middles) > 0.8 * len(middles)]


def cut_cells(image, rows):
    """The cells of the table whose text touches the column line on its left (the window's
    edge for the names): a text drawn to the right and cut on its left there, where a whole
    one keeps a gap (a text
    too wide for its column ends in an ellipsis inside it). Each cell's own ground is the
    colour most of it shows, so a
    flashing cell counts as well; the selected row, framed, is left out. Returns
    [(row top, line x)]."""
    lines = column_lines(image, rows)
    edges = [x for i, x in enumerate(lines) if i == 0 or lines[i - 1] != x - 1]
    found = []
    for a, b in rows:
        # The selected row's frame runs along its cells; its texts are those of the others.
        middle = image.row((a + b) // 2, 0, edges[-1])
        if max(set(middle), key=middle.count) != (0, 0, 0):
            continue
        for left, right in zip([-1] + edges, edges):
            pixels = [image.row(y, left + 1, right) for y in range(a, b)]
            flat = [p for row in pixels for p in row]
            if not flat:
                continue
            ground = max(set(flat), key=flat.count)
            inked = [x for x in range(right - left - 1)
                     if any(row[x] != ground and row[x] != NET_LINE for row in pixels)]
            if inked and inked[0] == 0:
                found.append((a, left))
    return found


def name_ink(image, row, name_right):
    """How many pixel rows of a table row hold the yellow of its instrument's name."""
    a, b = row
    inked = [y for y in range(a, b)
             if any(r > 150 and g > 150 and blue < 100 for r, g, blue in image.row(y, 0, name_right))]
    return max(inked) - min(inked) + 1 if inked else 0


def zoom_quote_table(client, display, screenshots):
    """放大 and 缩小 three steps each way on the quote table: after each, every row of the
    table is as high as the step says and shows its instrument's name whole: its ink as
    high as most of the font's em (a name cut to its row, or to a box inside it, is
    lower)."""
    client.click_button('报价', '实时报价')
    buttons = zoom_buttons(client, display)
    top = client.bars.tool_band[1] + 4
    # The tool bar's zoom steps the table that has the keyboard: a click on a row gives it.
    rows = client.wait('the quote table\'s rows', lambda: quote_rows(display.screenshot(), top)[0], 30)
    display.click(30, (rows[0][0] + rows[0][1]) // 2)
    opened = max(column_lines(display.screenshot(), rows))
    for step, (button, points, height) in enumerate(ZOOM_STEPS):
        display.click(*buttons[button])

        def stepped():
            image = display.screenshot()
            rows, name_right = quote_rows(image, top)
            pitches = [b - a for a, b in rows]
            return (image, rows, name_right) if rows and pitches.count(height) > len(pitches) // 2 else None
        image, rows, name_right = client.wait('%s to make the quote table\'s rows %d pixels high' % (button, height),
                                              stepped, 30)
        pixels = round(points * 96 / 72)
        for row in rows:
            if row[1] - row[0] != height:
                raise Failure('after %s to %d points a quote row is %d pixels high, not %d'
                              % (button, points, row[1] - row[0], height))
            ink = name_ink(image, row, name_right)
            if ink < 0.8 * pixels:
                raise Failure('after %s to %d points the name in the quote row at y %d shows %d of its %d pixels'
                              % (button, points, row[0], ink, pixels))
        # A larger font never narrows the table as it opened, and no value is cut at a
        # column line, where it would read as another value.
        width = max(column_lines(image, rows))
        if step == 0 and width < opened:
            raise Failure('the first 放大 made the quote table narrower: %d pixels, %d as it opened' % (width, opened))
        cut = cut_cells(image, rows)
        if cut:
            raise Failure('after %s to %d points %d texts of the quote table touch a column line (row at y %d, line at x %d)'
                          % (button, points, len(cut), cut[0][0], cut[0][1]))
        if screenshots:
            os.makedirs(screenshots, exist_ok=True)
            display.screenshot(os.path.join(screenshots, 'first_run_zoom_%d_%dpt.png' % (step + 1, points)))
        log('%s: %d points, %d rows of %d pixels, every name whole, no text cut, table %d pixels wide'
            % (button, points, len(rows), height, width))


def tool_items(client, display):
    """The tool bar's items after Tick图 on the page shown, by name: (centre, enabled).
    Two characters wide like 报价, or four (上一品种, 下一品种, 自动翻屏); in the bar's order
    预警 放大 缩小 [刷新] [上一品种 下一品种] 画线 后退 [自动翻屏], the bracketed ones
    shown on some pages only. An item's text is dark when it acts, grey when it is off."""
    image = display.screenshot()
    band = client.bars.tool_band
    items = xdrive.band_items(image, band, contrast=25)
    after = [item for item in items if item[0] > client.bars.buttons['Tick图'][1]]
    quotes = client.bars.buttons['报价'][1] - client.bars.buttons['报价'][0]
    wide = [abs((b - a) - 2 * quotes) <= 6 for a, b in after]
    narrow = sum(1 for a, b in after if abs((b - a) - quotes) <= 2)
    names = ['预警', '放大', '缩小'] + (['刷新'] if narrow == 6 else [])
    if len(wide) > len(names) + 1 and wide[len(names)] and wide[len(names) + 1]:
        names += ['上一品种', '下一品种']
    names += ['画线', '后退']
    if len(after) > len(names) and wide[len(names)]:
        names.append('自动翻屏')
    if len(names) != len(after) or narrow + sum(wide) != len(after):
        raise Failure('the tool bar\'s items after Tick图 are not as known (items %s)' % after)
    y = (band[0] + band[1]) // 2

    def enabled(item):
        darkest = min(max(p) for yy in range(band[0], band[1]) for p in image.row(yy, item[0], item[1]))
        return darkest < 90
    return {name: (((a + b) // 2, y), enabled((a, b))) for name, (a, b) in zip(names, after)}


def news_ink(display, top):
    """How many pixel rows the headlines of the news page's list span, top to bottom: the
    list's white text on its blue, at the left of the page."""
    image = display.screenshot()
    inked = [y for y in range(top, image.height - 40) if any(min(p) > 200 for p in image.row(y, 0, 300))]
    return max(inked) - min(inked) + 1 if inked else 0


def chart_bars(display, top):
    """The bottom row of the chart below the K-line chart, where every bar it shows stands,
    but for its last fifth, where live trades change the last bars."""
    image = display.screenshot()
    interior = xdrive.chart_interior(image, top)
    if not interior:
        return None
    left, right, upper, lower = interior[:4]
    return tuple(image.row(lower - 2, left + 1, left + (right - left) * 4 // 5))


def quote_names(display, top):
    """How high the names of the quote table's instruments are: the most rows of their
    yellow that a table row holds (the text, not the row: a table opens with rows higher
    than its first zoom step's)."""
    image = display.screenshot()
    rows, name_right = quote_rows(image, top)
    return max((name_ink(image, row, name_right) for row in rows), default=0)


# The pages of the tool bar's page buttons in the order of the sweep, each with its
# caption, what 放大 makes larger on it (a measure and the way it goes, or 0 for a
# change), and whether it
# shows the instrument steps. Each page is reached from one of another caption, so that
# 后退 shows where it goes.
SWEEP = [('新闻', '新闻', news_ink, 1, False),
         ('K线', 'K线', chart_bars, 0, True),
         ('走势', '当日走势', None, 0, True),
         ('美国线', 'K线', chart_bars, 0, True),
         ('Tick图', '当日走势', None, 0, True),
         ('报价', '实时报价', quote_names, 1, False)]


def sweep_tool_bar(client, display):
    """Every item of the tool bar after the page buttons, on each page, as a new user
    meets them: each one either does what it says on the page or is off (grey), never
    there doing nothing. 放大 and 缩小 make the page's text or bars larger and smaller
    again; 上一品种 and 下一品种 step the instrument the label board names; 后退 goes back to
    the page before; 画线 opens the drawing tools over the K线 page and closes them again;
    刷新 asks anew (nothing to see changes), and is off where it asks for nothing."""
    previous = client.page()
    for button, caption, measure, larger, steps in SWEEP:
        client.click_button(button, caption)
        top = page_top(client, display)
        # The bar follows the page a moment after its title, and a screenshot may catch it
        # laying out its items: read once two reads agree, each a bar of known items.
        seen = [None]
        unknown = [None]

        def settled():
            try:
                now = tool_items(client, display)
            except Failure as failure:
                unknown[0] = failure
                seen[0] = None
                return None
            unknown[0] = None
            same = now == seen[0]
            seen[0] = now
            return now if same else None
        try:
            items = client.wait('the tool bar of %s' % button, settled, 30)
        except Failure as failure:
            raise Failure('%s (last read: %s)' % (failure, unknown[0] or seen[0]))
        acted = []
        for name in ('放大', '缩小'):
            if not items[name][1]:
                if measure:
                    raise Failure('%s is off on %s, which it steps' % (name, button))
                continue
            if not measure:
                raise Failure('%s is on on %s, where it steps nothing' % (name, button))
        if measure and items['放大'][1]:
            before = client.wait('the page %s to show what 放大 steps' % button, lambda: measure(display, top), 30)
            display.click(*items['放大'][0])
            # Each step changes what the page shows, the way its measure says (any way for
            # the bars of a chart).
            moved = lambda a, b: (b - a) * larger > 0 if larger else b is not None and b != a
            grown = client.wait('放大 on %s to step it' % button,
                                lambda: (lambda now: now if moved(before, now) else None)(measure(display, top)), 30)
            display.click(*items['缩小'][0])
            client.wait('缩小 on %s to step back' % button, lambda: moved(measure(display, top), grown), 30)
            acted.append('放大 and 缩小' + (' (%d → %d pixels)' % (before, grown) if larger else ''))
        if steps != ('上一品种' in items):
            raise Failure('上一品种 and 下一品种 are %s on %s' % ('missing' if steps else 'shown', button))
        if steps:
            shown = board_title(client, display)
            for name, accept in (('下一品种', lambda rows: rows != shown), ('上一品种', lambda rows: rows == shown)):
                if not items[name][1]:
                    raise Failure('%s is off on %s' % (name, button))
                display.click(*items[name][0])
                try:
                    board_title(client, display, accept)
                except Failure as failure:
                    raise Failure('%s on %s: %s' % (name, button, failure))
            acted.append('上一品种 and 下一品种')
        if '刷新' in items:
            if not items['刷新'][1]:
                raise Failure('刷新 is off on %s, which it asks anew' % button)
            display.click(*items['刷新'][0])
            client.wait_page(caption, after='刷新 to keep ')
            acted.append('刷新')
        # 后退: the page before, then this one again.
        if not items['后退'][1]:
            raise Failure('后退 is off on %s' % button)
        display.click(*items['后退'][0])
        client.wait_page(previous, after='后退 on %s to show ' % button)
        client.click_button(button, caption)
        acted.append('后退 to %s' % previous)
        # 画线: the drawing tools over the K线 page, then off again.
        if not items['画线'][1]:
            raise Failure('画线 is off on %s' % button)
        display.click(*items['画线'][0])
        client.wait_page('K线', after='画线 on %s to show ' % button)
        # Drawing on a chart with averages first asks, in a box of the tools' title, whether
        # to show the set without them (not now); the tools show once it is answered.
        def tools_shown():
            heights = {w: window_height(display, w) for w in display.windows(DRAWING_TITLE)}
            asking = [w for w, h in heights.items() if 0 < h < DRAWING_TOOLS_HEIGHT]
            if asking:
                display.key(asking[0], 'Escape')
                return False
            return any(h >= DRAWING_TOOLS_HEIGHT for h in heights.values())
        client.wait('画线 on %s to open the drawing tools' % button, tools_shown, 30)
        # The tools' window lies over the left of the bars: 画线 is the last item but 后退 of
        # the K线 page's bar.
        band = client.bars.tool_band
        draw = xdrive.band_items(display.screenshot(), band)[-2]
        display.click((draw[0] + draw[1]) // 2, (band[0] + band[1]) // 2)
        client.wait('画线 again to close the drawing tools', lambda: not display.windows(DRAWING_TITLE), 30)
        client.click_button(button, caption)
        acted.append('画线 on K线')
        off = [name for name in ('放大', '缩小', '刷新') if name in items and not items[name][1]]
        log('tool bar on %s: %s%s' % (button, ', '.join(acted), '; off: ' + ' '.join(off) if off else ''))
        previous = caption
    client.check_alive()


DRAWING_TITLE = '^画图$'


def page_keys_after_login(client, display):
    """Right after the login, before anything was clicked: F5 shows K线, and Page Down
    takes the instrument of the quote table's next row, Page Up the one before again (the
    quote table of the page shown has the keyboard and its row from the start)."""
    display.key(client.main, 'F5')
    client.wait_page('K线', after='F5 after the login to show ')
    shown = board_title(client, display)
    display.key(client.main, 'Next')
    try:
        board_title(client, display, lambda rows: rows != shown)
    except Failure as failure:
        raise Failure('Page Down after a fresh login and F5 (another instrument): %s' % failure)
    display.key(client.main, 'Prior')
    try:
        board_title(client, display, lambda rows: rows == shown)
    except Failure as failure:
        raise Failure('Page Up after Page Down (the instrument before): %s' % failure)
    client.click_button('报价', '实时报价')
    log('after a fresh login: F5, Page Down and Page Up step through the quote table\'s instruments')


def table_height(image, top):
    """How many pixel rows of the page's left part show anything, down to the block strip
    at the page's foot: the quote table's heading and rows (a row some 19 pixels)."""
    return sum(1 for y in range(top, image.height - 80) if any(p != (0, 0, 0) for p in image.row(y, 0, 400)))


# The ground of the quote table's row in focus (SelectedRowColor, clNavy).
FOCUS_GROUND = (0, 0, 128)


def focused_row(image, rows):
    """The row of the quote table in focus: the one on the navy ground."""
    return next((row for row in rows if image.row((row[0] + row[1]) // 2, 0, 400).count(FOCUS_GROUND) > 100), None)


def table_rows(image, top):
    """The quote table's rows (quote_rows), a row in focus among them too: its dotted focus
    frame covers the red lines around it, which leaves it in one band with its neighbours,
    so a band as high as several rows is cut into them."""
    rows, name_right = xdrive.quote_rows(image, top)
    if not rows:
        return rows, name_right
    pitch = sorted(b - a + 1 for a, b in rows)[len(rows) // 2]
    even = []
    for a, b in rows:
        count = max(1, round((b - a + 1) / pitch))
        even += [(a + i * pitch, a + (i + 1) * pitch - 1) for i in range(count)]
    return even, name_right


def name_shape(image, row, name_right):
    """The yellow pixels of a row's name, placed from the name's own top left corner: the
    same for the same name on any ground (the threshold passes a blend with black or navy
    alike) and wherever the column puts it."""
    a, b = row
    ink = {(x, y) for y in range(a, b) for x, (r, g, blue) in enumerate(image.row(y, 0, name_right))
           if r > 150 and g > 150 and blue < 100}
    if not ink:
        return frozenset()
    left, top = min(x for x, _ in ink), min(y for _, y in ink)
    return frozenset((x - left, y - top) for x, y in ink)


def shape_distance(one, other):
    """Pixels two name shapes differ in, at the best of a pixel's shift either way (a name
    centred in a column of another width may land half a pixel over)."""
    return min(len(one ^ frozenset((x + dx, y + dy) for x, y in other)) for dx in (-1, 0, 1) for dy in (-1, 0, 1))


def own_list(client, display):
    """A left click puts the focus on a row of the quote table; a right click on another
    row opens the pop-up menu there, and 添加到自选 (by keys) adds that row's instrument,
    not the one in focus before. Then 行情选择 › 0.自选 from the K线 page and F6 from the
    K线 page: each shows 实时报价 with the own list's one row, where the table showed every
    instrument, and that row names the instrument right-clicked."""
    client.click_button('报价', '实时报价')
    image = display.screenshot()
    top = xdrive.page_top(image, client.bars)
    if table_height(image, top) < 200:
        raise Failure('the quote table shows %d pixel rows, not every instrument' % table_height(image, top))
    rows, name_right = table_rows(image, top)
    if len(rows) < 8 or not name_right:
        raise Failure('the quote table shows %d rows, too few to click' % len(rows))
    # Rows of two products (a product's months come together).
    focus, clicked = rows[0], rows[min(len(rows) - 1, 11)]
    middle = lambda row: (row[0] + row[1]) // 2
    display.click(30, middle(focus))

    def focused_on(row):
        shot = display.screenshot()
        return shot if focused_row(shot, rows) == row else None
    shot = client.wait('the focus on the first row clicked', lambda: focused_on(focus), 30)
    focus_name = name_shape(shot, focus, name_right)

    # The pop-up menu of the other row, opened on a price of it: the menu then lies right
    # of the names. 后退 first, then 添加到自选.
    x, y = name_right + 30, middle(clicked)
    display.xdotool('mousemove', '--sync', x, y)
    display.xdotool('click', '3')
    inside = (x + 10, y + 12)

    def menu_shown():
        # The menu's light face over a box of the table, which is dark between the texts
        # that its live prices repaint.
        shot = display.screenshot()
        box = [p for y in range(inside[1], inside[1] + 6) for p in shot.row(y, inside[0], inside[0] + 40)]
        return sum(1 for p in box if min(p) > 200) > 0.6 * len(box)
    client.wait('the quote table\'s pop-up menu', menu_shown, 30)
    shot = display.screenshot()
    if focused_row(shot, rows) != clicked:
        raise Failure('the right click left the focus on another row than the one clicked')
    clicked_name = name_shape(shot, clicked, name_right)
    if not focus_name or not clicked_name or shape_distance(focus_name, clicked_name) < 20:
        raise Failure('the two rows clicked show no names told apart (%d and %d pixels)'
                      % (len(focus_name), len(clicked_name)))
    display.xdotool('key', 'Down', 'Down', 'Return')
    client.wait('the pop-up menu to close', lambda: not menu_shown(), 30)
    log('right click on a row not in focus: the menu opened on it, 添加到自选')

    def strip_tab():
        # The own list made: the block strip under the table shows its tab, grey where the
        # table's names are yellow.
        shot = display.screenshot()
        return any(min(shot.at(12, y)) > 150 for y in range(shot.height - 90, shot.height - 30, 2))
    client.wait('the block strip to show the own list\'s tab', strip_tab, 30)

    def the_row():
        # The heading and one row, where every instrument's rows fill the page: the row is
        # the one in focus, on the navy ground (its focus frame covers its red lines).
        shot = display.screenshot()
        if not 20 <= table_height(shot, top) <= 60:
            return None
        band = [y for y in range(top, top + 80) if shot.row(y, 0, 400).count(FOCUS_GROUND) > 100]
        if not band:
            return None
        row = (min(band), max(band) + 1)
        right = next((x for x in range(4, 400) if shot.at(x, middle(row)) == xdrive.NET_LINE), 0)
        name = name_shape(shot, row, right) if right else frozenset()
        return name or None

    def one_row(after):
        client.wait_page('实时报价', after=after)
        try:
            name = client.wait('the quote table to show the own list\'s one row', the_row, 60)
        except Failure as failure:
            raise Failure('%s: %s (%d pixel rows)' % (after, failure, table_height(display.screenshot(), top)))
        to_clicked, to_focus = shape_distance(name, clicked_name), shape_distance(name, focus_name)
        if to_clicked >= to_focus or to_clicked > max(6, len(clicked_name) // 10):
            raise Failure('%s: the own list\'s row names another instrument than the row right-clicked '
                          '(%d pixels off it, %d off the row in focus before)' % (after, to_clicked, to_focus))

    client.click_button('K线', 'K线')
    before = display.screenshot()
    x, y = client.bars.menu(2)
    display.click(x, y)
    # Its first item lies just under its title (the menu is as short as its lists).
    below = (x, client.bars.menu_band[1] + 8)
    client.wait('the menu 行情选择 to open', lambda: display.screenshot().at(*below) != before.at(*below), 30)
    display.xdotool('key', 'Down', 'Return')
    one_row('行情选择 › 0.自选 to show ')
    log('行情选择 › 0.自选: 实时报价 with the own list, the row right-clicked')
    client.click_button('K线', 'K线')
    display.key(client.main, 'F6')
    one_row('F6 to show ')
    log('F6: 实时报价 with the own list')


def window_height(display, window):
    """A window's height; 0 for one that went meanwhile."""
    try:
        return display.geometry(window)[3]
    except Failure:
        return 0
# The drawing tools' window is some 170 pixels high, the box that asks before them some 90.
DRAWING_TOOLS_HEIGHT = 130


def log_in_with_a_second_press(client, display):
    """Space on 连接 (the keyboard is on it when the login window opens), and Space again at
    once while the login runs: 连接 is grey then, and the second press must press nothing,
    not 盘后分析 after it, which leaves the login and opens the program offline. The login
    goes on: the main window shows a page and the site's login notice comes."""
    login = client.wait('the login window', lambda: display.windows(xdrive.LOGIN_TITLE), 150)[0]
    display.key(login, 'space', 'space')
    client.wait('the login window to go after 连接', lambda: not display.windows(xdrive.LOGIN_TITLE), 150)
    client.main = client.wait('the main window with a page after 连接 pressed twice', client.main_window, 150)
    try:
        client.wait('the site\'s login notice (a login, not 盘后分析)', lambda: display.windows(xdrive.NOTICE_TITLE), 60)
    except Failure as failure:
        raise Failure('%s: the program opened without the login' % failure)
    log('连接 pressed twice from the keyboard: the login went on; page %s' % client.page())


# ---------------------------------------------------------------------------------------
# A chart's figures in the instrument's own price: 布林通道 on 沪金, quoted with two
# decimals, whose bars the program holds in hundredths. The figures are read off the
# screen with the characters as the charts draw them (tests/e2e/chart_glyphs.cpp).

BOLL_LEGEND = (('BOLL', (255, 255, 255)), ('UB', (255, 255, 0)), ('LB', (255, 0, 255)))
SCALE_LABEL = (255, 255, 0)  # KZB, the K-line scale's labels


def chart_glyphs(program, display):
    """[(character, (width, height, rows))]: how the charts draw the characters of their
    figures on this display, the rows as strings of '#' (ink) and '.'; a character may
    come in more than one form."""
    env = dict(display.env, QT_QPA_PLATFORM='xcb')
    if env.get('ASAN_OPTIONS'):
        env['ASAN_OPTIONS'] += ':strict_string_checks=0'
    out = xdrive.run([program], env=env, capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise Failure('%s: %s' % (program, out.stderr.strip()[-400:]))
    glyphs = []
    for line in out.stdout.splitlines():
        char, width, height, rows = line.split(' ')
        glyphs.append((char, (int(width), int(height), rows.split('/'))))
    if len({c for c, _ in glyphs}) < 14:
        raise Failure('%s drew %d characters' % (program, len(glyphs)))
    return glyphs


def glyph_distance(cells, glyph):
    """How many cells differ between an ink box (rows of booleans) and a glyph, its
    top-left corners put on each other; boxes of other sizes differ by their size too."""
    width, height, rows = glyph
    h, w = len(cells), len(cells[0]) if cells else 0
    if abs(w - width) > 1 or abs(h - height) > 1:
        return None
    best = None
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            miss = 0
            for y in range(max(h, height)):
                for x in range(max(w, width)):
                    a = 0 <= y < h and 0 <= x < w and cells[y][x]
                    gy, gx = y + dy, x + dx
                    b = 0 <= gy < height and 0 <= gx < width and rows[gy][gx] == '#'
                    miss += a != b
            best = miss if best is None else min(best, miss)
    return best


def read_characters(ink, glyphs):
    """The characters of one row of text: ink is its rows of booleans (left to right).
    Characters stand apart by a blank column, or touch (those are told apart by the
    glyphs that fit them best, each character more costing four cells, so that one is
    not read as pieces of others); a blank of four columns or more is a space; ink that
    no glyph resembles reads '?'."""
    width = len(ink[0]) if ink else 0
    widest = max(g[0] for _, g in glyphs)
    tallest = max(g[1] for _, g in glyphs)
    known = {}

    def cut(a, b):
        rows = [y for y, row in enumerate(ink) if any(row[a:b])]
        return [ink[y][a:b] for y in range(rows[0], rows[-1] + 1)] if rows else None

    def fit(a, b):
        """(cells that differ, text) of the columns a..b read as one character or more."""
        if (a, b) in known:
            return known[(a, b)]
        cells = cut(a, b)
        best = (0, '')
        if cells is not None:
            scored = [(d, c) for c, g in glyphs for d in [glyph_distance(cells, g)] if d is not None]
            best = min(scored) if scored else (sum(map(sum, cells)), '?')
            if best[0] > 0 and b - a <= 3 * widest and len(cells) <= tallest + 1:
                # Touching characters may share a column.
                for split in range(a + 1, b):
                    for right in (fit(split, b), fit(split - 1, b) if split - 1 > a else None):
                        left = fit(a, split)
                        if right and left[0] + right[0] + 4 < best[0]:
                            best = (left[0] + right[0] + 4, left[1] + right[1])
        known[(a, b)] = best
        return best

    columns = [any(row[x] for row in ink) for x in range(width)]
    text, end = '', None
    for a, b in xdrive.ink_runs(columns, 0):
        if end is not None and a - end >= 4:
            text += ' '
        end = b
        size = sum(map(sum, cut(a, b)))
        missed, read = fit(a, b) if b - a <= 3 * widest else (size, '?')
        text += read if missed <= max(2, size // 8) else '?'
    return text


def read_band(image, x0, x1, y0, y1, inked, glyphs):
    """The text of the rows y0..y1 (inclusive) between the columns x0 and x1, its ink the
    pixels inked() takes."""
    ink = [[inked(p) for p in image.row(y, x0, x1)] for y in range(y0, y1 + 1)]
    return read_characters(ink, glyphs)


def text_bands(image, x0, x1, y0, y1, inked):
    """The rows y0..y1 as bands of text: runs of rows with ink between x0 and x1."""
    rows = [any(inked(p) for p in image.row(y, x0, x1)) for y in range(y0, y1)]
    return [(y0 + a, y0 + b - 1) for a, b in xdrive.ink_runs(rows, 0)]


def figure(text):
    """The number a text ends with (digits, a point, a minus), or None."""
    match = re.search(r'(-?\d+(?:\.\d+)?)\s*$', text)
    return float(match.group(1)) if match else None


def choose_indicator_set(client, display, name, program):
    """分析指标 › name in the K线 page's main chart's pop-up menu (its eleventh item), by
    keys: the sets are listed by name as the program folder's 指标 holds them. The click
    that opens the menu turns the cross-hair on or off."""
    names = sorted(f[:-3] for f in os.listdir(os.path.join(program, '指标')) if f.endswith('.zb'))
    top = client.bars.tool_band[1] + 4
    interior = xdrive.chart_interior(display.screenshot(), top)
    if not interior:
        raise Failure('no chart on the K线 page to open its menu on')
    x, y = (interior[0] + interior[1]) // 2, top + 200
    display.click(x, y)
    display.xdotool('click', '3')
    client.wait('the chart\'s pop-up menu', lambda: min(display.screenshot().at(x + 30, y + 8)) > 200, 30)
    display.xdotool('key', '--delay', '60', *(['Down'] * 11 + ['Right'] + ['Down'] * names.index(name) + ['Return']))
    return x, y


def hint_close(image, top, glyphs):
    """(收盘价 as the cross-hair's window writes it, the pixels of its title strip): under
    the window's red title strip, 60 pixels wide, its figures right of its labels, the
    fourth of open, high, low, close, volume and open interest."""
    strip = next(((y, xs) for y in range(top, min(top + 220, image.height))
                  for xs in [[i for i, p in enumerate(image.row(y, 0, 300)) if p == PANEL_TITLE]] if len(xs) >= 50),
                 None)
    if strip is None:
        raise Failure('no cross-hair\'s window to read')
    x0, x1, y0 = min(strip[1]) + 2, max(strip[1]) - 1, strip[0] + 14
    inked = lambda p: max(p) >= 150
    figures = [read_band(image, x0, x1, a, b, inked, glyphs)
               for a, b in text_bands(image, x0, x1, y0, min(y0 + 220, image.height - 1), inked)]
    prices = [t for t in figures if re.fullmatch(r'\d+\.\d+', t)]
    if len(prices) < 4:
        raise Failure('the cross-hair\'s window shows no open, high, low and close: %s' % figures)
    if not re.fullmatch(r'\d+\.\d\d', prices[3]):
        raise Failure('收盘价 %s is not 沪金\'s price with two decimals' % prices[3])
    return prices[3], [image.row(y, x0, x1) for y in range(strip[0], y0)]


def bollinger_in_the_price(client, display, glyphs_program, program):
    """沪金2701 opened by its code, K线, then 分析指标 › 布林通道 on the main chart. A click on
    the chart places the cross-hair: the figures of its bar float beside the chart (收盘价
    with the instrument's two decimals), and the legend shows that bar's BOLL, UB and LB.
    The price scale at the row of the close (its labels read at their rows) reads within
    1 % of the close; BOLL is the mean of the 20 closes up to the bar (read from the
    window, the cross-hair stepped back with Left), UB and LB as far above and below it:
    the units a trader reads, where the program once wrote hundredths
    ("BOLL20=56257.0000", "56400"). (A 20-day mean stands up to some 2 % off the day's
    close on the site's steeper stretches: the mean itself is the figure to hold BOLL to.)"""
    glyphs = chart_glyphs(glyphs_program, display)
    client.click_button('报价', '实时报价')
    display.type(client.main, 'au2701', 120)
    wizard = client.wait('the keyboard wizard', lambda: display.windows(xdrive.WIZARD_TITLE), 30)[0]
    display.key(wizard, 'Return')
    client.wait_page('当日走势')
    client.click_button('K线', 'K线')
    client.wait_chart('the K线 page to draw 沪金2701\'s bars', True, 60)
    top = page_top(client, display)
    image = display.screenshot()
    # The legend stands in the row of the chart's white caption, right of the scale.
    white = lambda y: any(p == (255, 255, 255) for p in image.row(y, 0, 400))
    caption = next((y for y in range(top, top + 100) if white(y)), None)
    interior = xdrive.chart_interior(image, top)
    if caption is None or not interior:
        raise Failure('no chart with its caption on the K线 page')
    bottom = caption
    while white(bottom + 1):
        bottom += 1
    legend_box = (interior[0] + 1, image.width - xdrive.BOARD_COLUMN, caption - 3, bottom + 3)
    centre = choose_indicator_set(client, display, '布林通道', program)

    def legend(image):
        read = {}
        for name, colour in BOLL_LEGEND:
            text = read_band(image, *legend_box, lambda p, c=colour: p == c, glyphs)
            match = re.search(r'(\S*)=(-?\d+\.\d+)', text)
            read[name] = (float(match.group(2)) if match else None, text)
        return read
    client.wait('布林通道\'s legend (BOLL, UB and LB)',
                lambda: all(v[0] is not None for v in legend(display.screenshot()).values()), 60)
    # The cross-hair on a bar (the menu's click placed it, or a click here): the figures of
    # that bar float beside the chart.
    away = (5, display.screenshot().height - 5)
    display.xdotool('mousemove', '--sync', *away)
    if not panel_strip(display.screenshot(), top):
        display.click(*centre)
        display.xdotool('mousemove', '--sync', *away)
    client.wait('the cross-hair\'s window beside 布林通道', lambda: panel_strip(display.screenshot(), top), 30)
    image = display.screenshot()
    interior = xdrive.chart_interior(image, top)
    if not interior:
        raise Failure('no chart on the K线 page under 布林通道\'s legend')
    left, right = interior[:2]
    # The main chart's plot: the first run of its frame's left column from the top.
    frame = [xdrive.Image.red_row(image, y)[left] for y in range(top, image.height)]
    upper, lower = (top + a for a in xdrive.ink_runs(frame, 0)[0])
    close_text, _ = hint_close(image, top, glyphs)
    close = float(close_text)
    read = legend(image)
    boll, ub, lb = (read[name][0] for name, _ in BOLL_LEGEND)
    # The scale: each label at the row of its tick, left of the plot.
    labels = []
    for a, b in text_bands(image, 0, left - 1, upper, lower, lambda p: p == SCALE_LABEL):
        value = figure(read_band(image, 0, left - 1, a, b, lambda p: p == SCALE_LABEL, glyphs))
        if value is not None:
            labels.append(((a + b) / 2, value))
    if len(labels) < 2:
        raise Failure('布林通道\'s scale shows no labels to read: %s' % labels)
    # The close's row: the right tick of the bar under the cross-hair's line.
    column = next((c for c in range(left + 1, right) if sum(image.at(c, y) == CROSS_HAIR for y in range(upper + 1, lower))
                   > 0.7 * (lower - upper - 1)), None)
    ticks = [y for y in range(upper + 1, lower) if column is not None and
             any(image.at(column + d, y) in (xdrive.YAN, xdrive.YIN) for d in (2, 3))]
    if not ticks:
        raise Failure('no bar under the cross-hair (its line at column %s)' % column)
    row = ticks[0]
    (y0, v0), (y1, v1) = labels[0], labels[-1]
    at_close = v0 + (v1 - v0) * (row - y0) / (y1 - y0)
    if abs(at_close - close) > 0.01 * close:
        raise Failure('布林通道\'s scale reads %.2f at the row of the close %s (labels %s)'
                      % (at_close, close_text, [v for _, v in labels]))
    # BOLL is the mean of the last 20 closes, the bands as far above and below it: the
    # closes of the bar and the 19 before it, the cross-hair stepped back with Left.
    closes, title = [close], hint_close(image, top, glyphs)[1]

    def stepped():
        try:
            shown = hint_close(display.screenshot(), top, glyphs)
        except Failure:
            return None  # the window between two paints
        return shown if shown[1] != title else None
    for _ in range(19):
        display.key(client.main, 'Left')
        step = client.wait('Left to step the cross-hair\'s window back a bar', stepped, 30)
        closes.append(float(step[0]))
        title = step[1]
    mean = sum(closes) / len(closes)
    if boll is None or abs(boll - mean) > 0.001:
        raise Failure('布林通道\'s legend %r is not the mean %.4f of the 20 closes %s'
                      % (read['BOLL'][1], mean, closes))
    if ub is None or lb is None or not lb < boll < ub or abs((ub - boll) - (boll - lb)) > 0.0003:
        raise Failure('the bands %r and %r do not stand as far above and below BOLL %s'
                      % (read['UB'][1], read['LB'][1], boll))
    log('布林通道 on 沪金2701: close %s, the scale %.2f at the close, legend BOLL %s (the mean of 20 closes) '
        'UB %s LB %s' % (close_text, at_close, boll, ub, lb))
    # The main chart back on K线 and the cross-hair off for the steps after.
    choose_indicator_set(client, display, 'K线', program)
    client.wait_chart('the main chart back on K线', True, 60)
    display.xdotool('mousemove', '--sync', *away)
    if panel_strip(display.screenshot(), top):
        display.click(*centre)
        display.xdotool('mousemove', '--sync', *away)
    client.wait('a click to turn the cross-hair off', lambda: not panel_strip(display.screenshot(), top), 30)


def walk(client, display, screenshots=None, pictures=None, glyphs=None, program=None):
    """The user's steps, each waited for with a generous bound and checked."""
    log_in_with_a_second_press(client, display)
    client.wait_page('实时报价')
    client.close_notice()
    client.find_bars()
    # Before anything of the page was clicked.
    page_keys_after_login(client, display)

    # The pages of the headless demo, as it checks them.
    if pictures:
        demo_pictures(client, pictures)
        client.click_button('报价', '实时报价')

    # Every page button of the tool bar, each from another page.
    client.click_button('K线', 'K线')
    client.wait_chart('the K线 page to draw bars', True, 60)
    client.click_button('报价', '实时报价')
    client.click_button('走势', '当日走势')
    client.click_button('报价', '实时报价')
    client.click_button('Tick图', '当日走势')
    client.click_button('报价', '实时报价')
    client.click_button('美国线', 'K线')
    client.click_button('新闻', '新闻')
    client.click_button('报价', '实时报价')
    cross_hair_under_the_fact_sheet(client, display)
    client.click_button('报价', '实时报价')

    # A double click on a quote row opens its instrument's intraday page. The table is
    # the first dark area under the bars (a border line is no area); its rows, about 19
    # pixels each, begin under a heading of about 20: the third row is well inside.
    image = display.screenshot()
    dark = lambda y: max(image.at(30, y)) < 140
    table_top = next((y for y in range(client.bars.tool_band[1], image.height - 20)
                      if all(dark(y + k) for k in range(12))), None)
    if table_top is None:
        raise Failure('the quote table was not found under the tool bar')
    row_y = table_top + 20 + 2 * 19 + 9
    display.click(30, row_y, count=2)
    client.wait_page('当日走势')
    row_board = board_title(client, display)
    log('double click on a quote row: page 当日走势')

    # Typing a code opens the keyboard wizard with it; Enter opens the instrument. Typed
    # quickly, the first keys reach the main window before the wizard has the keyboard;
    # they must still end in the wizard: the same instrument as typed slowly, told by the
    # name and code at the top of the page's label board.
    slow = open_by_code(client, display, 'ic2701', 300, row_board)
    # The row's instrument in between, so that the board cannot still name the slow one's.
    client.click_button('报价', '实时报价')
    display.click(30, row_y, count=2)
    client.wait_page('当日走势')
    board_title(client, display, lambda rows: rows == row_board)
    fast = open_by_code(client, display, 'ic2701', 20, row_board)
    if fast != slow:
        raise Failure('the code typed quickly into the keyboard wizard opened another instrument than typed slowly')
    log('keyboard wizard: page 当日走势, the same instrument typed slowly and quickly')

    step_instruments(client, display, '当日走势')
    client.click_button('K线', 'K线')
    client.wait_chart('the K线 page to draw bars', True, 60)
    step_instruments(client, display, 'K线')
    one, three = short_periods(client, display)
    cross_hair_after_period_keys(client, display, one)
    back_to_day(client, display, one, three)
    fact_sheet_over_the_kline_chart(client, display)

    # Last on the quote table: its rows change height.
    zoom_quote_table(client, display, screenshots)
    sweep_tool_bar(client, display)
    own_list(client, display)

    # A chart's figures as a trader reads them: 布林通道 on 沪金, quoted with two decimals.
    bollinger_in_the_price(client, display, glyphs, program)

    # The menu 页面: its last item is the last page of the default set.
    before = display.screenshot()
    x, y = client.bars.menu(0)
    display.click(x, y)
    below = (x, client.bars.tool_band[1] + 10)
    client.wait('the menu 页面 to open', lambda: display.screenshot().at(*below) != before.at(*below), 30)
    display.xdotool('key', 'Up', 'Return')
    client.wait_page('完全K线')
    log('menu 页面: page 完全K线')
    client.check_alive()


def report_failure(name, picture, failure, display, screenshots, client_process, work):
    """What a failed X test leaves to read: the failure, the screen as it stood (in the
    screenshots folder, when one is given), how the program ended and its last output."""
    print('%s: FAILED: %s' % (name, failure), file=sys.stderr)
    if display and screenshots:
        os.makedirs(screenshots, exist_ok=True)
        try:
            display.screenshot(os.path.join(screenshots, picture))
        except Failure:
            pass
    if client_process and client_process.poll() is not None:
        print('%s: the program ended with %s' % (name, client_process.returncode), file=sys.stderr)
    for log, what in (('client.log', 'program output'), ('xvfb.log', 'Xvfb output')):
        log_path = os.path.join(work, log)
        if os.path.exists(log_path):
            with open(log_path, errors='replace') as f:
                print('--- %s (last 60 lines)\n' % what + ''.join(f.readlines()[-60:]), file=sys.stderr)


def main():
    run_without_faked_clock()
    parser = argparse.ArgumentParser()
    parser.add_argument('--program', required=True)
    parser.add_argument('--site', required=True)
    parser.add_argument('--glyphs', required=True, help='tests/e2e/chart_glyphs, built')
    parser.add_argument('--screenshots', help='folder for the picture of a failed run')
    args = parser.parse_args()
    for tool in ('Xvfb', 'xdotool', 'import', 'convert'):
        if not shutil.which(tool):
            print('first run: %s is missing (scripts/setup installs it)' % tool, file=sys.stderr)
            return 1

    work = tempfile.mkdtemp(prefix='qerno-first-run-')
    site = xvfb = client_process = None
    display = None
    try:
        site, udp, tcp = start_site(args.site, work)
        program = os.path.join(work, 'program')
        write_program_folder(program, udp, tcp)
        xvfb, name = xdrive.start_xvfb(WIDTH, HEIGHT, open(os.path.join(work, 'xvfb.log'), 'w'))
        display = xdrive.Display(name)
        log('site udp %s tcp %s, display %s' % (udp, tcp, name))

        run = os.path.join(work, 'run')
        os.makedirs(run, mode=0o700)
        env = dict(display.env, QT_QPA_PLATFORM='xcb', XDG_RUNTIME_DIR=run,
                   XDG_CONFIG_HOME=os.path.join(work, 'config'))
        # The X keyboard library reads its names with strndup() from buffers that end at
        # the length given, as strndup() allows; the sanitizer's strict string checks
        # would take that for an overflow of the system library, not of the program.
        if env.get('ASAN_OPTIONS'):
            env['ASAN_OPTIONS'] += ':strict_string_checks=0'
        client_log = open(os.path.join(work, 'client.log'), 'w')
        client_process = subprocess.Popen([args.program, '--folder', program], env=with_faked_clock(env),
                                          stdout=client_log, stderr=subprocess.STDOUT, start_new_session=True)
        client = xdrive.Client(display, lambda: client_process.poll() is None, log=log)
        pictures = os.path.join(work, 'pictures')
        os.makedirs(pictures)
        walk(client, display, args.screenshots, pictures, args.glyphs, program)
        log('every step came about')
        return 0
    except Failure as failure:
        report_failure('first run', 'first_run_x11_failed.png', failure, display, args.screenshots, client_process, work)
        return 1
    finally:
        stop(client_process)
        stop(site)
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
