#!/usr/bin/env python3
"""Local clients of the engine's socket that break its rules, as a table: each row sends what it
sends and says what the engine must answer. Prints one line per row, "ok - ..." or "not ok - ...",
and ends with status 1 when any row failed. Usage: hostile_clients.py SOCKET"""
import socket
import sys

path = sys.argv[1]


def connect():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect(path)
    return s


def read_until(s, marker):
    got = b""
    while marker not in got:
        part = s.recv(4096)
        if not part:
            break
        got += part
    return got


def answer(send):
    s = connect()
    read_until(s, b"\n\n")  # the welcome
    for piece in send:
        s.sendall(piece)
    got = read_until(s, b"reason=")
    got += read_until(s, b"\n\n")
    closed = s.recv(1) == b""
    s.close()
    return got.decode(errors="replace"), closed


def many(count):
    held = [connect() for _ in range(count)]
    last = read_until(held[-1], b"\n\n").decode()
    for s in held:
        s.close()
    return last, True


rows = [
    ("garbage", lambda: answer([b"bogus\n"]), "reason=unknown request"),
    ("binary bytes", lambda: answer([b"\x00\xff\xfe\n"]), "reason=unknown request"),
    ("an oversized line", lambda: answer([b"u" * 5000]), "reason=request too long"),
    ("a line begun and never ended", lambda: answer([b"upd"]), "reason=request too slow"),
    ("a Save announced by a user who may not write the store", lambda: answer([b"saved force\n"]),
     "reason=this user may not change the machine's settings"),
    ("one connection more than a user may hold", lambda: many(9), "reason=too many connections"),
]
failed = 0
for label, run, expected in rows:
    try:
        got, closed = run()
    except OSError as e:
        got, closed = "(%s)" % e, False
    good = expected in got and closed
    failed += not good
    print("%s - %s: told \"%s\" and let go" % ("ok" if good else "not ok", label, expected[7:]))
    if not good:
        print("#   got %r, closed=%s" % (got, closed))
sys.exit(1 if failed else 0)
