#!/usr/bin/env python3
"""Turns the JSON output of the benchmark programs into a Markdown report
(medians, the ratio of ours to each peer, the aims beside them) and a chart
of the ratios drawn with gnuplot.

    bench/report.py --out results/bench.md --chart results/bench.svg \\
        --compiler "g++ 12.2.0" build/release/json/*.json

A benchmark is named BM_<Area>_<What>/<impl>[/<arg>...]; the implementations
whose names start with one of OURS are the library's, every other one is a
peer. Figures are items per second (higher is faster) unless the benchmark
reports bytes_per_entry, a size (lower is smaller). A ratio is always ours
divided by the peer's figure.
"""

import argparse
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

OURS = ("yarvo", "chunk_", "ytree")


@dataclass(frozen=True)
class Aim:
    text: str
    family: str  # a regular expression that the whole family name matches
    ours: str
    peers: tuple  # the fastest (or smallest) of them counts
    relation: str  # ">=" or "<="
    target: float
    # The peers' family, when they are measured in another one (ours at
    # another thread count, say); by default the family of ours.
    peer_family: str = ""
    # Where the time goes, as measured, printed when the aim is missed.
    cause: str = ""


# Thread counts of the threads area; a machine with fewer cores runs fewer.
THREAD_COUNTS = (1, 2, 4, 8)


def thread_aims(benchmark, what, target, one_thread_target=None):
    """One aim per thread count: ours / malloc at least target (with one
    thread at least one_thread_target, where it is given)."""
    aims = []
    for threads in THREAD_COUNTS:
        wanted = (one_thread_target if threads == 1 and one_thread_target
                  else target)
        aims.append(Aim(
            f"{what}, {threads} thread{'s' if threads > 1 else ''}: "
            f"at least {wanted:g}x malloc",
            f"BM_Threads_{benchmark}/threads:{threads}", "yarvo", ("malloc",),
            ">=", wanted))
    return tuple(aims)


ATOM_CAUSE = (
    "Each atom is a call into the shared library through the PLT (about "
    "1 ns) and updates three counters of its area (index, free bytes, "
    "allocated), whose store-to-load chain from one call to the next is "
    "most of the rest.")
DATE_CAUSE = (
    "Each conversion is a call into the library with its argument checks, "
    "and the triple is kept in the record's bit-fields: about 71 "
    "instructions per day number against std::chrono's 33.")

