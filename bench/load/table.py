#!/usr/bin/env python3
"""The Markdown tables of a bench/load/run.sh results file (one JSON object a line)."""
import json
import sys

rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
runs = [r for r in rows if "skipped" not in r]
for r in runs:
    # Per socket actually held in a match (a server that dropped some is not flattered).
    held_n = max(1, r.get("in_match_at_start", r["clients"]))
    r["server_rss_per_1000_mb"] = (r["server_rss_play_mb"] - r["server_rss_idle_mb"]) / (held_n / 1000.0)
print("| server | clients | matches | p50 ms | p99 ms | max ms | messages/s | server cores | msgs/s per core | RSS MB | RSS MB per 1,000 | held sockets per GB | load avg |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for r in runs:
    held = r.get("held_sockets_per_gb")
    print(f"| {r['proto']} | {r['clients']:,} | {r['matches_concurrent']:,} | {r['p50_ms']:.2f} | {r['p99_ms']:.2f} | "
          f"{r['max_ms']:.1f} | {r['msgs_per_s']:,.0f} | {r['server_cores']:.2f} | {r['msgs_per_s_per_core']:,.0f} | "
          f"{r['server_rss_play_mb']:.0f} | {r['server_rss_per_1000_mb']:.1f} | {f'{held:,}' if held else '—'} | "
          f"{'–'.join(f'{x:.0f}' for x in r.get('load_avg', [])) or '—'} |")
for r in rows:
    if "skipped" in r:
        print(f"\nNot run: {r['clients']:,} clients ({r['skipped']}).")

# Side by side: the largest count each server held within 10 ms at p99, and per-core figures.
print("\n| | zanto-server | Colyseus | ratio |\n|---|---:|---:|---:|")
def best(proto, key, pick=max):
    vals = [r[key] for r in runs if r["proto"] == proto]
    return pick(vals) if vals else None
def held(proto):
    ok = [r["matches_concurrent"] for r in runs if r["proto"] == proto and r["p99_ms"] <= 10 and r.get("all_paired")]
    return max(ok) if ok else 0
z, c = held("zanto"), held("colyseus")
print(f"| matches held at p99 ≤ 10 ms | {z:,} | {c:,} | {z / c:.1f}× |" if c else f"| matches held at p99 ≤ 10 ms | {z:,} | {c:,} | — |")
for label, key, pick, better_low in [("messages/s per core (best run)", "msgs_per_s_per_core", max, False),
                                     ("RSS MB per 1,000 sockets (largest run)", "server_rss_per_1000_mb", None, True)]:
    if pick is None:
        zs = sorted((r for r in runs if r["proto"] == "zanto"), key=lambda r: r["clients"])
        cs = sorted((r for r in runs if r["proto"] == "colyseus"), key=lambda r: r["clients"])
        zv, cv = (zs[-1][key] if zs else None), (cs[-1][key] if cs else None)
    else:
        zv, cv = best("zanto", key, pick), best("colyseus", key, pick)
    if zv is None or cv is None:
        continue
    ratio = (cv / zv) if better_low else (zv / cv)
    print(f"| {label} | {zv:,.1f} | {cv:,.1f} | {ratio:.1f}× |")
