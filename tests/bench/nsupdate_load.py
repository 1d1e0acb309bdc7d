#!/usr/bin/env python3
"""nsupdate straight to BIND for one slice of a benchmark: THREADS nsupdate processes, each sending
the updates of its share of ACCOUNTS hosts (nsN.dyn.test, a new address each round, one UPDATE
message each, with its zone named) from FIRST_ROUND on until SECONDS have passed.
Prints "slice UPDATES OK SECONDS NEXT_ROUND", as service_load's slices do.
Usage: nsupdate_load.py KEY_FILE PORT ACCOUNTS SECONDS THREADS FIRST_ROUND"""
import subprocess
import sys
import threading
import time


def address(account, round_):
    return f"10.{round_ % 250}.{account // 250}.{account % 250 + 1}"


def main():
    key, port, accounts, seconds, threads, first = sys.argv[1:7]
    accounts, threads, first, seconds = int(accounts), int(threads), int(first), float(seconds)
    start = time.monotonic()
    until = start + seconds
    sent = [0] * threads
    rounds = [first] * threads
    failed = [False] * threads

    def feed(t):
        process = subprocess.Popen(["nsupdate", "-k", key], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        round_ = first
        while time.monotonic() < until:
            lines = [f"server 127.0.0.1 {port}\nzone dyn.test\n"]
            for a in range(t, accounts, threads):
                lines.append(f"update delete ns{a}.dyn.test A\n"
                             f"update add ns{a}.dyn.test 60 A {address(a, round_)}\nsend\n")
                sent[t] += 1
            process.stdin.write("".join(lines))
            process.stdin.flush()
            round_ += 1
        process.stdin.close()
        failed[t] = process.wait() != 0
        rounds[t] = round_

    workers = [threading.Thread(target=feed, args=(t,)) for t in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    elapsed = time.monotonic() - start
    ok = sum(n for n, bad in zip(sent, failed) if not bad)
    print(f"slice {sum(sent)} {ok} {elapsed:.3f} {max(rounds)}", flush=True)


if __name__ == "__main__":
    main()
