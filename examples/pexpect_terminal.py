#!/usr/bin/env python3
"""Collects a device's configuration listing over pexpect, its reads read
by brenvix.Terminal as a terminal reads them.

    pexpect_terminal.py [--timeout SECONDS] PROMPT COMMAND...
    pexpect_terminal.py 'switch1> ' ssh admin@switch1
    pexpect_terminal.py 'sw1> ' build/menudevice sw1

pexpect runs COMMAND on a pseudo-terminal of 24 x 132. Each read goes to
the Terminal, which returns the lines that ended; when the device has
been quiet for 50 ms, settle() returns the current line as drawn, and the
device is at its prompt when that line is PROMPT (final space included).
The Terminal's answers to the device's queries (where the cursor is, say)
go back to it. The listing goes to standard output as plain lines; when
the session ends early or stalls, the last lines it showed go to standard
error and the status is 1.
"""
import argparse
import sys
import time

import pexpect

import brenvix

QUIET = 0.05  # seconds without a byte after which the device is waiting


class Session:
    def __init__(self, command, timeout):
        self.timeout = timeout
        self.term = brenvix.Terminal(24, 132)
        self.child = pexpect.spawn(command[0], command[1:], dimensions=(24, 132))
        self.seen = []  # every line, for the message when it goes wrong

    def until(self, prompt):
        """Reads until the device shows prompt; returns the lines that ended
        on the way."""
        got = []
        deadline = time.monotonic() + self.timeout
        while True:
            try:
                data = self.child.read_nonblocking(4096, timeout=QUIET)
            except pexpect.TIMEOUT:
                *ended, current = self.term.settle()
                got += ended
                if current == prompt:
                    self.seen += got
                    return got
                if time.monotonic() > deadline:
                    self.giveup("no %r within %g s" % (prompt.decode(errors="replace"),
                                                       self.timeout), got + [current])
                continue
            except pexpect.EOF:
                self.giveup("the session ended before %r" % prompt.decode(errors="replace"),
                            got + self.term.end())
            got += self.term.feed(data)
            answers = self.term.answers()
            if answers:
                self.child.send(answers)

    def send(self, line):
        self.child.send(line + b"\r")

    def close(self):
        """Waits for the device to end the session, then for its status."""
        try:
            while self.child.read_nonblocking(4096, timeout=self.timeout):
                pass
        except (pexpect.EOF, pexpect.TIMEOUT):
            pass
        self.child.close(force=True)
        self.term.close()
        return self.child.exitstatus or 0

    def giveup(self, why, got):
        self.child.close(force=True)
        sys.stderr.write("pexpect_terminal.py: %s; its last lines:\n" % why)
        shown = self.seen + got
        while shown and not shown[-1]:
            shown.pop()
        for line in shown[-10:]:
            sys.stderr.write("  %s\n" % line.decode(errors="replace"))
        sys.exit(1)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--timeout", type=float, default=60, help="seconds to wait for the prompt")
    ap.add_argument("prompt", help="the device's prompt, for instance 'switch1> '")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    if not args.command:
        ap.error("a command is needed, for instance: ssh admin@switch1")
    prompt = args.prompt.encode()

    s = Session(args.command, args.timeout)
    s.until(prompt)
    s.send(b"show running-config")
    lines = s.until(prompt)
    s.send(b"logout")
    status = s.close()

    # The first line is the prompt with the command's echo.
    for line in lines[1:]:
        sys.stdout.buffer.write(line + b"\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
