#!/usr/bin/env python3
"""The built program on the simulated protocol 2.0 service at an hour of a trading day, as a
user meets it: a fresh program folder, a virtual X display and nothing but real X input
(xdotool). The program and the service read one faked clock (libfaketime): a Wednesday at
10:40, running on as the real clock does, never stepped, so that the market trades on
through each minute that passes, as a market does.

    proto20_x11_test.py --program build/src/mainwin/qerno --service build/tools/peers/qerno-site20

Tick图 shows the day's trades, from the open to now, at its first visit and again after
the market traded on into a later minute while another page was shown: its picture is the
tick chart's, and the trade file its tick list and the 报表 list read holds the day from
the open, each record a trade after the one before, the first visit's trades first. Exits 0 when every step came about;
otherwise 1 with the step that did not, the program's output and a screenshot.
"""
import argparse
import calendar
import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'xdrive'))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdrive  # noqa: E402
from xdrive import Failure  # noqa: E402
from first_run_x11_test import WIDTH, HEIGHT, report_failure, run_without_faked_clock, stop  # noqa: E402

# The clock of the program and the service: a Wednesday in session on the exchange's clock.
START = (2026, 12, 16, 10, 40, 0)
# The exchanges keep China's time, hours east of universal time.
EXCHANGE_ZONE_SECONDS = 8 * 3600
# How long the market trades on, on the clock, while the quote page is shown: more than a
# minute past the last trade the first visit cached, so that the program asks for the trades
# after it, and long enough into a later minute for trades there. The market trades an
# instrument every few seconds of the real clock; a clock stepped on instead would skip
# minutes in which nothing traded.
TRADE_ON_SECONDS = 80
# How late the service's login server answers a login.
LOGIN_DELAY_MS = 1500
# Trading minutes count from 05:00; the futures open at 09:00, the index futures at 09:30.
LATEST_OPEN = (9 - 5) * 60 + 30


def log(text):
    print('proto20 x11: ' + text, flush=True)


def faked_clock_library():
    for root, _, files in os.walk('/usr/lib'):
        if 'libfaketime.so.1' in files and 'faketime' in root:
            return os.path.join(root, 'libfaketime.so.1')
    return None


class Clock:
    """One faked clock for the processes started with its environment: the real clock
    moved by a fixed offset (kept in a file libfaketime reads), so it runs on as the real
    one does. The monotonic clock is left alone: it is the real one in every process."""

    def __init__(self, folder, library):
        self.path = os.path.join(folder, 'clock')
        # START on the exchange's clock (China's time, UTC+8), which the service keeps as
        # a real one does, whatever the machine's zone.
        self.offset = round(calendar.timegm(START + (0, 0, 0)) - EXCHANGE_ZONE_SECONDS - time.time())
        self.library = library
        with open(self.path, 'w') as f:
            f.write('%+d\n' % self.offset)

    def now(self):
        """The faked clock now, in seconds since 1970."""
        return time.time() + self.offset

    def env(self, env):
        """env with the faked clock preloaded."""
        env = {k: v for k, v in env.items() if not k.startswith('FAKETIME')}
        env.update(LD_PRELOAD=self.library, FAKETIME_TIMESTAMP_FILE=self.path, FAKETIME_DONT_FAKE_MONOTONIC='1',
                   FAKETIME_DONT_RESET='1')
        # The sanitizer wants to be first among the libraries; libfaketime comes first here,
        # which changes nothing that it watches.
        if env.get('ASAN_OPTIONS'):
            env['ASAN_OPTIONS'] += ':verify_asan_link_order=0'
        return env


def start_service(service, program, clock, folder):
    """The simulated service, writing its reference files and site list into the program
    folder; returns the process once it printed its login port."""
    output = open(os.path.join(folder, 'service.log'), 'w+')
    # Its login server answers a login a while after the request, as a busy one does: keys
    # given meanwhile meet the login window while the login runs.
    process = subprocess.Popen([service, '--folder', program, '--login-delay', str(LOGIN_DELAY_MS)],
                               env=clock.env(os.environ),
                               stdout=output, stderr=subprocess.STDOUT, start_new_session=True)

    def port():
        output.seek(0)
        if process.poll() is not None:
            raise Failure('the simulated service ended')
        return re.search(r'^login (\d+)$', output.read(), re.M)
    xdrive.wait_until('the simulated service to print its login port', port, 60)
    return process


