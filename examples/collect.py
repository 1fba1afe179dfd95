#!/usr/bin/env python3
"""Collects a device's configuration listing through brenvix, with pipes only.

    collect.py [--prompt PROMPT] COMMAND...
    collect.py --prompt 'switch1> ' brenvix ssh admin@switch1

brenvix gives the client its terminal, so the caller needs no pseudo-terminal
of its own: plain pipes to its standard input and output are enough, and what
comes back is already plain lines. The listing goes to standard output.
"""
import argparse
import os
import select
import subprocess
import sys
import time


def until(proc, text, timeout):
    """Reads the program's output until it holds text; returns what came."""
    data = b""
    deadline = time.monotonic() + timeout
    fd = proc.stdout.fileno()
    while text not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            sys.exit("collect.py: timed out waiting for %r" % text)
        chunk = os.read(fd, 65536)
        if not chunk:
            sys.exit("collect.py: the session ended while waiting for %r" % text)
        data += chunk
    return data


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--prompt", default="> ", help="the device's prompt")
    ap.add_argument("--timeout", type=float, default=60)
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