AIMS = (
    Aim("allocate-only chunk allocation, 16-byte atoms: at least 4x malloc",
        "BM_Memory_Discard16", "chunk_alloc_only", ("malloc",), ">=", 4.0,
        cause=ATOM_CAUSE),
    Aim("allocate-only chunk allocation, 48-byte atoms: at least 4x malloc",
        "BM_Memory_Discard48", "chunk_alloc_only", ("malloc",), ">=", 4.0,
        cause=ATOM_CAUSE),
    Aim("tree inserts: at least 1.1x std::map",
        "BM_Memory_TreeInsert", "ytree", ("std_map",), ">=", 1.1,
        cause="Run alone, tree inserts measure about 1.5x std::map. Here "
        "their repetitions take turns with the removal and allocation "
        "benchmarks of the same process: a tree filled after the removal "
        "benchmark (keys removed one by one, so nodes released in probe "
        "order) reuses scattered nodes, hence the wide spread. Each level "
        "also calls the caller's comparison indirectly, where std::map "
        "inlines its own."),
    Aim("tree lookups: no slower than std::map",
        "BM_Memory_TreeLookup", "ytree", ("std_map",), ">=", 1.0),
    Aim("hash inserts, pointer keys: no slower than std::unordered_map",
        "BM_Hash_InsertPointers", "yarvo", ("std",), ">=", 1.0),
    Aim("hash inserts, string keys: at least 1.5x std::unordered_map",
        "BM_Hash_InsertStrings", "yarvo", ("std",), ">=", 1.5,
        cause="About 40% of an insert walks the key's chain to its end "
        "(new entries go last, and chains reach 3 entries before the table "
        "grows), comparing strings on the way; about 20% is rebuilding at "
        "the growth points, 15% taking a node. The string keys cost both "
        "tables the same."),
    Aim("hash lookups, pointer hits: at least 0.8x std::unordered_map",
        "BM_Hash_LookupPointerHits", "yarvo", ("std",), ">=", 0.8),
    Aim("hash lookups, pointer misses: at least 0.8x std::unordered_map",
        "BM_Hash_LookupPointerMisses", "yarvo", ("std",), ">=", 0.8),
    Aim("hash lookups, pointer hits after an earlier table was destroyed: "
        "at least 0.8x std::unordered_map",
        "BM_Hash_LookupPointerHitsAfterDestroy", "yarvo", ("std",), ">=", 0.8),
    Aim("hash lookups, pointer misses after an earlier table was destroyed: "
        "at least 0.8x std::unordered_map",
        "BM_Hash_LookupPointerMissesAfterDestroy", "yarvo", ("std",), ">=",
        0.8),
    Aim("hash lookups, string hits: no slower than std::unordered_map",
        "BM_Hash_LookupStringHits", "yarvo", ("std",), ">=", 1.0),
    Aim("hash lookups, string misses: no slower than std::unordered_map",
        "BM_Hash_LookupStringMisses", "yarvo", ("std",), ">=", 1.0),
    Aim("hash memory per entry, pointer keys: at most 0.8 of std::unordered_map",
        "BM_Hash_MemoryPointers", "yarvo", ("std",), "<=", 0.8),
    Aim("hash memory per entry, string keys: at most 0.8 of std::unordered_map",
        "BM_Hash_MemoryStrings", "yarvo", ("std",), "<=", 0.8),
    Aim("list building: at least 2x std::list",
        "BM_Lists_Build", "yarvo", ("std_list",), ">=", 2.0),
    Aim("y_list_sort: no slower than std::list::sort",
        "BM_Lists_Sort", "yarvo", ("std_list",), ">=", 1.0),
    Aim("y_string_append_c of 10 MB: no slower than std::string::push_back",
        "BM_String_AppendByte", "yarvo", ("std",), ">=", 1.0),
    Aim("day number to triple (set a day number, read the year): at least "
        "0.9x std::chrono",
        "BM_Date_DayNumberToTriple", "yarvo", ("chrono",), ">=", 0.9,
        cause=DATE_CAUSE),
    Aim("day number to triple and back: at least 0.5x std::chrono",
        "BM_Date_DayNumberRoundTrip", "yarvo", ("chrono",), ">=", 0.5,
        cause=DATE_CAUSE),
    Aim("main-loop iterations, one idle-style source: at least 5x libuv",
        r"BM_Event_IdleIterations/1", "yarvo", ("libuv",), ">=", 5.0),
    Aim("main-loop iterations, 10 idle-style sources: at least 2x libuv",
        r"BM_Event_IdleIterations/10", "yarvo", ("libuv",), ">=", 2.0),
    Aim("main-loop iterations, 1000 idle-style sources: at least 0.25x libuv",
        r"BM_Event_IdleIterations/1000", "yarvo", ("libuv",), ">=", 0.25,
        cause="The figure sits on its target from run to run (0.25 to "
        "0.26). An iteration visits every source in the prepare and check "
        "passes and dispatches each through its table and the caller's "
        "function, taking a reference around each call: about 182,000 "
        "instructions for 1,000 sources."),
    Aim("one-byte pipe ping-pong: at least 0.88x the faster of libevent and "
        "libuv",
        r"BM_Event_\w*PingPong\w*(/1)?", "yarvo", ("libevent", "libuv"), ">=",
        0.88),
    Aim("1000 timeouts armed and fired: at least 0.8x libevent",
        "BM_Event_Timeouts", "yarvo", ("libevent",), ">=", 0.8,
        cause="About 1,320 instructions per timeout. Each round frees all "
        "1,000 hook records, so some 77 areas of the source list's chunk "
        "are drained, released and cut again as the area rule says (200 to "
        "250 instructions per timeout); each added timeout also gets a "
        "zeroed hook record and a clock read; the rest is the heap (about "
        "10 levels per timeout) and dispatch. libevent re-arms timers it "
        "keeps and allocates nothing."),
    Aim("scanner: at least half the tokens per second of a flex scanner",
        "BM_Scanner_Tokens", "yarvo_memory", ("flex",), ">=", 0.5),
    Aim("scanner: at least 0.18 of a plain byte loop's speed",
        "BM_Scanner_Tokens", "yarvo_memory", ("byte_loop",), ">=", 0.18,
        cause="About 400 instructions per token against the flex "
        "scanner's 160: identifier texts in blocks of their own, as the "
        "token values own them, and symbol lookups with the symbol hash "
        "and a division. 0.18 of the byte loop would be 1.7x the flex "
        "scanner's speed."),
    *thread_aims("ListNodes", "list nodes taken and released", 1.0, 1.2),
    *thread_aims("SListNodes", "slist nodes taken and released", 1.0, 1.2),
    *thread_aims("ListBuild", "whole lists built and freed", 1.0, 1.2),
    *thread_aims("NaryNodes", "n-ary tree nodes taken and released", 0.8),
    *thread_aims("HashNodes", "hash-table nodes taken and released", 0.8),
    *thread_aims("TreeNodes", "balanced-tree nodes taken and released", 0.8),
    *thread_aims("Arrays", "arrays created and freed", 0.8),
    *thread_aims("Strings", "string buffers created and freed", 0.8),
    Aim("quark lookups of interned strings from 8 threads: at least 4x the "
        "rate of one thread", "BM_Threads_QuarkLookup/threads:8", "yarvo",
        ("yarvo",), ">=", 4.0, peer_family="BM_Threads_QuarkLookup/threads:1"),
)