def write_site_settings(program):
    """Protocol 2.0 on, the layouts kept as files, and the main window over the whole
    screen (nothing maximises it without a desktop)."""
    text = ('[System]\r\nRun20ServerCAP=1\r\nFileSYSMode=1\r\nFormInfoSave=1\r\nFormInfoSave_Left=0\r\n'
            'FormInfoSave_Top=0\r\nFormInfoSave_Width=%d\r\nFormInfoSave_Height=%d\r\n' % (WIDTH, HEIGHT))
    with open(os.path.join(program, 'SiteInfo.ini'), 'wb') as f:
        f.write(text.encode('gbk'))


def trade_file(program):
    """The day's trade file of the instrument shown: the newest in "daily" (20-byte records:
    trading minute, the day's volume, open interest, price, three differences)."""
    files = glob.glob(os.path.join(program, 'daily', '*.Acc'))
    if not files:
        return None
    newest = max(files, key=os.path.getmtime)
    with open(newest, 'rb') as f:
        data = f.read()
    return [struct.unpack_from('<Hiii', data, at) for at in range(0, len(data) - len(data) % 20, 20)]


def day_of_trades(program, until_minute, before=()):
    """None while the trade file does not hold the day from the open to until_minute, one
    trade a record (the day's volume never falling, the first record no more than its own
    trade), beginning with the records `before` (the day as an earlier visit held it); else
    the records."""
    records = trade_file(program)
    if not records:
        return None
    first, last = records[0], records[-1]
    volumes = [r[1] for r in records]
    if first[0] > LATEST_OPEN or last[0] < until_minute:
        return None
    if any(b < a for a, b in zip(volumes, volumes[1:])) or first[1] * 20 > last[1]:
        return None
    if records[:len(before)] != list(before):
        return None
    return records


