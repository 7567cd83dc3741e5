#!/usr/bin/env python3
"""Puts the samples of a flat zanto-server profile into buckets by function and library.

    bench/load/buckets.py PERF_DATA [SERVER_CORES MSGS_PER_S]

With the run's server cores and messages per second (its JSON line), each bucket's share
also reads as microseconds of server CPU per message.
"""
import collections
import re
import subprocess
import sys

# First match wins; the kernel by its library, the rest by function and library.
BUCKETS = [
    ("kernel", r"\[kernel"),
    ("SQLite (match records)", r"sqlite|pwrite|pread|fdatasync"),
    ("syscall entries (recv, sendmsg, epoll_wait, timerfd)",
     r"__libc_recv|__libc_sendmsg|\bepoll_wait|timerfd_settime|__close|asynccancel|\[vdso\]|clock_gettime"),
    ("malloc/free", r"malloc|_int_free|cfree|unlink_chunk|sysmalloc|\bfree\b|tcache"),
    ("mutexes", r"pthread_mutex|mutex_unlock|lll_lock"),
    ("shared_ptr counts", r"_Sp_counted_base|__shared_count|__shared_ptr"),
    ("socket and match lookups", r"Hub::find|_Hashtable|ShardedMap|_M_find"),
    ("Asio reactor and scheduler",
     r"epoll_reactor|scheduler|socket_ops|reactive_socket|executor_op|any_executor|write_op|get_last_error"),
    ("match timers", r"timer_queue|cancel_timer|LoopTimer|steady_timer"),
    ("match strand tasks", r"LoopStrand|_Function_handler|_Function_base|std::function"),
    ("WebSocket frames", r"WsSession|ws::Reader|ws::|Pooled|handler_pool"),
    ("inbound reading and dispatch", r"inbound::|Hub::dispatch|from_chars|ChoiceMsg"),
    ("outbound text", r"wire::|grisu|dtoa|to_chars|nlohmann"),
    ("the match", r"Match::|Lobby::|resolve|Resolve|seed_commit|random|getrandom|sodium|sincos|libm|HistoryEntry"),
    ("metrics and logs", r"metrics::|log::"),
    ("string copies", r"memmove|memcpy|memcmp|basic_string|strlen|memset"),
]


def main():
    report = subprocess.run(["perf", "report", "-i", sys.argv[1], "--no-children", "--sort", "dso,sym",
                             "--stdio", "-g", "none"], capture_output=True, text=True, check=True).stdout
    us = float(sys.argv[2]) / float(sys.argv[3]) * 1e6 if len(sys.argv) > 3 else 0.0
    shares = collections.Counter()
    rest = collections.Counter()
    for line in report.splitlines():
        m = re.match(r"\s+([\d.]+)%\s+(\S+)\s+\[(.)\]\s+(.*)", line)
        if not m:
            continue
        share, dso, sym = float(m.group(1)), m.group(2), m.group(4)
        for name, pattern in BUCKETS:
            if re.search(pattern, dso if name == "kernel" else dso + " " + sym):
                shares[name] += share
                break
        else:
            shares["the rest"] += share
            rest[sym[:90]] += share
    for name, share in shares.most_common():
        print(f"{share:6.2f} %  {share / 100 * us:6.2f} us  {name}")
    if us:
        print(f"total {us:.2f} us per message")
    print("largest of the rest:")
    for sym, share in rest.most_common(8):
        print(f"{share:6.2f} %  {sym}")


if __name__ == "__main__":
    main()