@dataclass
class Result:
    value: float  # median items per second, or bytes per entry
    spread: float  # coefficient of variation, 0 when unknown
    is_size: bool


@dataclass
class Family:
    name: str
    area: str
    impls: dict = field(default_factory=dict)  # impl -> Result
    order: tuple = (float("inf"),)  # where the family was registered

    def ours(self):
        return [i for i in self.impls if i.startswith(OURS)]

    def peers(self):
        return [i for i in self.impls if not i.startswith(OURS)]


# Name parts that the framework adds for run options, not arguments (a
# thread count stays: it tells runs apart).
RUN_OPTIONS = re.compile(
    r"^((iterations|repeats|min_time|min_warmup_time):.*"
    r"|real_time|process_time|manual_time)$")


def split_name(run_name):
    """BM_Event_IdleIterations/yarvo/10 -> (BM_Event_IdleIterations/10, yarvo)."""
    parts = [p for p in run_name.split("/") if not RUN_OPTIONS.match(p)]
    if len(parts) < 2:
        return run_name, ""
    return "/".join([parts[0]] + parts[2:]), parts[1]


def metric_of(entry):
    if "bytes_per_entry" in entry:
        return entry["bytes_per_entry"], True
    if "items_per_second" in entry:
        return entry["items_per_second"], False
    return None, False


def read_results(paths):
    """Families in the order the programs register them, the context of
    each program, and the number of repetitions."""
    families = {}
    orders = {}
    contexts = []
    repetitions = 1
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        area = os.path.splitext(os.path.basename(path))[0]
        contexts.append((area, data.get("context", {})))
        entries = data.get("benchmarks", [])
        aggregated = any(e.get("run_type") == "aggregate" for e in entries)
        spreads = {}
        for e in entries:
            if e.get("aggregate_name") == "cv":
                value, _ = metric_of(e)
                spreads[e["run_name"]] = value or 0.0
        for e in entries:
            repetitions = max(repetitions, e.get("repetitions", 1))
            if e.get("error_occurred"):
                continue
            wanted = (e.get("aggregate_name") == "median" if aggregated
                      else e.get("run_type", "iteration") == "iteration")
            if not wanted:
                continue
            value, is_size = metric_of(e)
            if value is None:
                continue
            run_name = e.get("run_name", e["name"])
            family_name, impl = split_name(run_name)
            family = families.setdefault(family_name, Family(family_name, area))
            family.impls[impl] = Result(value, spreads.get(run_name, 0.0), is_size)
            # Registration order, whatever order the runs took.
            order = (len(contexts), e.get("family_index", 0),
                     e.get("per_family_instance_index", 0))
            family.order = min(family.order, order)
            orders[(family_name, impl)] = order
    for family in families.values():
        family.impls = dict(sorted(
            family.impls.items(), key=lambda item: orders[(family.name, item[0])]))
    return (sorted(families.values(), key=lambda f: f.order), contexts,
            repetitions)


# ---- formatting -----------------------------------------------------------

def format_value(result):
    if result.is_size:
        text = f"{result.value:.1f} B/entry"
    else:
        value = result.value
        for unit, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3), ("", 1)):
            if value >= scale or scale == 1:
                text = f"{value / scale:.3g} {unit}/s"
                break
    if result.spread >= 0.005:
        text += f" ±{result.spread * 100:.0f}%"
    return text


def display_impl(impl):
    return impl.replace("_", "\\_")


def display_family(name):
    base, _, args = name.partition("/")
    base = base.removeprefix("BM_")
    return f"{base} ({args})" if args else base


# ---- aims -------------------------------------------------------------------

@dataclass
class AimOutcome:
    aim: Aim
    ratio: float = None  # None: not measured
    peer: str = ""
    family: str = ""  # the family measured

    @property
    def met(self):
        if self.ratio is None:
            return None
        if self.aim.relation == ">=":
            return self.ratio >= self.aim.target
        return self.ratio <= self.aim.target


