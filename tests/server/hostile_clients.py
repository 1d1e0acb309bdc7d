#!/usr/bin/env python3
"""What costs an attacker nothing, against the update service on loopback: slow and idle
connections, oversized heads and bodies, too many connections from one address.

Usage: hostile_clients.py check|bench PORT_HTTP PORT_HTTPS CA_FILE SERVICE_PID
check prints one "ok"/"not ok" line a case and fails when one fails; bench prints figures.
A legitimate update is curl's digest login as account demo (password demo-pass) on hn=-.
"""
import os
import resource
import select
import socket
import ssl
import subprocess
import sys
import threading
import time

HOST = "127.0.0.1"


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class PeakMemory:
    """The highest resident size of a process while the block runs, in MiB above the start."""

    def __init__(self, pid):
        self.pid, self.start, self.peak, self.done = pid, rss_kib(pid), 0, False

    def __enter__(self):
        self.thread = threading.Thread(target=self._watch)
        self.thread.start()
        return self

    def _watch(self):
        while not self.done:
            self.peak = max(self.peak, rss_kib(self.pid))
            time.sleep(0.01)

    def __exit__(self, *_):
        self.done = True
        self.thread.join()

    @property
    def above_start_mib(self):
        return max(0, self.peak - self.start) / 1024


def still_open(sockets):
    """Connections the service has not ended: it sends nothing else to these."""
    poller = select.poll()
    for conn in sockets:
        poller.register(conn.fileno(), select.POLLIN | select.POLLHUP | select.POLLERR)
    readable = {fd for fd, _ in poller.poll(100)}
    return sum(1 for conn in sockets if conn.fileno() not in readable or not ended(conn))


def ended(conn):
    """Readable need not mean ended: TLS 1.3 sends session tickets after the handshake."""
    conn.setblocking(False)
    try:
        conn.recv(1)  # the end, or something the service should not have sent
        return True
    except (ssl.SSLWantReadError, BlockingIOError):
        return False
    except OSError:
        return True
    finally:
        conn.setblocking(True)


class Crowd:
    """Connections from many loopback addresses that send a byte now and then, or nothing."""

    def __init__(self, port, tls, count, drip, sources):
        self.sockets = []
        context = tls_context() if tls else None
        for i in range(count):
            raw = socket.socket()
            raw.bind((sources[i % len(sources)], 0))
            raw.connect((HOST, port))
            conn = context.wrap_socket(raw, server_hostname="localhost") if tls else raw
            if drip:
                conn.send(b"POST /u/ HTTP/1.1\r\nHost: localhost\r\nX-Slow: ")
            self.sockets.append(conn)
        self.drip = drip

    def send_a_byte(self):
        for conn in self.sockets if self.drip else []:
            try:
                conn.send(b"a")
            except OSError:
                pass

    def still_open(self):
        return still_open(self.sockets)

    def close(self):
        for conn in self.sockets:
            conn.close()


def tls_context():
    context = ssl.create_default_context(cafile=CA)
    return context


def update(address):
    """One legitimate update through curl: (answer, seconds)."""
    result = subprocess.run(
        ["curl", "-s", "--max-time", "8", "--cacert", CA, "--digest", "-u", "demo:demo-pass",
         "--data", f"hn=-&IP={address}", "-w", "\n%{time_total}", f"https://localhost:{HTTPS}/u/"],
        capture_output=True, text=True)
    answer, _, seconds = result.stdout.rpartition("\n")
    return answer.strip(), float(seconds or 0)


def status_line(conn, data=b""):
    try:
        while b"\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data.split(b"\r\n", 1)[0].decode(errors="replace")


def answered(conn):
    """What the service has sent so far, without waiting; None when nothing. A TLS socket is
    readable for its session tickets too, which are no answer."""
    if not select.select([conn], [], [], 0)[0]:
        return None
    conn.setblocking(False)
    try:
        return conn.recv(4096)
    except (ssl.SSLWantReadError, BlockingIOError):
        return None
    except OSError:
        return b""
    finally:
        conn.setblocking(True)
        conn.settimeout(5)


def exchange(port, tls, data):
    """Sends `data`, then reads all the service sends until it closes."""
    raw = socket.create_connection((HOST, port))
    conn = tls_context().wrap_socket(raw, server_hostname="localhost") if tls else raw
    conn.settimeout(5)
    conn.sendall(data)
    answer = b""
    try:
        while chunk := conn.recv(4096):
            answer += chunk
    except OSError:
        pass
    conn.close()
    return answer.decode(errors="replace")


