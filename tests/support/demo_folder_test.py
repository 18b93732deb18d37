#!/usr/bin/env python3
"""The demo's program folder started twice, as scripts/demo writes it before each start
(`xdrive.py folder`): what the user set between the two (选项's switches, the page
favourites, 交易设置, keys of the site the demo does not know) stays as it was; the site's
new ports and the account are written again."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
XDRIVE = os.path.join(HERE, '..', '..', 'tools', 'xdrive', 'xdrive.py')


def start(program, udp, tcp, request, push, *extra):
    """The folder step of scripts/demo."""
    subprocess.run([sys.executable, XDRIVE, 'folder', '--program', program, '--site', udp, tcp,
                    '--trade', request, push, *extra], check=True)


def read(program, name):
    with open(os.path.join(program, name), 'rb') as f:
        return f.read().decode('gbk')


def write(program, name, text):
    with open(os.path.join(program, name), 'wb') as f:
        f.write(text.encode('gbk'))


def changed(text, old, new):
    """The file with one line changed, as the program writes a key back."""
    assert old in text, old
    return text.replace(old, new, 1)


def section_with(text, section, line):
    """The file with a key the program added at the end of a section."""
    start = text.index('[%s]\r\n' % section)
    end = text.find('\r\n[', start)
    end = len(text) if end < 0 else end + 2
    return text[:end] + line + '\r\n' + text[end:]


class DemoFolderTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix='qerno-demo-folder-')
        self.program = os.path.join(self.work.name, 'program')

    def tearDown(self):
        self.work.cleanup()

    def test_a_new_folder_names_the_site_the_account_and_the_trading_server(self):
        start(self.program, '40001', '40002', '40003', '40004')
        site = read(self.program, 'SiteInfo.ini')
        for line in ('[System]', 'LastVisitName=模拟站点', 'FileSYSMode=1', 'SavePass=1', 'Entrust_GZ=1',
                     'EntrustShowForm=1', 'Run20ServerCAP=0', '[模拟站点]', 'IP=127.0.0.1', 'UDP=40001',
                     'Tcp=40002', 'UserName=10001', 'PassWd=ZGVtbw'):
            self.assertIn(line + '\r\n', site)
        self.assertLess(site.index('Run20ServerCAP'), site.index('[模拟站点]'))
        trade = read(self.program, 'config_Entrust.ini')
        for line in ('[host]\r\n模拟交易=127.0.0.1', '[Port]\r\n模拟交易=40003', '[hbPort]\r\n模拟交易=40004',
                     '[Last]\r\nIndex=模拟交易', '[模拟交易]\r\nUserName=demo', '[Config]\r\nenturstSure=1'):
            self.assertIn(line + '\r\n', trade)
        self.assertFalse([name for name in os.listdir(self.program) if name.endswith('.writing')])

    def test_what_the_user_set_between_two_starts_stays(self):
        start(self.program, '40001', '40002', '40003', '40004')
        # The user's changes, as the program writes them: 选项 › 页面收藏栏 and 窗体模式显示网上
        # 交易, 保存密码 cleared at a login, the favourites, a key of the site's own; in
        # 交易设置 no question before an order, and a second trading server.
        site = read(self.program, 'SiteInfo.ini')
        site = changed(site, 'EntrustShowForm=1', 'EntrustShowForm=0')
        site = changed(site, 'SavePass=1', 'SavePass=0')
        site = changed(site, 'PassWd=ZGVtbw', 'PassWd=')
        site = section_with(site, 'System', 'PageSC=1')
        site = section_with(site, 'System', 'NewsTypeBOX=0')
        site = section_with(site, '模拟站点', 'Tel=欢迎')
        site += '[页面收藏]\r\nK线=1\r\n; 自己的注释\r\n'
        write(self.program, 'SiteInfo.ini', site)
        trade = read(self.program, 'config_Entrust.ini')
        trade = changed(trade, 'enturstSure=1', 'enturstSure=0')
        trade = section_with(trade, 'host', '期货公司=10.0.0.8')
        trade = changed(trade, 'Index=模拟交易', 'Index=期货公司')
        write(self.program, 'config_Entrust.ini', trade)

        start(self.program, '50001', '50002', '50003', '50004')
        # Every line as the user left it; only the ports, and the password the demo logs in
        # with, written again.
        expected = site.replace('UDP=40001', 'UDP=50001').replace('Tcp=40002', 'Tcp=50002')
        expected = expected.replace('PassWd=\r\n', 'PassWd=ZGVtbw\r\n')
        self.assertEqual(read(self.program, 'SiteInfo.ini'), expected)
        expected = trade.replace('模拟交易=40003', '模拟交易=50003').replace('模拟交易=40004', '模拟交易=50004')
        self.assertEqual(read(self.program, 'config_Entrust.ini'), expected)

        # A run driven from outside sets again what its drive relies on (the trading window
        # of its own, the question before an order, the window over the screen) and keeps
        # the rest.
        start(self.program, '50001', '50002', '50003', '50004', '--size', '1280', '1024')
        site = read(self.program, 'SiteInfo.ini')
        for line in ('EntrustShowForm=1', 'PageSC=1', 'NewsTypeBOX=0', 'SavePass=0', 'Tel=欢迎', 'K线=1',
                     '; 自己的注释', 'FormInfoSave=1', 'FormInfoSave_Width=1280', 'FormInfoSave_Height=1024'):
            self.assertIn(line + '\r\n', site)
        self.assertNotIn('EntrustShowForm=0', site)
        trade = read(self.program, 'config_Entrust.ini')
        self.assertIn('enturstSure=1\r\n', trade)
        self.assertIn('期货公司=10.0.0.8\r\n', trade)

    def test_every_product_of_the_site_has_its_lot_size_and_the_users_own_stay(self):
        # The trading window's floating profit is the price difference times the lots times
        # the units a lot: without the file 2 lots of 沪金 0.04 below read -0.08, not -80.
        start(self.program, '40001', '40002', '40003', '40004')
        lots = read(self.program, 'JYCodeInfo.ini')
        self.assertTrue(lots.startswith('[CodeHand]\r\n'), lots)
        for line in ('au=1000', 'cu=5', 'rb=10', 'i=100', 'SR=10', 'IF=300', 'T=10000'):
            self.assertIn('\r\n' + line + '\r\n', lots)
        with open(os.path.join(HERE, '..', '..', 'tools', 'peers', 'site19_market.cpp'), encoding='utf-8') as f:
            products = re.findall(r'\{"[^"]+", "([A-Za-z]+)", [1-4], ', f.read())
        self.assertGreaterEqual(len(products), 40)
        for product in products:
            self.assertRegex(lots, r'\r\n%s=[1-9][0-9]*\r\n' % product)
        # A broker's own sizes, put in by hand, are kept at the next start.
        write(self.program, 'JYCodeInfo.ini', changed(lots, 'au=1000', 'au=1'))
        start(self.program, '40001', '40002', '40003', '40004')
        self.assertIn('\r\nau=1\r\n', read(self.program, 'JYCodeInfo.ini'))

    def test_keys_are_found_as_the_program_finds_them(self):
        # Another letter case, blanks around the names, a header repeated later, and keys
        # the demo needs missing from a folder written by hand.
        os.makedirs(self.program)
        write(self.program, 'SiteInfo.ini',
              '[system]\r\n lastvisitname = 别的站点\r\nPageSC=1\r\n\r\n[ 模拟站点 ]\r\nip=10.1.1.1\r\n'
              '[SYSTEM]\r\nVoicePrice=1\r\n')
        start(self.program, '40001', '40002', '40003', '40004')
        site = read(self.program, 'SiteInfo.ini')
        self.assertTrue(site.startswith('[system]\r\nLastVisitName=模拟站点\r\nPageSC=1\r\n'), site)
        self.assertIn('[ 模拟站点 ]\r\nIP=127.0.0.1\r\n', site)
        self.assertEqual(site.count('LastVisitName'), 1)
        self.assertEqual(site.count('IP='), 1)
        self.assertEqual(site.count('[模拟站点]'), 0)
        for line in ('VoicePrice=1', 'UDP=40001', 'Tcp=40002', 'Run20ServerCAP=0', 'FileSYSMode=1'):
            self.assertIn(line + '\r\n', site)


if __name__ == '__main__':
    unittest.main()