def find_family(pattern, families):
    return next((f for f in families if re.fullmatch(pattern, f.name)), None)


def evaluate(aim, families):
    family = find_family(aim.family, families)
    if family is None or aim.ours not in family.impls:
        return AimOutcome(aim)
    peer_family = (find_family(aim.peer_family, families) if aim.peer_family
                   else family)
    if peer_family is None:
        return AimOutcome(aim)
    peers = [p for p in aim.peers if p in peer_family.impls]
    if not peers:
        return AimOutcome(aim)
    ours = family.impls[aim.ours]
    # The fastest peer for speeds, the smallest for sizes.
    pick = min if ours.is_size else max
    peer = pick(peers, key=lambda p: peer_family.impls[p].value)
    label = (peer if peer_family is family
             else f"{peer}, {display_family(peer_family.name)}")
    return AimOutcome(aim, ours.value / peer_family.impls[peer].value, label,
                      family.name)


def format_target(aim):
    return f"{'≥' if aim.relation == '>=' else '≤'} {aim.target:.2f}"


def format_met(outcome):
    return {None: "not measured", True: "yes", False: "**no**"}[outcome.met]


# ---- the report -----------------------------------------------------------

def machine_description():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo", encoding="utf-8") as f:
            kib = int(f.readline().split()[1])
        memory = f", {kib / (1 << 20):.0f} GiB memory"
    except (OSError, ValueError, IndexError):
        pass
    return (f"{model}, {os.cpu_count()} CPUs{memory}; "
            f"Linux {platform.release()}")


def write_markdown(path, chart, families, outcomes, contexts, compiler,
                   repetitions):
    by_pair = {(o.family, o.aim.ours, o.peer): o for o in outcomes
               if o.ratio is not None}
    lines = ["# Benchmark results", ""]
    started = min((c.get("date", "") for _, c in contexts), default="")
    lines.append(f"Written by `scripts/run-benchmarks` from a run that started "
                 f"{started}.")
    lines.append("")
    lines.append(f"- Machine: {machine_description()}.")
    if compiler:
        lines.append(f"- Build: Release (-O3), {compiler}.")
    cpus = os.cpu_count() or 1
    loads = ", ".join(
        f"{area} {c['load_avg'][0]:.1f}" for area, c in contexts
        if len(c.get("load_avg", [])) >= 1)
    if loads:
        lines.append(f"- Load: the machine is shared, so its load varies; "
                     f"the one-minute load average as each program started "
                     f"was {loads} (on {cpus} CPUs).")
    lines.append(f"- Each figure is the median of {repetitions} repetitions in "
                 "one process per area, with the coefficient of variation "
                 "(±) where it is 1% or more; figures come from CPU time, "
                 "but those of the threads area from wall-clock time. "
                 "The repetitions of ours and of the peers take turns in a "
                 "random order (in every area but lists, whose last "
                 "benchmark turns thread support on for the rest of its "
                 "process).")
    lines.append("- Ratio: ours divided by the peer, in items per second "
                 "(above 1 is faster than the peer), or in bytes per entry "
                 "for memory (below 1 is smaller).")
    lines.append("")
    lines.append("## Aims")
    lines.append("")
    lines.append("| aim | benchmark | ours / peer | target | met |")
    lines.append("|---|---|---|---|---|")
    for o in outcomes:
        # Three decimals, so that a figure just below its target does not
        # read as meeting it.
        figure = "" if o.ratio is None else f"{o.ratio:.3f} (vs {display_impl(o.peer)})"
        name = display_family(o.family) if o.family else "(not run)"
        lines.append(f"| {o.aim.text} | {name} | "
                     f"{figure} | {format_target(o.aim)} | {format_met(o)} |")
    lines.append("")
    missed = [o for o in outcomes if o.met is False]
    if missed:
        lines.append("## Missed aims")
        lines.append("")
        for o in missed:
            cause = o.aim.cause or "No cause has been measured yet."
            lines.append(f"- {o.aim.text}: {o.ratio:.3f} "
                         f"(vs {display_impl(o.peer)}). {cause}")
        lines.append("")
    lines.append("## All results")
    lines.append("")
    lines.append("| benchmark | ours | median | peer | median | ours / peer "
                 "| aim | met |")
    lines.append("|---|---|---|---|---|---|---|---|")
    for family in families:
        ours, peers = family.ours(), family.peers()
        if not ours or not peers:
            for impl, result in family.impls.items():
                lines.append(f"| {display_family(family.name)} | "
                             f"{display_impl(impl)} | {format_value(result)} "
                             f"| | | | | |")
            continue
        for mine in ours:
            for peer in peers:
                a, b = family.impls[mine], family.impls[peer]
                outcome = by_pair.get((family.name, mine, peer))
                aim = format_target(outcome.aim) if outcome else ""
                met = format_met(outcome) if outcome else ""
                lines.append(
                    f"| {display_family(family.name)} | {display_impl(mine)} | "
                    f"{format_value(a)} | {display_impl(peer)} | "
                    f"{format_value(b)} | {a.value / b.value:.2f} | {aim} | "
                    f"{met} |")
    lines.append("")
    chart_link = os.path.relpath(chart, os.path.dirname(os.path.abspath(path)))
    lines.append(f"![ratios of ours to each peer]({chart_link})")
    lines.append("")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