def framing():
    """Bodies framed otherwise than by a length or by "chunked" alone: a proxy in front could
    read them another way, so the service refuses them and never runs what follows."""
    smuggled = b"GET /c/ HTTP/1.1\r\nHost: x\r\n\r\n"
    body = b"%x\r\n%s\r\n0\r\n\r\n" % (len(smuggled), smuggled)
    for coding in [b"xchunked", b"gzip", b"chunked, identity"]:
        answer = exchange(HTTPS, True, b"POST /u/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " +
                          coding + b"\r\n\r\n" + body)
        check(f"Transfer-Encoding: {coding.decode()} is refused with 400, nothing run after it",
              answer.startswith("HTTP/1.1 400") and answer.count("HTTP/1.1 ") == 1, answer)
    answer = exchange(HTTPS, True, b"POST https://localhost/u/ HTTP/1.1\r\nHost: localhost\r\n"
                      b"Content-Length: 4\r\nConnection: close\r\n\r\nhn=-")
    check("an absolute-form target reaches its endpoint", answer.startswith("HTTP/1.1 401") and
          "ERROR: login required" in answer, answer)


def flood(port, tls, head, piece, total, tail=b"\r\n"):
    """Sends `head`, then `piece` over and over up to `total` bytes, then `tail`, reading as it
    goes: the status line the service answered with, and how many bytes it took first."""
    raw = socket.create_connection((HOST, port))
    conn = tls_context().wrap_socket(raw, server_hostname="localhost") if tls else raw
    conn.settimeout(5)
    sent = 0
    early = None
    try:
        conn.sendall(head)
        while sent < total:
            early = answered(conn)
            if early is not None:
                break
            conn.sendall(piece)
            sent += len(piece)
        else:
            conn.sendall(tail)
    except OSError:
        pass
    answer = status_line(conn, early or b"")
    conn.close()
    return answer, sent


def chunked_body(port, tls, total):
    head = (b"POST /u/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\n\r\n")
    piece = b"%x\r\n" % 16384 + b"a" * 16384 + b"\r\n"
    return flood(port, tls, head, piece, total)


def header_lines(port, count):
    return flood(port, False, b"GET /c/ HTTP/1.1\r\nHost: localhost\r\n", b"X-Line: abcdef\r\n",
                 count * 16)


def long_header_line(port, size):
    return flood(port, False, b"GET /c/ HTTP/1.1\r\nHost: localhost\r\nX-Long: ", b"a" * 65536,
                 size)