def minute_text(minute):
    return '%02d:%02d' % ((minute // 60 + 5) % 24, minute % 60)


def trading_minute(seconds):
    """The trading minute (counted from 05:00) of a time of the faked clock, on the
    exchange's clock."""
    exchange = time.gmtime(seconds + EXCHANGE_ZONE_SECONDS)
    return (exchange.tm_hour * 60 + exchange.tm_min - 5 * 60) % (24 * 60)


def tick_chart(client, what):
    """Tick图, waited on until the page shows the tick chart's caption and lines."""
    client.click_button('Tick图', '当日走势')
    seen = [None]

    def shown():
        seen[0] = xdrive.page_data(client.display.screenshot(), client.bars, 'Tick图')
        return seen[0] is None
    try:
        client.wait(what, shown, 60)
    except Failure as failure:
        raise Failure('%s: %s' % (failure, seen[0]))


def log_in_service_with_a_second_press(client, display):
    """确定 pressed from the keyboard (Tab from the site list to it), and Space again at once
    while the login runs: 确定 is grey then, and the second press must press nothing (not
    取消 after it, which ends the login and the program). The main window shows a page."""
    login = client.wait('the service\'s login window', lambda: display.windows(xdrive.SERVICE_LOGIN_TITLE), 150)[0]
    # The site list has the keyboard; 确定 is four steps on (user, password, the save box).
    display.key(login, 'Tab', 'Tab', 'Tab', 'Tab')
    display.key(login, 'space', 'space')
    client.wait('the service\'s login window to go after 确定', lambda: not display.windows(xdrive.SERVICE_LOGIN_TITLE), 150)
    client.main = client.wait('the main window with a page after 确定 pressed twice', client.main_window, 150)
    log('确定 pressed twice from the keyboard: the login went on; page %s' % client.page())


def walk(client, display, program, clock):
    log_in_service_with_a_second_press(client, display)
    client.wait_page('实时报价')
    client.find_bars()

    # Tick图: the day's trades from the open to now.
    now = (START[3] - 5) * 60 + START[4]
    tick_chart(client, 'Tick图 to show the tick chart')
    records = client.wait('the day\'s trades from the open to %s' % minute_text(now),
                          lambda: day_of_trades(program, now), 60)
    first_visit = clock.now()
    log('Tick图: the tick chart, %d trades from %s' % (len(records), minute_text(records[0][0])))

    # The quote page while the market trades on, on the clock, which runs as the real one:
    # live quotes, until the clock is past a minute beyond the first visit's trades.
    client.click_button('报价', '实时报价')
    top = xdrive.page_top(display.screenshot(), client.bars)
    traded_on = first_visit + TRADE_ON_SECONDS
    while clock.now() < traded_on:
        time.sleep(min(1.0, traded_on - clock.now()))
    before = [None]

    def traded():
        image = display.screenshot()
        rows, _ = xdrive.quote_rows(image, top)
        table = [image.row((a + b) // 2, 0, image.width - xdrive.BOARD_COLUMN) for a, b in rows]
        changed = before[0] is not None and table != before[0]
        before[0] = table
        return changed
    client.wait('the quote table to take a live trade after the market traded on', traded, 60)
    log('报价: live trades, %d s on the clock after the first visit' % (clock.now() - first_visit))

    # Tick图 again: the whole day still, the first visit's trades first, into a minute the
    # market traded in at least 20 s since.
    later = trading_minute(traded_on - 20)
    tick_chart(client, 'Tick图 again to show the tick chart')
    try:
        records = client.wait('the day\'s trades from the open to %s, the first visit\'s first' % minute_text(later),
                              lambda: day_of_trades(program, later, records), 60)
    except Failure as failure:
        shown = trade_file(program) or []
        raise Failure('%s: %d records%s' % (failure, len(shown),
                                            ', from %s volume %d' % (minute_text(shown[0][0]), shown[0][1]) if shown else ''))
    log('Tick图 again: %d trades from %s to %s' % (len(records), minute_text(records[0][0]), minute_text(records[-1][0])))
    client.check_alive()


# The status bar's mark of a lost link: white on this red (plLinkLost).
LINK_LOST = (192, 0, 0)


def link_lost_shown(image):
    """Whether the status bar, the bottom rows of the screen, shows the lost link's mark."""
    return sum(image.row(y).count(LINK_LOST) for y in range(image.height - 30, image.height)) > 300


def service_ports(work):
    """The quote and login ports the first service printed."""
    with open(os.path.join(work, 'service.log')) as f:
        text = f.read()
    return re.search(r'^quote (\d+)$', text, re.M).group(1), re.search(r'^login (\d+)$', text, re.M).group(1)


def service_gone_and_back(client, display, service, process, clock, work, screenshots):
    """The service ends (its process stopped by its pid) while the quote page shows live
    quotes: the status bar marks the lost link and the quote table's values turn grey,
    standing as they were. The service starts again on its ports: the mark goes and the
    quotes are live again, in their colours. Returns the new service's process."""
    quote_port, login_port = service_ports(work)
    client.click_button('报价', '实时报价')
    top = xdrive.page_top(display.screenshot(), client.bars)
    client.wait('live quotes in their colours before the service ends',
                lambda: xdrive.quote_prices(display.screenshot(), top) >= 300, 60)
    os.kill(process.pid, signal.SIGTERM)
    process.wait()
    seen = [None]

    def told():
        image = display.screenshot()
        seen[0] = (link_lost_shown(image), xdrive.quote_prices(image, top))
        return image if seen[0][0] and seen[0][1] < 50 else None
    try:
        image = client.wait('the lost service to be told (the status bar\'s mark, grey quotes)', told, 120)
    except Failure as failure:
        raise Failure('%s: mark shown %s, %d coloured price pixels' % (failure, seen[0][0], seen[0][1]))
    if screenshots:
        os.makedirs(screenshots, exist_ok=True)
        image.save(os.path.join(screenshots, 'proto20_service_lost.png'))
    log('service ended: the status bar marks the lost link, the quotes are grey')

    # Started again where the program knew it, writing its files into a folder of its own.
    again = os.path.join(work, 'again')
    os.makedirs(again, exist_ok=True)
    output = open(os.path.join(work, 'service-again.log'), 'w+')
    process = subprocess.Popen([service, '--folder', again, '--login-port', login_port, '--quote-port', quote_port],
                               env=clock.env(os.environ), stdout=output, stderr=subprocess.STDOUT,
                               start_new_session=True)

    def started():
        output.seek(0)
        text = output.read()
        if process.poll() is not None:
            raise Failure('the service did not start again: %s' % text.strip())
        return re.search(r'^login \d+$', text, re.M)
    xdrive.wait_until('the service to start again on its ports', started, 60)

    def back():
        image = display.screenshot()
        seen[0] = (link_lost_shown(image), xdrive.quote_prices(image, top))
        return image if not seen[0][0] and seen[0][1] >= 300 else None
    try:
        image = client.wait('the service\'s return to be told (no mark, live quotes)', back, 180)
    except Failure as failure:
        raise Failure('%s: mark shown %s, %d coloured price pixels' % (failure, seen[0][0], seen[0][1]))
    if screenshots:
        image.save(os.path.join(screenshots, 'proto20_service_back.png'))
    log('service back: the mark is gone, the quotes are live again')
    client.check_alive()
    return process


def main():
    run_without_faked_clock()
    parser = argparse.ArgumentParser()
    parser.add_argument('--program', required=True)
    parser.add_argument('--service', required=True)
    parser.add_argument('--screenshots', help='folder for the picture of a failed run')
    args = parser.parse_args()
    for tool in ('Xvfb', 'xdotool', 'import', 'convert'):
        if not shutil.which(tool):
            print('proto20 x11: %s is missing (scripts/setup installs it)' % tool, file=sys.stderr)
            return 1
    library = faked_clock_library()
    if not library:
        print('proto20 x11: libfaketime.so.1 is missing (scripts/setup installs faketime)', file=sys.stderr)
        return 1

    work = tempfile.mkdtemp(prefix='qerno-proto20-x11-')
    service = xvfb = client_process = None
    display = None
    try:
        clock = Clock(work, library)
        program = os.path.join(work, 'program')
        os.makedirs(program)
        service = start_service(args.service, program, clock, work)
        write_site_settings(program)
        xvfb, name = xdrive.start_xvfb(WIDTH, HEIGHT, open(os.path.join(work, 'xvfb.log'), 'w'))
        display = xdrive.Display(name)
        log('service started, display %s' % name)

        run = os.path.join(work, 'run')
        os.makedirs(run, mode=0o700)
        env = dict(display.env, QT_QPA_PLATFORM='xcb', XDG_RUNTIME_DIR=run,
                   XDG_CONFIG_HOME=os.path.join(work, 'config'))
        # The X keyboard library reads its names with strndup() from buffers that end at
        # the length given; the sanitizer's strict string checks take that for an overflow.
        if env.get('ASAN_OPTIONS'):
            env['ASAN_OPTIONS'] += ':strict_string_checks=0'
        client_log = open(os.path.join(work, 'client.log'), 'w')
        client_process = subprocess.Popen([args.program, '--folder', program], env=clock.env(env),
                                          stdout=client_log, stderr=subprocess.STDOUT, start_new_session=True)
        client = xdrive.Client(display, lambda: client_process.poll() is None, log=log)
        walk(client, display, program, clock)
        service = service_gone_and_back(client, display, args.service, service, clock, work, args.screenshots)
        log('every step came about')
        return 0
    except Failure as failure:
        report_failure('proto20 x11', 'proto20_x11_failed.png', failure, display, args.screenshots, client_process, work)
        return 1
    finally:
        stop(client_process)
        stop(service)
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
