#!/usr/bin/env python3
"""An address echo that takes connections and never answers. It keeps the number of
connections still open in STATE_FILE, so a test can tell that a client is still waiting.
Usage: silent_echo.py PORT STATE_FILE"""
import os
import selectors
import socket
import sys

port, state = int(sys.argv[1]), sys.argv[2]
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
watch = selectors.DefaultSelector()
watch.register(listener, selectors.EVENT_READ)
open_count = 0


def tell():
    with open(state + ".new", "w") as f:
        f.write(f"{open_count}\n")
    os.replace(state + ".new", state)


tell()
while True:
    for key, _ in watch.select():
        if key.fileobj is listener:
            peer, _ = listener.accept()
            watch.register(peer, selectors.EVENT_READ)
            open_count += 1
        elif not key.fileobj.recv(4096):  # the client gave up
            watch.unregister(key.fileobj)
            key.fileobj.close()
            open_count -= 1
        else:
            continue
        tell()
