#!/usr/bin/env python3
"""Collects a device's configuration listing over a paramiko channel,
its reads cleaned by brenvix.Cleaner.

    paramiko_clean.py [--port N] [--key FILE] [--known-hosts FILE]
                      [--no-pty] [--timeout SECONDS] PROMPT USER@HOST
    paramiko_clean.py 'switch1> ' admin@switch1

PROMPT is the device's prompt as it prints it, final space included. The
channel's reads go through one Cleaner, which returns the text that is
settled (a sequence cut between two reads is held until its end comes),
so the prompt is found in the cleaned text however the reads fell. The
host key must be known (the system's known hosts, or --known-hosts); the
key is --key, else the agent's or the user's own. --no-pty asks for no
remote terminal. The listing goes to standard output without carriage
returns; when the session ends early or stalls, the last lines it showed
go to standard error and the status is 1.
"""
import argparse
import socket
import sys
import time

import paramiko

import brenvix


class Session:
    def __init__(self, args):
        user, _, host = args.target.rpartition("@")
        self.client = paramiko.SSHClient()
        self.client.load_system_host_keys()
        if args.known_hosts:
            self.client.load_host_keys(args.known_hosts)
        self.client.set_missing_host_key_policy(paramiko.RejectPolicy())
        self.client.connect(host, port=args.port, username=user or None,
                            key_filename=args.key, allow_agent=not args.key,
                            look_for_keys=not args.key, timeout=args.timeout)
        self.chan = self.client.get_transport().open_session()
        if not args.no_pty:
            self.chan.get_pty(term="vt100", width=132, height=24)
        self.chan.invoke_shell()
        self.cleaner = brenvix.Cleaner()
        self.timeout = args.timeout
        self.text = bytearray()  # all the cleaned text, for the message on failure

    def until(self, prompt):
        """Reads until the cleaned text ends with prompt; returns the text
        that came, prompt and all."""
        start = len(self.text)
        deadline = time.monotonic() + self.timeout
        while not self.text.endswith(prompt) or len(self.text) - start < len(prompt):
            left = deadline - time.monotonic()
            if left <= 0:
                self.giveup("no %r within %g s" % (prompt.decode(errors="replace"), self.timeout))
            self.chan.settimeout(left)
            try:
                data = self.chan.recv(4096)
            except socket.timeout:
                continue
            if not data:
                self.text += self.cleaner.end()
                self.giveup("the session ended before %r" % prompt.decode(errors="replace"))
            self.text += self.cleaner.feed(data)
        return bytes(self.text[start:])

    def send(self, line):
        self.chan.sendall(line + b"\r")

    def close(self):
        """Reads to the end of the session, then gives its exit status."""
        self.chan.settimeout(self.timeout)
        try:
            while self.chan.recv(4096):
                pass
        except socket.timeout:
            pass
        status = self.chan.recv_exit_status() if self.chan.exit_status_ready() else 0
        self.client.close()
        self.cleaner.close()
        return status

    def giveup(self, why):
        self.client.close()
        sys.stderr.write("paramiko_clean.py: %s; its last lines:\n" % why)
        seen = bytes(self.text).replace(b"\r", b"").rstrip(b"\n").decode(errors="replace")
        for line in seen.split("\n")[-10:]:
            sys.stderr.write("  %s\n" % line)
        sys.exit(1)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--port", type=int, default=22)
    ap.add_argument("--key", help="the private key to log in with")
    ap.add_argument("--known-hosts", help="a known hosts file beside the system's")
    ap.add_argument("--no-pty", action="store_true", help="ask for no remote terminal")
    ap.add_argument("--timeout", type=float, default=60, help="seconds to wait for the prompt")
    ap.add_argument("prompt", help="the device's prompt, for instance 'switch1> '")
    ap.add_argument("target", help="USER@HOST")
    args = ap.parse_args()
    prompt = args.prompt.encode()

    s = Session(args)
    s.until(prompt)
    s.send(b"show running-config")
    reply = s.until(prompt)
    s.send(b"logout")
    status = s.close()

    # The reply: the command's echo on the first line (with a remote
    # terminal), the listing, the prompt.
    lines = reply[: -len(prompt)].replace(b"\r", b"").split(b"\n")
    while lines and (not lines[0] or lines[0] == b"show running-config"):
        del lines[0]
    sys.stdout.buffer.write(b"\n".join(lines).rstrip(b"\n") + b"\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
