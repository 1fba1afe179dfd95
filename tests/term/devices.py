#!/usr/bin/env python3
"""Writes the device shapes as recordings beside this script: what network
devices are known to send (pagers and their erasing, CUP-drawn screens,
probes, colour prompts, a long command scrolled sideways), and the line
edits of a terminal one by one. Each is a list of reads with the delay
before each; a long delay (400 ms and more) is where a person reads or
the device waits for a key.

    devices.py [NAME...]"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, HERE)
import recfile  # noqa: E402

E = "\x1b"


def config(n, first=1):
    return ["interface GigabitEthernet0/%d\r\n description uplink to core %d\r\n" % (i, i)
            for i in range(first, first + n)]


def pager(prompt, erase, lines=8, pages=3, end="R1#"):
    """Pages of output, each followed by the pager's prompt, a pause for the
    key, and the prompt's erasing, glued to the next page's first line."""
    ch = [(0, "show running-config\r\n")]
    for p in range(pages):
        body = config(lines, 1 + p * lines)
        if p:
            ch.append((600, erase + body[0]))
            body = body[1:]
        ch += [(3, b) for b in body]
        ch.append((2, prompt))
    ch.append((600, erase + "end\r\n" + end))
    return ch


def ios_long(cols=132):
    """IOS echoes a command that would reach the window's last column by
    going back over it and writing it again 10 characters further on, a $
    in place of what went off the left."""
    prompt = "R1(config)#"
    cmd = ("ip access-list extended permit tcp host 10.0.0.1 host 10.0.0.2 eq 22 log remark"
           " this line goes on and on past the end of the window and further still")
    ch = [(0, prompt)]
    off = 0  # characters of the command scrolled off the left
    for pos in range(1, len(cmd) + 1):
        if len(prompt) + pos - off >= cols - 1:
            back = pos - 1 - off
            off += 10
            ch.append((15, "\b" * back + "$" + cmd[off + 1:pos]))
        else:
            ch.append((15, cmd[pos - 1]))
    ch.append((300, "\r\n% Invalid input detected at '^' marker.\r\n\r\n" + prompt))
    return ch


SHAPES = {
    "cisco_more_bs": ("Cisco IOS: a --More-- pager erased with backspaces, spaces, backspaces",
                      pager(" --More-- ", "\b" * 10 + " " * 10 + "\b" * 10)),
    "cisco_more_cr": ("Cisco IOS: a --More-- pager erased with CR, spaces, CR",
                      pager(" --More-- ", "\r" + " " * 10 + "\r")),
    "juniper_more": ("Juniper: a ---(more NN%)--- pager erased with CR and ESC [K",
                     [(0, "show interfaces terse\r\n")]
                     + [(3, "ge-0/0/%d               up    up\r\n" % i) for i in range(20)]
                     + [(2, "---(more 45%)---"), (700, "\r" + E + "[Kge-0/0/20               up    up\r\n")]
                     + [(3, "ge-0/0/%d               up    down\r\n" % i) for i in range(21, 30)]
                     + [(2, "---(more 100%)---"), (700, "\r" + E + "[K\r\n{master:0}\r\nuser@mx> ")]),
    "huawei_more": ("Huawei VRP: a ---- More ---- pager erased with ESC [42D and ESC [K",
                    pager("  ---- More ----", E + "[42D" + E + "[K", end="<HUAWEI>")),
    "huawei_more_sp": ("Huawei VRP: the pager erased with ESC [42D, 42 spaces, ESC [42D",
                       pager("  ---- More ----", E + "[42D" + " " * 42 + E + "[42D", end="<HUAWEI>")),
    "fortinet_more": ("FortiOS: a --More-- pager erased with CR, spaces, CR",
                      pager("--More-- ", "\r         \r", lines=6, end="FGT # ")),
    "hp_procurve": ("HP ProCurve: a screen drawn with cursor positions, a scrolling region and "
                    "the prompt on the last row", [
                        (0, E + "[?25l" + E + "[2J" + E + "[?7h" + E + "[1;24r" + E + "[?6l" + E + "[1;1H"),
                        (5, E + "[1;1HHP J4899A ProCurve Switch 2650" + E + "[2;1H" + E + "[K"
                         + E + "[3;1HSoftware revision H.10.50" + E + "[4;1H" + E + "[K"
                         + E + "[5;1HCopyright (C) 1991-2005 Hewlett-Packard Co.  All Rights Reserved."),
                        (5, E + "[24;1H" + E + "[?25hProCurve Switch 2650# "),
                        (500, "s"), (150, "h"), (120, "o"), (130, "w"), (140, " "), (120, "v"),
                        (110, "e"), (120, "r"),
                        (300, E + "[24;1H" + E + "[2KProCurve Switch 2650# show ver\r\n"),
                        (20, E + "[24;1H" + E + "[2K  Image stamp:    /sw/code/build/btm(ETS_H_10_XX)\r\n"),
                        (3, E + "[24;1H" + E + "[2K                  Jan 13 2005 11:44:07\r\n"),
                        (3, E + "[24;1H" + E + "[2K  Boot Image:     Primary\r\n"),
                        (3, E + "[24;1H" + E + "[2K\r\n"),
                        (3, E + "[24;1H" + E + "[2KProCurve Switch 2650# "),
                    ], "screen"),
    "mikrotik": ("MikroTik RouterOS: a colour banner, a cursor-position probe answered, a colour prompt", [
        (0, "\r\n\r\n\r\n" + E + "[1;31m  MMM      MMM       KKK" + E + "[m" + E + "[1;37m"
         "                          TTTTTTTTTTT      KKK" + E + "[m\r\n"),
        (2, "\r\n  MikroTik RouterOS 6.49.7 (c) 1999-2022       https://www.mikrotik.com/\r\n\r\n"),
        (20, "\r" + E + "[6n"),
        (300, "\r" + E + "[K" + E + "[m" + E + "[36m[" + E + "[m" + E + "[1;36madmin" + E + "[m"
         + E + "[36m@" + E + "[m" + E + "[1;34mMikroTik" + E + "[m" + E + "[36m]" + E + "[m > "),
        (600, "/system identity print"),
        (200, "\r\n" + E + "[m  name: MikroTik\r\n"),
        (5, E + "[m" + E + "[36m[" + E + "[m" + E + "[1;36madmin" + E + "[m" + E + "[36m@" + E + "[m"
         + E + "[1;34mMikroTik" + E + "[m" + E + "[36m]" + E + "[m > "),
    ]),
    "login_probe": ("A login that asks what the terminal is, then where its cursor stands", [
        (0, "Welcome\r\n" + E + "[c"),
        (200, "Login: " + E + "[6n"),
        (500, "admin\r\nPassword: "),
        (700, "\r\n" + E + "]0;router\aLast login: never\r\nrouter> "),
    ]),
    "ios_long": ("Cisco IOS: a command longer than the window scrolled sideways with a $ ahead",
                 ios_long()),
    "colour_prompt": ("A colour prompt, a command and its output, the prompt again", [
        (0, E + "[1;32mR1" + E + "[0m# "),
        (500, "s"), (100, "h"), (100, "o"), (100, "w"), (100, " "), (100, "c"), (100, "l"),
        (100, "o"), (100, "c"), (100, "k"),
        (300, "\r\n*" + E + "[1m10:41:07.123" + E + "[0m UTC Mon Mar 4 2024\r\n" + E + "[1;32mR1" + E + "[0m# "),
    ]),
    "switch_echo": ("A switch that echoes each key as the key, a space and ESC [1D", [
        (0, "switch> ")] + [(150, c + " " + E + "[1D") for c in "show"] + [
        (200, "\r\n"), (20, "show: incomplete command\r\nswitch> ")]),
    "progress_cr": ("A device's progress on one line: CR, a redraw, a pause while it works", [
        (0, "copy flash: tftp:\r\n"),
        (5, "Erasing flash:  10%"), (400, "\rErasing flash:  40%"), (400, "\rErasing flash: 100%"),
        (400, "\r" + E + "[KDone, 1024 bytes copied\r\nR1#"),
    ]),
    "bar_cha": ("A bar redrawn after ESC [1G, ESC [nG and ESC [nX", [
        (0, " 10%"), (300, E + "[1G 20%"), (300, E + "[1G100%\r\n"),
        (5, "[....]" + E + "[2G#"), (300, E + "[3G#"), (300, E + "[4G##" + E + "[7G done\r\n"),
        (5, "abcdef\r" + E + "[3Xx\r\n"),
    ]),
    "edits": ("Line edits: DCH, ICH, insert mode, EL 1 and 2, save and restore, CUF past the end", [
        (0, "abcdef\r" + E + "[2P\r\n"),
        (5, "abcdef\r" + E + "[2@XY\r\n"),
        (5, "abcdef\r" + E + "[4hXY" + E + "[4l\r\n"),
        (5, "abcdef" + E + "[3D" + E + "[1K\r\n"),
        (5, "abcdef" + E + "[2Kxyz\r\n"),
        (5, "abc" + E + "7def" + E + "8X\r\n"),
        (5, "ab" + E + "[5Cc\r\n"),
        (5, "abcdef"), (400, "\rX\r\n"),
        (5, "name: old value"), (400, "\r" + E + "[6Cnew" + E + "[K\r\n"),
    ]),
    "cells": ("Cells: wide characters, a combining mark, TAB stops, a bell", [
        (0, "\u65e5\u672c\b\bX\r\n"),
        (5, "cafe\u0301 ok\r\n"),
        (5, "kl\r\t\r\n"),
        (5, "ab\tc\td\r\n"),
        (5, "\tindented\r\n"),
        (5, "bell\a here\r\n"),
        (5, "\u00fcber \u4e2d\u6587 x\b\by\r\n"),
    ]),
    "bare_lf": ("A client with output processing off: bare LF keeps the column", [
        (0, "one\ntwo\r\nthree\n\rfour\r\n"),
        (5, "prompt> "),
    ]),
    "latin1": ("A device that sends ISO 8859-1: bytes that are not UTF-8 stay one cell each", [
        (0, b"Temp\xe9rature: 21\xb0C\r\n"),
        (5, b"caf\xe9\bE\r\n"),
        (5, b"> "),
    ]),
    "title_bell": ("Title strings ended by BEL and by ESC \\, bells, a prompt after them", [
        (0, E + "]0;user@host: ~\a" + "$ ls\r\n"),
        (5, "a  b  c\r\n"),
        (5, E + "]2;other title" + E + "\\" + "\a$ "),
    ]),
}


def main():
    names = sys.argv[1:] or list(SHAPES)
    for n in names:
        title, chunks, *kind = SHAPES[n]
        rec = recfile.Recording(title, kind=kind[0] if kind else "lines",
                                notes=["made by devices.py"])
        rec.chunks = [(d, c if isinstance(c, bytes) else c.encode("utf-8")) for d, c in chunks]
        with open(os.path.join(HERE, n + ".rec"), "w", encoding="utf-8") as f:
            f.write(rec.dump())
        print("%s: %d reads, %d bytes" % (n, len(rec.chunks), len(rec.data())))


if __name__ == "__main__":
    main()
