#!/usr/bin/env python3
"""The README's first session up to its first order, on the demo's own program folder (as
scripts/demo writes it), the simulated site and trading server on loopback, a virtual X
display and nothing but real X input: log in, open the trading window from the menu, log
in to the trading server, fill the ticket from a quote row's ask, type the lots, press
下单. The order is asked about before it leaves and reaches the trading server only once
the question is answered; it is listed, filled in part, and its rest cancelled by a
double click.

    first_order_x11_test.py --program qerno --site qerno-site19 --tradepeer qerno-tradepeer

Exits 0 when every step came about; otherwise 1 with the step that did not, the program's
output and a screenshot of the screen beside the build's other test screenshots.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools', 'xdrive'))
sys.path.insert(0, HERE)
import xdrive  # noqa: E402
from xdrive import Failure  # noqa: E402
import first_run_x11_test as first_run  # noqa: E402

WIDTH, HEIGHT = first_run.WIDTH, first_run.HEIGHT


def log(text):
    print('first order: ' + text, flush=True)


def start_tradepeer(tradepeer, folder):
    """The simulated trading server as the demo starts it; returns (process, log path,
    request port, push port)."""
    path = os.path.join(folder, 'trade.log')
    output = open(path, 'w+')
    process = subprocess.Popen([tradepeer, '--fill-after', '3000', '--log-requests'],
                               env=first_run.with_faked_clock(os.environ), stdout=output,
                               stderr=subprocess.STDOUT, start_new_session=True)

    def ports():
        output.seek(0)
        match = re.search(r'^qerno-tradepeer on [0-9.]+ request (\d+) push (\d+)', output.read(), re.M)
        if process.poll() is not None:
            raise Failure('the simulated trading server ended')
        return match.groups() if match else None
    request, push = xdrive.wait_until('the simulated trading server to print its ports', ports, 30)
    return process, path, request, push


def main():
    first_run.run_without_faked_clock()
    parser = argparse.ArgumentParser()
    parser.add_argument('--program', required=True)
    parser.add_argument('--site', required=True)
    parser.add_argument('--tradepeer', required=True)
    parser.add_argument('--screenshots', help='folder for the picture of a failed run')
    args = parser.parse_args()
    for tool in ('Xvfb', 'xdotool', 'import', 'convert'):
        if not shutil.which(tool):
            print('first order: %s is missing (scripts/setup installs it)' % tool, file=sys.stderr)
            return 1

    work = tempfile.mkdtemp(prefix='qerno-first-order-')
    site = trader = xvfb = client_process = None
    display = None
    try:
        site, udp, tcp = first_run.start_site(args.site, work)
        trader, trade_log, request, push = start_tradepeer(args.tradepeer, work)
        program = os.path.join(work, 'program')
        xdrive.write_demo_folder(program, udp, tcp, request, push, size=(WIDTH, HEIGHT))
        xvfb, name = xdrive.start_xvfb(WIDTH, HEIGHT, open(os.path.join(work, 'xvfb.log'), 'w'))
        display = xdrive.Display(name)
        log('site udp %s tcp %s, trading server %s/%s, display %s' % (udp, tcp, request, push, name))

        run = os.path.join(work, 'run')
        os.makedirs(run, mode=0o700)
        env = dict(display.env, QT_QPA_PLATFORM='xcb', XDG_RUNTIME_DIR=run,
                   XDG_CONFIG_HOME=os.path.join(work, 'config'))
        # As the first-run test: the X keyboard library's names are read with strndup().
        if env.get('ASAN_OPTIONS'):
            env['ASAN_OPTIONS'] += ':strict_string_checks=0'
        client_log = open(os.path.join(work, 'client.log'), 'w')
        client_process = subprocess.Popen([args.program, '--folder', program], env=first_run.with_faked_clock(env),
                                          stdout=client_log, stderr=subprocess.STDOUT, start_new_session=True)
        client = xdrive.Client(display, lambda: client_process.poll() is None, log=log)
        client.log_in()
        client.close_notice()
        client.find_bars()
        pictures = os.path.join(work, 'pictures')
        os.makedirs(pictures)
        xdrive.first_order(client, trade_log, pictures)
        client.check_alive()
        log('every step came about')
        return 0
    except Failure as failure:
        first_run.report_failure('first order', 'first_order_x11_failed.png', failure, display, args.screenshots,
                                 client_process, work)
        return 1
    finally:
        first_run.stop(client_process)
        first_run.stop(trader)
        first_run.stop(site)
        first_run.stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
