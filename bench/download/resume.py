#!/usr/bin/env python3
"""Whether resumed downloads cost a run that does not use them.

    resume.py --fetch build/bin/fetch-package [--before OTHER/fetch-package]
              [--size-mib 256] [--rounds 9]

Serves one package of random bytes from nginx on loopback (HTTP, unthrottled,
in the page cache) and times whole runs of fetch-package, each from an empty
folder of its own: "off" (a product without <Resume>), "on" (with it, but
nothing kept from before: the run also reads the server's validators and
writes and removes its record), and, with --before, the engine from before
resumed downloads existed. The cases take turns within every round, so that
they meet the same load. Prints the median, the lowest and the spread of each,
and each case's median against "off".
"""
import argparse
import hashlib
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import Servers, timed  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fetch", required=True)
    ap.add_argument("--before", default="")
    ap.add_argument("--size-mib", type=int, default=256)
    ap.add_argument("--rounds", type=int, default=9)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="bench-resume-")
    servers = None
    try:
        www = os.path.join(work, "www")
        os.makedirs(www)
        data = os.urandom(args.size_mib << 20)
        with open(os.path.join(www, "p.zip"), "wb") as f:
            f.write(data)
        md5 = hashlib.md5(data).hexdigest()
        del data
        servers = Servers(work, www)
        url = "http://127.0.0.1:%d/p.zip" % servers.http

        cases = [("off", args.fetch, []), ("on", args.fetch, ["--resume"])]
        if args.before:
            cases.append(("before", args.before, []))
        folders = {}
        for name, program, _ in cases:
            folders[name] = os.path.join(work, name)
            os.makedirs(folders[name])
            shutil.copy(program, os.path.join(folders[name], "fetch-package"))
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        times = {name: [] for name, _, _ in cases}
        for r in range(args.rounds):
            order = cases[r % len(cases):] + cases[:r % len(cases)]
            for name, _, extra in order:
                folder = folders[name]
                argv = [os.path.join(folder, "fetch-package"), "--url", url, "--md5", md5] + extra
                took, out = timed(argv, cwd=folder, env=env)
                if "result 1 " not in out:
                    raise RuntimeError("%s: %s" % (name, out))
                left = sorted(n for n in os.listdir(folder) if n.startswith("update."))
                if left != ["update.zip"]:
                    raise RuntimeError("%s left %s" % (name, left))
                os.remove(os.path.join(folder, "update.zip"))
                times[name].append(took)
            time.sleep(0.2)

        base = statistics.median(times["off"])
        print("%d MiB over HTTP from nginx on loopback, %d rounds, load %.1f after" %
              (args.size_mib, args.rounds, os.getloadavg()[0]))
        for name, _, _ in cases:
            t = times[name]
            print("%-7s median %.3f s  lowest %.3f s  spread %.3f s  median/off %.3f" %
                  (name, statistics.median(t), min(t), max(t) - min(t),
                   statistics.median(t) / base))
    finally:
        if servers:
            servers.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