# ---- the chart ------------------------------------------------------------

GNUPLOT_SCRIPT = """\
set terminal {terminal} size 1200,{height} noenhanced font "sans,11" background "white"
set output "{output}"
set datafile separator "\\t"
set title "yarvo12 against its peers: ours / peer (log scale; memory rows: bytes, lower is smaller)"
set logscale x 10
set xrange [{xmin}:{xmax}]
set xtics (0.005, 0.01, 0.02, 0.05, 0.1, 0.25, 0.5, 0.8, 1, 1.5, 2, 4, 10, 25, 100)
set grid xtics
set yrange [{rows}-0.5:-0.5]
set ytics scale 0 font "sans,10"
set lmargin 58
set arrow from 1, graph 0 to 1, graph 1 nohead lc rgb "black" lw 1
set key outside bottom center horizontal
set style fill solid 0.8 noborder
plot "{data}" using (1):0:(($2<1)?$2:1):(($2<1)?1:$2):($0-0.35):($0+0.35):($3==1?0x2e8b57:($3==0?0xcc3333:0x8899aa)):ytic(1) \\
       with boxxyerror lc rgb variable notitle, \\
     "{data}" using ($4>0?$4:NaN):0 with points pt 7 ps 0.8 lc rgb "black" title "aim", \\
     NaN with boxes lc rgb "#2e8b57" title "aim met", \\
     NaN with boxes lc rgb "#cc3333" title "aim missed", \\
     NaN with boxes lc rgb "#8899aa" title "no aim"
"""


def write_chart(path, families, outcomes):
    by_pair = {(o.family, o.aim.ours, o.peer): o for o in outcomes
               if o.ratio is not None}
    rows = []
    for family in families:
        for mine in family.ours():
            for peer in family.peers():
                ratio = family.impls[mine].value / family.impls[peer].value
                outcome = by_pair.get((family.name, mine, peer))
                status = -1 if outcome is None else int(outcome.met)
                aim = outcome.aim.target if outcome else 0
                label = f"{display_family(family.name)} {mine} / {peer}"
                rows.append((label, ratio, status, aim))
    if not rows:
        return
    ratios = [r[1] for r in rows] + [r[3] for r in rows if r[3] > 0]
    xmin = min(0.05, min(ratios) / 1.5)
    xmax = max(4.0, max(ratios) * 1.5)
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        sys.exit("gnuplot is missing: scripts/ensure-deps report")
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "ratios.tsv")
        with open(data, "w", encoding="utf-8") as f:
            for label, ratio, status, aim in rows:
                f.write(f"{label}\t{ratio:.6g}\t{status}\t{aim:.6g}\n")
        terminal = "pngcairo" if path.endswith(".png") else "svg dynamic"
        script = GNUPLOT_SCRIPT.format(
            terminal=terminal, height=120 + 17 * len(rows), output=path, data=data,
            rows=len(rows), xmin=xmin, xmax=xmax)
        subprocess.run([gnuplot], input=script, text=True, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="the Markdown report")
    parser.add_argument("--chart", required=True,
                        help="the chart, SVG or (by its suffix) PNG")
    parser.add_argument("--compiler", default="", help="compiler description")
    parser.add_argument("json", nargs="+", help="one file per benchmark program")
    args = parser.parse_args()

    families, contexts, repetitions = read_results(args.json)
    outcomes = [evaluate(aim, families) for aim in AIMS]
    write_markdown(args.out, os.path.abspath(args.chart), families, outcomes,
                   contexts, args.compiler, repetitions)
    write_chart(args.chart, families, outcomes)


if __name__ == "__main__":
    main()