def at_once(count, work):
    threads = [threading.Thread(target=work) for _ in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def sources(first, count):
    return [f"127.0.{first}.{i}" for i in range(1, count + 1)]


failures = 0


def check(what, passed, detail=""):
    global failures
    print(("ok - " if passed else "not ok - ") + what + ("" if passed else f"  ({detail})"))
    failures += 0 if passed else 1


def crowd_of_1000():
    """500 plain and 500 TLS connections from 100 addresses: half drip, half stay idle."""
    many = sources(1, 100)
    return [Crowd(HTTP, False, 250, True, many), Crowd(HTTP, False, 250, False, many),
            Crowd(HTTPS, True, 250, True, many), Crowd(HTTPS, True, 250, False, many)]


def kept_alive():
    """A connection that had one answer and waits for a next request."""
    conn = socket.create_connection((HOST, HTTP))
    conn.sendall(b"GET /c/ HTTP/1.1\r\nHost: localhost\r\n\r\n")
    conn.settimeout(5)
    answer = conn.recv(4096)
    return conn if answer.startswith(b"HTTP/1.1 200") and b"close" not in answer.lower() else None


def run_checks():
    answer, unloaded = update("192.0.2.101")
    check("an update is answered", answer == "OK home.dyn.test 192.0.2.101", answer)

    idle = rss_kib(PID)
    crowd = crowd_of_1000()
    opened = time.monotonic()
    crowded = rss_kib(PID)
    for group in crowd:
        group.send_a_byte()
    open_now = sum(group.still_open() for group in crowd)
    answer, loaded = update("192.0.2.102")
    check("with 1,000 slow and idle connections open, an update is answered",
          answer == "OK home.dyn.test 192.0.2.102" and open_now == 1000,
          f"{answer!r}, {open_now} of 1000 open")
    print(f"# update: {unloaded * 1000:.0f} ms alone, {loaded * 1000:.0f} ms beside 1,000 slow")

    # A whole request has a deadline, however it drips.
    while time.monotonic() - opened < 11.5:
        for group in crowd:
            group.send_a_byte()
        time.sleep(1)
    left = sum(group.still_open() for group in crowd)
    check("a request that does not arrive whole within its deadline is ended", left == 0,
          f"{left} still open")
    for group in crowd:
        group.close()
    time.sleep(15)
    after = rss_kib(PID)
    print(f"# memory: idle {idle / 1024:.1f} MB; with 1,000 slow connections (500 TLS) "
          f"{crowded / 1024:.1f} MB, {(crowded - idle) / 1000:.0f} KB each; 15 s after they "
          f"ended {after / 1024:.1f} MB")
    check("15 s after the slow connections end, their memory is given back (within 64 MB)",
          after - idle < 64 << 10, f"{(after - idle) / 1024:.1f} MB above idle")

    # 200 addresses, each with as many slow connections as it may hold: a real update still
    # finds a place, and past half of the places one that only waits for a next request goes.
    waiting = kept_alive()
    crowd = Crowd(HTTP, False, 200 * 16, True, sources(3, 200))
    answer, _ = update("192.0.2.104")
    check("beside 200 addresses at their cap of slow connections, an update is answered",
          answer == "OK home.dyn.test 192.0.2.104" and crowd.still_open() == 3200,
          f"{answer!r}, {crowd.still_open()} of 3200 open")
    check("a kept-alive connection that waits is closed when places run short",
          waiting is not None and still_open([waiting]) == 0,
          "no keep-alive answer" if waiting is None else "still open")
    crowd.close()

    one = Crowd(HTTP, False, 40, False, ["127.0.2.1"])
    deadline = time.monotonic() + 5  # the service may still be letting the crowd before go
    while one.still_open() > 16 and time.monotonic() < deadline:
        time.sleep(0.1)
    check("one address holds at most 16 connections", one.still_open() == 16,
          f"{one.still_open()} open")
    one.close()

    cases = [
        ("a chunked body past 64 KB (HTTPS)", lambda: chunked_body(HTTPS, True, 300 << 20), "413"),
        ("a chunked body past 64 KB (HTTP)", lambda: chunked_body(HTTP, False, 300 << 20), "413"),
        ("a million header lines", lambda: header_lines(HTTP, 1_000_000), "431"),
        ("a 100 MB header line", lambda: long_header_line(HTTP, 100 << 20), "431"),
        ("65 short header lines", lambda: header_lines(HTTP, 65), "431"),
        ("a declared body of 300 MB",
         lambda: flood(HTTPS, True, b"POST /u/ HTTP/1.1\r\nHost: x\r\nContent-Length: 314572800"
                       b"\r\n\r\n", b"a" * 16384, 300 << 20), "413"),
    ]
    for what, attack, status in cases:
        answer, sent = attack()
        check(f"{what} is refused with {status} before it arrives",
              answer.startswith(f"HTTP/1.1 {status}") and sent < 4 << 20,
              f"{answer!r} after {sent} bytes")

    framing()

    with PeakMemory(PID) as memory:
        at_once(16, lambda: chunked_body(HTTPS, True, 100 << 20))
        at_once(16, lambda: header_lines(HTTP, 1_000_000))
    check("16 oversized bodies and 16 floods of header lines at once stay under 64 MB",
          memory.above_start_mib < 64, f"{memory.above_start_mib:.1f} MB")

    answer, _ = update("192.0.2.103")
    check("the service answers updates afterwards", answer == "OK home.dyn.test 192.0.2.103",
          answer)
    return failures == 0


def run_bench():
    _, alone = update("192.0.2.111")
    alone = min([alone] + [update(f"192.0.2.{112 + i}")[1] for i in range(4)])
    crowd = crowd_of_1000()
    beside = min(update(f"192.0.2.{120 + i}")[1] for i in range(5))
    for group in crowd:
        group.close()
    print(f"update alone: {alone * 1000:.1f} ms; beside 1,000 slow and idle connections: "
          f"{beside * 1000:.1f} ms ({beside / alone:.2f}x)")
    def refused_in(user):
        return min(float(subprocess.run(
            ["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", "--cacert", CA, "-u",
             f"{user}:wrong", f"https://localhost:{HTTPS}/nic/update?hostname=home.dyn.test"],
            capture_output=True, text=True).stdout) for _ in range(4))
    print(f"a wrong password on /nic/update: {refused_in('demo') * 1000:.1f} ms for an account, "
          f"{refused_in('ghost') * 1000:.1f} ms for a name that is none")
    idle = rss_kib(PID) / 1024
    with PeakMemory(PID) as memory:
        at_once(16, lambda: chunked_body(HTTPS, True, 100 << 20))
    print(f"16 chunked bodies of 100 MB at once: peak {memory.above_start_mib:.1f} MB above "
          f"idle ({idle:.1f} MB); {rss_kib(PID) / 1024 - idle:+.1f} MB kept after")
    with PeakMemory(PID) as memory:
        at_once(16, lambda: header_lines(HTTP, 1_000_000))
    print(f"16 heads of 1,000,000 lines at once: peak {memory.above_start_mib:.1f} MB above idle")
    return True


if __name__ == "__main__":
    MODE, HTTP, HTTPS, CA, PID = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], \
        int(sys.argv[5])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
    sys.exit(0 if (run_checks() if MODE == "check" else run_bench()) else 1)
