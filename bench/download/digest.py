#!/usr/bin/env python3
"""The package digest against `openssl md5`, in paired rounds of one run.

Each round, on one file of --size-mib MiB of random bytes (in the page cache,
as a package that has just been written is), runs in a rotating order:

  md5-speed FILE        the engine's MD5_CTX reading the file whole
  openssl md5 -r FILE   the floor a user's tool gives for the same bytes
  fetch-package         a download of the file from nginx on loopback; its
                        "after last byte" figure is the time from the last
                        byte on disk to the verified "update.zip"

and takes the two ratios within the round: md5-speed / openssl md5, and after
last byte / openssl md5. Prints a Markdown section with every round and the
medians. Not part of the test suite.

  python3 bench/download/digest.py [--rounds 7] [--size-mib 512]
"""
import argparse
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench import Servers  # noqa: E402  (nginx on loopback, shared with bench.py)

ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))


def timed(argv, cwd=None, env=None):
    began = time.perf_counter()
    p = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, text=True)
    took = time.perf_counter() - began
    if p.returncode != 0:
        raise RuntimeError("%s failed (%d): %s %s" % (argv, p.returncode, p.stdout, p.stderr))
    return took, p.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--size-mib", type=int, default=512)
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="bench-digest-", dir=os.path.join(ROOT, "build"))
    servers = None
    try:
        www = os.path.join(work, "www")
        fp = os.path.join(work, "fp")
        os.makedirs(www)
        os.makedirs(fp)
        path = os.path.join(www, "p.zip")
        with open(path, "wb") as f:
            for _ in range(args.size_mib):
                f.write(os.urandom(1 << 20))
        md5 = hashlib.md5(open(path, "rb").read()).hexdigest()
        shutil.copy(os.path.join(args.bin, "fetch-package"), fp)
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        servers = Servers(work, www)
        url = "http://127.0.0.1:%d/p.zip" % servers.http

        def ours():
            took, out = timed([os.path.join(args.bin, "md5-speed"), path])
            assert out.split()[0] == md5, out
            return took

        def openssl():
            took, out = timed(["openssl", "md5", "-r", path])
            assert out.split()[0] == md5, out
            return took

        def fetch():
            _, out = timed([os.path.join(fp, "fetch-package"), "--url", url, "--md5", md5],
                           cwd=fp, env=env)
            os.remove(os.path.join(fp, "update.zip"))
            return float(re.search(r"after last byte ([0-9.]+) s", out).group(1))

        tools = [("md5-speed", ours), ("openssl md5", openssl), ("after last byte", fetch)]
        for _, run in tools:  # warm the cache and the server once
            run()
        rows = []
        for r in range(args.rounds):
            order = tools[r % 3:] + tools[:r % 3]
            got = {name: run() for name, run in order}
            rows.append(got)
            print("round %d: %s" % (r + 1, ", ".join("%s %.3f" % kv for kv in got.items())),
                  file=sys.stderr)
    finally:
        if servers:
            servers.stop()
        shutil.rmtree(work, ignore_errors=True)

    mib = args.size_mib
    print("### Digest and last byte to \"update.zip\", %d MiB (paired rounds)\n" % mib)
    print("Run of %s, load %s, %d cores; seconds, and each ratio within its round.\n"
          % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
             open("/proc/loadavg").read().split()[0], os.cpu_count()))
    print("| round | md5-speed | openssl md5 | md5-speed / openssl | after last byte "
          "| after last byte / openssl |")
    print("|---|---|---|---|---|---|")
    for i, row in enumerate(rows):
        o, s, a = row["md5-speed"], row["openssl md5"], row["after last byte"]
        print("| %d | %.3f (%.2f GB/s) | %.3f (%.2f GB/s) | %.2f | %.3f | %.2f |"
              % (i + 1, o, mib * 1048576 / o / 1e9, s, mib * 1048576 / s / 1e9, o / s, a, a / s))
    digest = [r["md5-speed"] / r["openssl md5"] for r in rows]
    after = [r["after last byte"] / r["openssl md5"] for r in rows]
    print("\nMedian md5-speed / openssl md5: %.2f (%.2f to %.2f). Median after last byte / "
          "openssl md5: %.2f (%.2f to %.2f)." % (statistics.median(digest), min(digest),
                                                max(digest), statistics.median(after),
                                                min(after), max(after)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
