#!/usr/bin/env python3
"""Download benchmark: the updater's engine (fetch-package) against what a user
would run instead, round by round, on this machine. Started by run.sh.

Every round runs each tool of a case once, in an order that rotates from round
to round, and removes its output after it; ratios are taken within a round
and reported as median, minimum and maximum over the rounds. Writes a Markdown
section to stdout and the raw figures to --raw.
"""
import argparse
import hashlib
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


def sh(cmd, **kw):
    return subprocess.run(cmd, shell=True, check=True, capture_output=True, text=True, **kw)


def timed(argv, cwd=None, env=None):
    """Runs argv; returns (seconds, peak KiB of the process tree, stdout)."""
    began = time.perf_counter()
    p = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = p.communicate()
    took = time.perf_counter() - began
    if p.returncode != 0:
        raise RuntimeError("%s failed (%d): %s %s" % (argv, p.returncode, out[-400:], err[-400:]))
    return took, out.decode(errors="replace")


class Servers:
    """nginx over HTTP and HTTPS on loopback, and our proxy in front of it."""

    def __init__(self, work, root):
        self.work, self.root = work, root
        self.procs = []
        d = os.path.join(work, "nginx")
        os.makedirs(d)
        sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
           "-addext subjectAltName=IP:127.0.0.1 -keyout %s/key.pem -out %s/cert.pem" % (d, d))
        self.ca = os.path.join(d, "cert.pem")
        self.http, self.https = free_port(), free_port()
        user = "user root;" if os.getuid() == 0 else ""
        conf = """%s
daemon off; master_process on; worker_processes 4; pid %s/nginx.pid; error_log %s/error.log warn;
events { worker_connections 256; }
http {
  access_log off; default_type application/octet-stream; sendfile on;
  client_body_temp_path %s/b; proxy_temp_path %s/p; fastcgi_temp_path %s/f;
  uwsgi_temp_path %s/u; scgi_temp_path %s/s;
  server { listen 127.0.0.1:%d; root %s; }
  server { listen 127.0.0.1:%d ssl; root %s; ssl_certificate %s/cert.pem;
           ssl_certificate_key %s/key.pem; ssl_session_cache shared:TLS:1m; }
}
""" % (user, d, d, d, d, d, d, d, self.http, root, self.https, root, d, d)
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write(conf)
        self.start(["/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"])
        wait_port(self.http)
        wait_port(self.https)

    def start(self, argv):
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def proxy(self, target, rtt_ms, rate):
        port_file = os.path.join(self.work, "proxy-%d-%d" % (target, len(self.procs)))
        here = os.path.dirname(os.path.abspath(__file__))
        self.start([sys.executable, os.path.join(here, "proxy.py"), "--target", str(target),
                    "--rtt-ms", str(rtt_ms), "--rate", str(rate), "--port-file", port_file,
                    "--lifetime", "3000"])
        for _ in range(100):
            if os.path.exists(port_file):
                return int(open(port_file).read())
            time.sleep(0.05)
        raise RuntimeError("proxy did not start")

    def stop(self):
        # Our own processes, by the handles we started them with.
        for p in reversed(self.procs):
            p.terminate()
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


def free_port():
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port):
    import socket
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on %d" % port)


