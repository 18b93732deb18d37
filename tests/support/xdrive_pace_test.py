#!/usr/bin/env python3
"""The X driver's waits follow the machine by the rule of the C++ tests' waits
(tests/support/deadline_scale.h): the same cases (machine_pace_cases.txt), the same
scripted machine, and a bounded program run."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools', 'xdrive'))
import xdrive  # noqa: E402


def pace_cases(kind):
    cases = []
    with open(os.path.join(HERE, 'machine_pace_cases.txt'), encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            fields = line.split('|')
            if fields[0] == kind:
                cases.append(fields[1:])
    return cases


def figure(text):
    return None if text == '-' else float(text)


class ScriptedMachine:
    """A machine of 8 cores whose load the test sets, on a clock the test moves."""

    def __init__(self):
        self.now = 0.0
        self.load = '0.10 0.10 0.10 1/300 1'
        self.reads = 0

    def pace(self, hand_set=None):
        def read():
            self.reads += 1
            return self.load
        return xdrive.MachinePace(hand_set, read, 8, lambda: self.now)

    def set_load(self, ready, minute):
        self.load = '%f 1.0 1.0 %d/%d 1' % (minute, ready + 1, ready + 900)


class MachinePaceTest(unittest.TestCase):
    def test_the_rule_reads_as_the_cpp_tests_read_it(self):
        for kind, check in (('scale', lambda c: self.assertEqual(xdrive.parse_deadline_scale(c[0]), figure(c[1]), c)),
                            ('load', self.check_load),
                            ('share', lambda c: self.assertEqual(xdrive.load_scale(float(c[0]), int(c[1])),
                                                                 float(c[2]), c))):
            cases = pace_cases(kind)
            self.assertGreaterEqual(len(cases), 5, kind)
            for case in cases:
                check(case)

    def check_load(self, case):
        load = xdrive.parse_load_average(case[0])
        minute = figure(case[1])
        self.assertEqual(load, None if minute is None else (minute, int(case[2])), case)

    def test_the_pace_follows_the_load_while_a_hand_set_scale_wins(self):
        machine = ScriptedMachine()
        pace = machine.pace()
        self.assertEqual(pace.scale(), 1)
        machine.set_load(40, 1.0)
        machine.now += xdrive.LOAD_WINDOW + 0.001
        self.assertEqual(pace.scale(), 5)
        reads = machine.reads
        machine.now += xdrive.LOOK_EVERY / 2
        self.assertEqual(pace.scale(), 5)
        self.assertEqual(machine.reads, reads)
        machine.set_load(0, 1.0)
        machine.now += xdrive.LOOK_EVERY
        self.assertEqual(pace.scale(), 2.5)
        machine.set_load(0, 24.0)
        machine.now += xdrive.LOAD_WINDOW + 0.001
        self.assertEqual(pace.scale(), 3)
        machine.set_load(0, 0.5)
        machine.now += xdrive.LOAD_WINDOW + 0.001
        self.assertEqual(pace.scale(), 1)
        machine.load = 'garbage'
        machine.now += xdrive.LOAD_WINDOW + 0.001
        self.assertEqual(pace.scale(), 1)

        busy = ScriptedMachine()
        busy.set_load(80, 80)
        self.assertEqual(busy.pace(2.0).scale(), 2)
        self.assertEqual(busy.reads, 0)

    def test_a_budget_is_spent_in_the_time_the_machine_gives(self):
        # The load of each second, threads ready beside the reader; the idle budget; the
        # least and most wall time until it is spent (as the C++ test's cases).
        cases = [
            ('idle', [0] * 4, 3, 3, 3),
            ('busy from the start', [32] * 13, 3, 12, 12),
            ('load after a second', [0] + [32] * 12, 3, 6, 9),
            ('load for two seconds', [0, 32, 32] + [0] * 6, 3, 4, 6),
        ]
        for name, loads, idle, least, most in cases:
            machine = ScriptedMachine()
            pace = machine.pace()
            machine.set_load(loads[0], 0)
            budget = xdrive.Budget(idle, pace)
            waited = 0.0
            while not budget.spent():
                self.assertLess(waited, 60, name)
                machine.set_load(loads[int(waited + 1e-9)], 0)
                look = min(budget.next_look(0.1), 0.1)
                self.assertGreaterEqual(look, 0.001)
                machine.now += look
                waited += look
            # Within a few steps' rounding: the steps are sums of fractions of a second.
            self.assertGreaterEqual(waited, least - 0.01, name)
            self.assertLessEqual(waited, most + 0.01, name)

    def test_a_program_run_ends_at_its_budget_and_keeps_its_output(self):
        out = xdrive.run(['sh', '-c', 'cat; echo done'], input=b'piped ', capture_output=True)
        self.assertEqual(out.returncode, 0)
        self.assertEqual(out.stdout, b'piped done\n')
        # An input larger than a pipe holds, to a program that reads it only after the first
        # look has run out: all of it arrives (a picture to save, as the X tests pass).
        out = xdrive.run(['sh', '-c', 'sleep 1.5; wc -c'], input=b'x' * (1 << 20), capture_output=True, text=True)
        self.assertEqual(out.stdout.strip(), str(1 << 20))
        with self.assertRaises(subprocess.TimeoutExpired):
            xdrive.run(['sleep', '30'], timeout=0.3)
        with self.assertRaises(subprocess.CalledProcessError):
            xdrive.run(['false'], check=True)


if __name__ == '__main__':
    unittest.main()
