#!/usr/bin/env python3
"""Collects a device's configuration listing through brenvix, with pipes only.

    collect.py [--timeout SECONDS] PROMPT COMMAND...
    collect.py 'switch1> ' brenvix ssh admin@switch1

PROMPT is the device's prompt as it prints it, final space included (the
same form as collect.exp takes). brenvix gives the client its terminal, so
the caller needs no pseudo-terminal of its own: plain pipes to its standard
input and output are enough, and what comes back is already plain lines.
The listing goes to standard output without the carriage returns that the
terminal adds. When the session ends early, or stalls, the last lines it
showed (the client's own error, as a rule) go to standard error and the
status is 1.
"""
import argparse
import os
import select
import subprocess
import sys
import time


def giveup(proc, why, data):
    """Ends with the reason and the last lines the session showed."""
    proc.terminate()
    proc.wait()
    sys.stderr.write("collect.py: %s; its last lines:\n" % why)
    seen = data.replace(b"\r", b"").rstrip(b"\n").decode(errors="replace")
    for line in seen.split("\n")[-10:]:
        sys.stderr.write("  %s\n" % line)
    sys.exit(1)


def until(proc, text, timeout):
    """Reads the program's output until it holds text; returns what came."""
    data = b""
    deadline = time.monotonic() + timeout
    fd = proc.stdout.fileno()
    while text not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            giveup(proc, "no %r within %g s" % (text.decode(errors="replace"), timeout), data)
        chunk = os.read(fd, 65536)
        if not chunk:
            giveup(proc, "the session ended before %r" % text.decode(errors="replace"), data)
        data += chunk
    return data


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--timeout", type=float, default=60, help="seconds to wait for the prompt")
    ap.add_argument("prompt", help="the device's prompt, for instance 'switch1> '")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    if not args.command:
        ap.error("a command is needed, for instance: brenvix ssh admin@switch1")
    prompt = args.prompt.encode()

    proc = subprocess.Popen(args.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    until(proc, prompt, args.timeout)
    proc.stdin.write(b"show running-config\n")
    proc.stdin.flush()
    reply = until(proc, prompt, args.timeout)
    proc.stdin.write(b"logout\n")
    proc.stdin.close()
    proc.stdout.read()
    status = proc.wait(timeout=args.timeout)

    listing = reply[: reply.rindex(prompt)].replace(b"\r", b"")
    sys.stdout.buffer.write(listing.lstrip(b"\n"))
    return status


if __name__ == "__main__":
    sys.exit(main())