class Bench:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.out = os.path.join(work, "out")
        self.fp = os.path.join(work, "fp")
        os.makedirs(self.out)
        os.makedirs(self.fp)
        shutil.copy(args.fetch, os.path.join(self.fp, "fetch-package"))
        self.env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}

    def tools(self, url, md5, https, ca, path):
        out = os.path.join(self.out, "package.zip")
        cacert = "--cacert %s " % ca if https else ""
        aria_ca = "--ca-certificate=%s " % ca if https else ""
        env = dict(self.env, UPDATER_CA_FILE=ca)
        fetch = os.path.join(self.fp, "fetch-package")

        def run_fetch():
            took, text = timed([fetch, "--url", url, "--md5", md5], cwd=self.fp, env=env)
            phases = {}
            for line in text.splitlines():
                parts = line.split()
                if parts[:1] in (["transfer"], ["combine"], ["verify"], ["total"]):
                    phases[parts[0]] = float(parts[1])
                elif line.startswith("after last byte "):
                    phases["after"] = float(parts[3])
                elif line.startswith("result ") and parts[1] != "1":
                    raise RuntimeError("fetch-package: " + line)
            os.remove(os.path.join(self.fp, "update.zip"))
            phases["wall"] = took
            return phases

        def shell(cmd, check_out=True):
            def run():
                took, text = timed(["/bin/sh", "-c", cmd], env=self.env)
                if md5 not in text:
                    raise RuntimeError("digest mismatch: " + cmd + " " + text)
                for name in ("package.zip", "package.zip.aria2"):
                    p = os.path.join(self.out, name)
                    if os.path.exists(p):
                        os.remove(p)
                return {"wall": took}
            return run

        return {
            "fetch-package": run_fetch,
            "curl -o + md5sum": shell("curl -sS %s-o %s '%s' && md5sum %s" % (cacert, out, url, out)),
            "curl | tee | md5sum": shell("curl -sS %s'%s' | tee %s | md5sum"
                                         % (cacert, url, out)),
            "aria2c -x4 -s4 + md5sum": shell(
                "aria2c -q -x4 -s4 --allow-overwrite=true --auto-file-renaming=false %s-d %s "
                "-o package.zip '%s' && md5sum %s" % (aria_ca, self.out, url, out)),
            "openssl md5": shell("openssl md5 -r %s" % path),
        }

    def case(self, name, url, md5, https, ca, path, rounds):
        tools = self.tools(url, md5, https, ca, path)
        names = list(tools)
        runs = {n: [] for n in names}
        for r in range(rounds):
            order = names[r % len(names):] + names[:r % len(names)]
            for n in order:
                runs[n].append(tools[n]())
            sys.stderr.write("  %s round %d done\n" % (name, r + 1))
        # Peak memory of the engine, in a run of its own outside the rounds.
        env = dict(self.env, UPDATER_CA_FILE=ca)
        mem = sh("/usr/bin/time -f %%M %s --url '%s' --md5 %s 2>&1 >/dev/null | tail -1"
                 % (os.path.join(self.fp, "fetch-package"), url, md5), env=env, cwd=self.fp)
        os.remove(os.path.join(self.fp, "update.zip"))
        return {"runs": runs, "peak_kib": int(mem.stdout.strip().split()[-1])}


def stats(values):
    return statistics.median(values), min(values), max(values)


def fmt(values, digits=3):
    m, lo, hi = stats(values)
    return "%.*f (%.*f–%.*f)" % (digits, m, digits, lo, digits, hi)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fetch", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--raw", required=True)
    ap.add_argument("--cases", default="big-http,big-https,paced,small-http,small-https,"
                                        "medium-http,medium-https")
    ap.add_argument("--check-proxy", action="store_true")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="bench-download-")
    servers = None
    try:
        www = os.path.join(work, "www")
        os.makedirs(www)
        sizes = {"big": 512 * MIB, "paced": 128 * MIB, "medium": 5 * MIB, "small": 4096}
        digests = {}
        for key, size in sizes.items():
            path = os.path.join(www, key + ".zip")
            with open(path, "wb") as f:
                left = size
                while left:
                    n = min(left, 16 * MIB)
                    f.write(os.urandom(n))
                    left -= n
            digests[key] = hashlib.md5(open(path, "rb").read()).hexdigest()
        servers = Servers(work, www)
        bench = Bench(args, work)
        proxies = {}

        def via(target, rtt, rate):
            k = (target, rtt, rate)
            if k not in proxies:
                proxies[k] = servers.proxy(target, rtt, rate)
            return proxies[k]

        results = {}
        if args.check_proxy:
            # The proxy without delay or pacing, against nginx itself.
            port = via(servers.http, 0, 0)
            for label, p in (("direct", servers.http), ("proxy", port)):
                t = [timed(["curl", "-s", "-o", "/dev/null",
                            "http://127.0.0.1:%d/paced.zip" % p], env=bench.env)[0]
                     for _ in range(3)]
                results["proxy-check-" + label] = statistics.median(t)
        for name in args.cases.split(","):
            key = name.split("-")[0]
            https = name.endswith("https")
            scheme, target = ("https", servers.https) if https else ("http", servers.http)
            if key == "big":
                port = target
            elif key == "paced":
                port = via(target, 20, 20e6)
            else:
                port = via(target, 20, 0)
            url = "%s://127.0.0.1:%d/%s.zip" % (scheme, port, key)
            sys.stderr.write("case %s: %s\n" % (name, url))
            results[name] = bench.case(name, url, digests[key], https, servers.ca,
                                       os.path.join(www, key + ".zip"), args.rounds)
        with open(args.raw, "w") as f:
            json.dump(results, f, indent=1)
    finally:
        if servers:
            servers.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
