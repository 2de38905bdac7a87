#!/usr/bin/env python3
"""Turns the raw figures of bench.py (one file for all cores, one for two)
into the download section of bench/RESULTS.md, written to stdout.

    report.py ALL.json TWO.json MACHINE.txt PROXY_CHECK
"""
import json
import statistics
import sys

TOOLS = ["fetch-package", "curl -o + md5sum", "curl | tee | md5sum",
         "aria2c -x4 -s4 + md5sum", "openssl md5"]
CASES = [
    ("big-http", "512 MiB, HTTP, unthrottled, nginx directly"),
    ("big-https", "512 MiB, HTTPS, unthrottled, nginx directly"),
    ("paced", "128 MiB, HTTP, 20 ms round trip, 20 MB/s per connection"),
    ("small-http", "4 KiB, HTTP, 20 ms round trip"),
    ("small-https", "4 KiB, HTTPS, 20 ms round trip"),
    ("medium-http", "5 MiB, HTTP, 20 ms round trip"),
    ("medium-https", "5 MiB, HTTPS, 20 ms round trip"),
]


def stat(values, digits=3):
    m = statistics.median(values)
    return "%.*f (%.*f–%.*f)" % (digits, m, digits, min(values), digits, max(values))


def walls(case, tool):
    return [r["wall"] for r in case["runs"][tool]]


def ratios(case, num, den, num_key="wall", den_key="wall"):
    a = [r[num_key] for r in case["runs"][num]]
    b = [r[den_key] for r in case["runs"][den]]
    return [x / y for x, y in zip(a, b)]


def med(values):
    return statistics.median(values)


def section(data, title):
    out = ["### %s" % title, ""]
    out.append("Wall-clock seconds of the whole command, median (minimum–maximum) of %d rounds."
               % len(next(iter(data.values()))["runs"]["fetch-package"]))
    out.append("")
    out.append("| case | " + " | ".join(t.replace("|", "\\|") for t in TOOLS) + " |")
    out.append("|---|" + "---|" * len(TOOLS))
    for key, label in CASES:
        if key not in data:
            continue
        row = [stat(walls(data[key], t)) for t in TOOLS]
        out.append("| %s | %s |" % (label, " | ".join(row)))
    out.append("")
    out.append("fetch-package's phases (seconds, from its own clock): transfer = start to the last "
               "byte in the section files; combine = last byte to \"update.td\" joined; verify = "
               "\"update.td\" to the accepted \"update.zip\" (waiting for the digest that follows "
               "the transfer, then the rename); after = last byte to verified \"update.zip\"; peak "
               "= peak resident memory.")
    out.append("")
    out.append("| case | transfer | combine | verify | after last byte | peak | run ended (load) |")
    out.append("|---|---|---|---|---|---|---|")
    for key, label in CASES:
        if key not in data:
            continue
        runs = data[key]["runs"]["fetch-package"]
        cells = [stat([r[p] for r in runs]) for p in ("transfer", "combine", "verify", "after")]
        out.append("| %s | %s | %.1f MiB | %s (%s) |" % (
            label, " | ".join(cells), data[key]["peak_kib"] / 1024.0,
            data[key].get("when", "?"), data[key].get("load", "?")))
    out.append("")
    out.append("Ratios taken within each round, median (minimum–maximum):")
    out.append("")
    out.append("| case | fetch-package / curl -o + md5sum | / curl \\| tee \\| md5sum | "
               "/ aria2c + md5sum | after last byte / openssl md5 |")
    out.append("|---|---|---|---|---|")
    for key, label in CASES:
        if key not in data:
            continue
        d = data[key]
        cells = [stat(ratios(d, "fetch-package", t), 2) for t in TOOLS[1:4]]
        cells.append(stat(ratios(d, "fetch-package", "openssl md5", "after"), 2)
                     if key.startswith("big") or key == "paced" else "")
        out.append("| %s | %s |" % (label, " | ".join(cells)))
    out.append("")
    return out


def targets(data, cores):
    rows = []

    def row(text, values, ok):
        rows.append("| %s | %s | %s | %s |" % (text.replace("|", "\\|"), cores, stat(values, 2),
                                              "yes" if ok(med(values)) else "**no**"))

    for key in ("big-http", "big-https"):
        if key in data:
            row("last byte to verified update.zip ≤ 0.9 × openssl md5 (%s)" % key,
                ratios(data[key], "fetch-package", "openssl md5", "after"), lambda m: m <= 0.9)
    if "big-http" in data:
        row("end to end, unthrottled HTTP ≤ 0.8 × curl -o + md5sum",
            ratios(data["big-http"], "fetch-package", "curl -o + md5sum"), lambda m: m <= 0.8)
        row("end to end, unthrottled HTTP ≤ 1.0 × curl | tee | md5sum",
            ratios(data["big-http"], "fetch-package", "curl | tee | md5sum"), lambda m: m <= 1.0)
    if "paced" in data:
        row("20 ms, 20 MB/s: one connection's whole run / ours ≥ 3.6",
            ratios(data["paced"], "curl -o + md5sum", "fetch-package"), lambda m: m >= 3.6)
        row("20 ms, 20 MB/s: ours / aria2c -x4 + md5sum < 1",
            ratios(data["paced"], "fetch-package", "aria2c -x4 -s4 + md5sum"), lambda m: m < 1.0)
    for key in ("small-http", "small-https"):
        if key in data:
            row("4 KiB, 20 ms: ≤ 1.4 × curl -o + md5sum (%s)" % key.split("-")[1].upper(),
                ratios(data[key], "fetch-package", "curl -o + md5sum"), lambda m: m <= 1.4)
    peaks = [data[k]["peak_kib"] / 1024.0 for k in ("big-http", "big-https") if k in data]
    if peaks:
        rows.append("| peak memory < 32 MiB for 512 MiB | %s | %.1f MiB | %s |"
                    % (cores, max(peaks), "yes" if max(peaks) < 32 else "**no**"))
    return rows


def main():
    def cases(path):
        return {k: v for k, v in json.load(open(path)).items() if isinstance(v, dict)}

    all_cores = cases(sys.argv[1])
    two_cores = cases(sys.argv[2])
    machine = open(sys.argv[3]).read().strip()
    proxy_check = sys.argv[4]
    out = []
    out.append(machine)
    out.append("")
    out.append(proxy_check)
    out.append("")
    out.append("## Against the targets")
    out.append("")
    out.append("Medians of the per-round ratios (minimum–maximum in the figure).")
    out.append("")
    out.append("| target | cores | ratio or figure | met |")
    out.append("|---|---|---|---|")
    out += targets(all_cores, "all")
    out += targets(two_cores, "0,1")
    out.append("")
    out.append("## Figures")
    out.append("")
    out += section(all_cores, "All cores")
    out += section(two_cores, "Two cores (taskset -c 0,1: servers, proxy and tools alike)")
    print("\n".join(out))


if __name__ == "__main__":
    main()
