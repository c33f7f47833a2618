#!/usr/bin/env python3
"""Turns the benchmark results into the one table of docs/performance.md and prints it."""
import argparse
import datetime
import json
import os
import platform
import subprocess

TARGET_FRAME_US = 30
TARGET_LAYOUT_NS = 50
TARGET_DECLARE_NS = 125  # half of what declaration and layout cost at 10,000 elements before
DECLARE_SLACK = 1.5  # declaration and layout per element at 100,000 against 10,000
TARGET_BYTES = 600  # per element of the demo frame
LINEAR_SLACK = 1.2  # per-element cost at 100,000 against 10,000 that still counts as linear


def load_micro(path):
    with open(path) as f:
        data = json.load(f)
    results = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        if "/repeats:" in name:
            name = name.split("/repeats:")[0]
        name = name.split("/min_time:")[0]
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[b["time_unit"]]
        manual = "manual_time" in b["name"]
        b["seconds"] = (b["real_time"] if manual else b["cpu_time"]) * scale
        results[name] = b
    return results, data.get("context", {})


def us(seconds):
    return f"{seconds * 1e6:.1f} µs" if seconds >= 1e-6 else f"{seconds * 1e9:.0f} ns"


def ns(seconds):
    return f"{seconds * 1e9:.0f} ns"


def verdict(ok, missed_by=""):
    return "met" if ok else ("**missed**" + (f" ({missed_by})" if missed_by else ""))


def build_rows(micro, e2e):
    rows = []  # (case, measure, result, target, verdict)
    d = micro["demo_frame"]
    page = f"{int(d['elements'])} elements, {int(d['glyphs'])} glyphs, {int(d['instances'])} instances"
    total = d["total_median_us"]
    rows.append((f"demo page, CPU frame ({page})", "whole frame, median / p90",
                 f"{total:.1f} / {d['total_p90_us']:.1f} µs", f"≤ {TARGET_FRAME_US} µs median",
                 verdict(total <= TARGET_FRAME_US, f"by {total - TARGET_FRAME_US:.0f} µs")))
    for part, label in (("components", "components with shaping"), ("layout", "layout"),
                        ("instances", "instance list, atlas warm")):
        rows.append(("", f"{label}, median / p90",
                     f"{d[part + '_median_us']:.1f} / {d[part + '_p90_us']:.1f} µs", "", ""))

    per_element = {}
    for n in (1000, 10000, 100000):
        b = micro[f"layout_tree/{n}"]
        per_element[n] = b["seconds"] / b["elements"]
        target, ok = "", ""
        if n == 10000:
            target = f"≤ {TARGET_LAYOUT_NS} ns per element"
            ok = verdict(per_element[n] * 1e9 <= TARGET_LAYOUT_NS, f"by {per_element[n] * 1e9 - TARGET_LAYOUT_NS:.0f} ns")
        if n == 100000:
            ratio = per_element[n] / per_element[10000]
            target = "no worse than linear from 10,000"
            ok = verdict(ratio <= LINEAR_SLACK, f"× {ratio:.1f} per element")
        rows.append((f"layout alone, synthetic tree of {int(b['elements']):,} elements" if n == 1000 else
                     f"… {int(b['elements']):,} elements", "per element (per layout)",
                     f"{per_element[n] * 1e9:.0f} ns ({us(b['seconds'])})", target, ok))

    declared = {}
    for n in (1000, 10000, 100000):
        b = micro.get(f"declare_and_layout_tree/{n}")
        if not b:
            continue
        declared[n] = b["seconds"] / b["elements"]
        target, ok = "", ""
        if n == 10000:
            target = f"≤ {TARGET_DECLARE_NS} ns per element"
            ok = verdict(declared[n] * 1e9 <= TARGET_DECLARE_NS, f"by {declared[n] * 1e9 - TARGET_DECLARE_NS:.0f} ns")
        if n == 100000 and 10000 in declared:
            ratio = declared[n] / declared[10000]
            target = f"≤ {DECLARE_SLACK}× the 10,000 figure"
            ok = verdict(ratio <= DECLARE_SLACK, f"× {ratio:.1f} per element")
        rows.append((f"declaration and layout, the same trees, {int(b['elements']):,} elements" if n == 1000 else
                     f"… {int(b['elements']):,} elements",
                     "per element (per frame); nodes and measurements + glyphs, bytes per element",
                     f"{declared[n] * 1e9:.0f} ns ({us(b['seconds'])}); "
                     f"{b['tree_bytes_per_element']:.0f} + {b['glyph_bytes_per_element']:.0f}", target, ok))

    few, many, wide = micro["scroll_list/100/0"], micro["scroll_list/10000/0"], micro["scroll_list/10000/1"]
    hidden = many["rows"] - few["rows"]
    rows.append(("list of 10,000 rows in a scroll area, 20 in view (against 100 rows)", "instances",
                 f"{int(many['instances'])} (100 rows: {int(few['instances'])})", "hidden rows add none",
                 verdict(many["instances"] - few["instances"] < 2 * 21, "hidden rows drew")))
    for part, label in (("layout", "layout"), ("instances", "instance list"), ("components", "components with shaping")):
        per_row = (many[part + "_median_us"] - few[part + "_median_us"]) / hidden * 1e3
        rows.append(("", f"{label}: per hidden row (whole frame)",
                     f"{per_row:.0f} ns ({many[part + '_median_us'] / 1e3:.2f} ms)", "", ""))
    rows.append(("… rows of 4× the glyphs", "layout; instance list; components",
                 f"{wide['layout_median_us'] / 1e3:.2f}; {wide['instances_median_us'] / 1e3:.2f}; "
                 f"{wide['components_median_us'] / 1e3:.1f} ms", "layout and instances do not grow with glyphs",
                 verdict(wide["layout_median_us"] < 1.5 * many["layout_median_us"] and
                         wide["instances_median_us"] < 1.5 * many["instances_median_us"], "they grew")))

    for name, label in (("shape_labels_afresh", "shape_text, short labels, shaped afresh"),
                        ("shape_labels_cached", "… from the shaped-text cache"),
                        ("shape_paragraph_afresh", "shape_text, 500-word paragraph, afresh"),
                        ("shape_paragraph_cached", "… from the shaped-text cache")):
        b = micro[name]
        per_glyph = b["seconds"] / b["glyphs_per_call"]
        rows.append((label, "per call (per glyph)", f"{us(b['seconds'])} ({per_glyph * 1e9:.0f} ns)", "", ""))

    rows.append(("glyph atlas, hit", "per glyph", ns(micro["atlas_hit"]["seconds"]), "", ""))
    rows.append(("glyph atlas, cold: rasterise and place", "per glyph", us(micro["atlas_cold"]["seconds"]), "", ""))

    for name in sorted(k for k in micro if k.startswith(("encode_", "decode_"))):
        kind, message = name.split("_", 1)
        interface, request = message.rsplit("_", 1) if message.count("_") > 1 else (message, "")
        for known in ("wl_surface", "wl_callback", "wl_buffer", "wl_display", "wl_pointer", "wl_keyboard"):
            if message.startswith(known + "_"):
                interface, request = known, message[len(known) + 1:]
        rows.append((f"wire {kind}: {interface}.{request}", "per message", ns(micro[name]["seconds"]), "", ""))

    tree, glyphs, instances = (d["tree_bytes_per_element"], d["glyph_bytes_per_element"],
                               d["instance_bytes_per_element"])
    rows.append(("memory: sizeof(Node)", "bytes", f"{int(d['node_size'])}", "kept by a test", ""))
    rows.append(("memory of a demo frame per element", "tree and measurements + glyphs + instances",
                 f"{tree:.0f} + {glyphs:.0f} + {instances:.0f} = {tree + glyphs + instances:.0f} bytes",
                 f"≤ {TARGET_BYTES} bytes (peers: about 430)",
                 verdict(tree + glyphs + instances <= TARGET_BYTES, f"by {tree + glyphs + instances - TARGET_BYTES:.0f} bytes")))

    for run in e2e:
        hz = run["refresh"]
        target, ok = "", ""
        if hz == 144:
            target = "keeps up with 144 Hz"
            ok = verdict(run["fps"] >= 0.97 * hz, f"{run['fps']:.0f} frames per second")
        rows.append((f"end to end, software device, refresh {hz} Hz" if hz == 60 else f"… refresh {hz} Hz",
                     "frames per second; between frames median / p90; CPU per frame",
                     f"{run['fps']:.1f}; {run['frame_ms_median']:.1f} / {run['frame_ms_p90']:.1f} ms; "
                     f"{run['cpu_ms_per_frame']:.1f} ms", target, ok))
    return rows


def markdown_table(rows):
    lines = ["| case | measure | result | target | |", "|---|---|---|---|---|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def console_table(rows):
    widths = [max(len(r[i]) for r in rows) for i in range(5)]
    return "\n".join("  ".join(c.ljust(widths[i]) for i, c in enumerate(r)).rstrip() for r in rows)


def write_cdf(frames_dir, refreshes):
    for hz in refreshes:
        with open(os.path.join(frames_dir, f"frames-{hz}.txt")) as f:
            values = sorted(float(v) for v in f.read().split())
        with open(os.path.join(frames_dir, f"cdf-{hz}.txt"), "w") as f:
            for i, v in enumerate(values):
                f.write(f"{v:.4f} {(i + 1) / len(values):.5f}\n")


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


NOTES = """
## How it is measured

- Optimised build (`-O2 -g`, assertions on), one thread. The machine is shared: other processes
  compile on the same cores, so the figures move from run to run. Medians are used throughout; the
  demo frame and layout are measured in thread CPU time or per frame, which other processes
  disturb least. For comparing a change, callgrind's instruction counts are steadier than times.
- Demo frame: the page of the demo program built, laid out and turned into its instance list
  without a window, frame after frame at 144 Hz of simulated time, with the switches shuffling and
  the pointer on a switch; the atlas is warm. Median and 90th percentile over every frame of the run.
- Layout: trees of cards (a fixed icon, a growing column of a wrapped label and a wrapped
  description, an unwrapped count in a fitted box, a bounded spacer, a fixed box with a growing
  bar), ten to a column, ten columns side by side, stacked further for the larger trees. The tree
  is built once; each iteration restores it and times `layout()` alone.
- Scroll list: a scroll area 400 pixels high with 100 or 10,000 rows of 20 pixels, each a box and
  one line of text, scrolled to its middle; every frame builds, lays out and lists it, timed per
  part in thread CPU time. Rows wholly outside the area add no instances and their glyphs are never
  visited (a line that fits needs no wrapping walk), so what a hidden row costs is its share of the
  passes over the node array; the components' part grows with the glyphs, since every row's text is
  shaped (or copied from the cache) while the tree is built. The shaped-text cache keeps about
  1,400 texts (two generations of 716), so 10,000 distinct rows are shaped afresh every frame, the
  11 µs a hidden row costs there; a list that long is better built only near its view, from the
  area's `scroll_offset()` and row height.
- Shaping afresh is HarfBuzz every call; from the cache is what a frame pays for a text it showed
  before (a lookup and a copy of the glyphs into the frame's memory).
- End to end: `tessary-headless --refresh HZ` runs `components` with `TESSARY_RENDERER=software`;
  frames are the program's `wl_surface.commit` requests, timed as the compositor's trace reports
  them after the page has settled; CPU is the program's user and system time over the same frames.

## What the targets found, and what changed

- **A steady frame takes nothing from the heap** (test `SteadyFrame.*` in `tests/perf`). Two
  sources were removed: FreeType allocated the variation descriptor (and normalised coordinates)
  on every `set_weight`, which every text element calls; its library now has a memory of its own
  that keeps up to 16 freed blocks of up to 64 KiB and hands them out again. HarfBuzz 6 allocates a
  small block for its positioning pass on every shaping call at a weight other than the default;
  that cannot be avoided from outside, so steady frames no longer shape: a text shaped for the
  first time still costs that one block, which the test checks is the only one.
- **Shaping was 70 % of the demo frame.** `shape_text` now keeps the last shaping of each font,
  weight, wrapping and text in a cache of two generations of 2 MiB (slots, texts and glyphs in
  flat pools): a hit lends the glyphs shaping afresh returned, uncopied (see the last
  section; `tests/text/shaped_text_cache_test.cpp`); when a generation fills, the older one
  is dropped and whatever is still shown moves up. Call sites are now hashed while compiling.
- **Layout** walks the node array four times instead of six (text wrapping shares a walk with
  refitting heights, growing heights with placing; `tests/layout/layout_walks_test.cpp` checks the
  result is identical to the six passes). Its instruction count is linear: about 1,000
  instructions per element at 1,000 and at 10,000 elements alike (callgrind). The time per element
  is not: a node is 528 bytes and the cards' glyphs about as much again, so the 10,000-element tree
  (about 10 MB) lives in the last-level cache while the 100,000-element one (about 100 MB) streams
  from memory on every walk. Making that linear needs the layout fields packed apart from the
  rest of the node; the last section has what was done towards it.
- **End to end with the software device**, the program's own CPU part is the demo frame above,
  well under a millisecond; the rest of the CPU per frame is Mesa's llvmpipe rasterising
  1200 × 720 pixels in the fragment shader (over 80 % of the program's samples under `perf`) and
  reading them back. Boxes with neither fill nor border to show (rows, spacers, the boxes of
  text) are no longer rasterised, which takes about 40 % of the shaded area of the demo page away,
  but a frame still costs over ten milliseconds of CPU, and the frame rate stays below 144 Hz.
  Meeting it needs damage tracking (drawing only what changed) or a much cheaper fragment path
  for plain boxes; both change the renderer's contract and are not done.
## A cheaper frame on the CPU: lent text, kept wrappings, fitting at close, layout fields first

Before and after in one session on the same machine, each binary run in turn:
`tessary-bench --benchmark_filter='declare_and_layout_tree|layout_tree|demo_frame'`. "Before" is
main's commit 2cbcd84 with the new declaration benchmark added (the binary was kept from the
first build of this branch, before any library change). The machine was shared with four other
agents compiling: load average 7 to 12 during these runs, against under 1 for the table above, so
every time here is inflated and moves by about ±25 % from run to run; the two columns come from
back-to-back runs and three runs of the "after" build agreed within that spread. Bytes are exact.

| case | before | after | target | |
|---|---|---|---|---|
| declaration + layout, card tree, 1,012 elements, ns per element | 195 | 149 to 189 | | |
| … 10,112 elements | 337 (260 in a quieter run) | 211 to 234 | ≤ 125 (half of 250) | **missed** |
| … 101,112 elements | 709 (612) | 364 to 490 | ≤ 1.5 × the 10,000 figure | **missed** (× 1.6 to 2.3) |
| layout alone, 10,112 elements, ns per element | 143 (117) | 83 to 101 | ≤ 50 | **missed** |
| layout alone, 101,112 elements | 407 (336) | 288 to 337 | | |
| demo CPU frame, median µs (components; layout) | 57.0 (33.3; 13.5) | 52.4 (32.5; 9.8) in the quietest run | ≤ 30 | **missed** |
| sizeof(Node) | 528 | 496 | | |
| card tree per element: nodes and measurements + glyph arrays the frame owns | 592 + 471 | 560 + 139 | | |
| demo frame per element: tree and measurements + glyphs + instances | 908 + 84 + 217 = 1209 | 859 + 0 + 217 = 1076 | ≤ 600 | **missed** |

What changed:

- **A cache hit is nearly free.** `shape_text(font, weight, wrapping, text)` finds the text by a
  hash taken eight bytes a step (byte by byte it cost more than the rest of a hit) and lends the
  cached glyphs: the arrays stay in the cache's generation, marked with `allocated` 0 and an
  allocator that makes releasing them harmless. No glyph is copied and FreeType is not called:
  the weight is applied to the font only when a text is shaped afresh, and where glyphs are
  rasterised, as before. A generation that lent glyphs in the current frame is not dropped in it;
  past the current generation's room the rest of that frame's new texts are shaped and not kept
  (`Shaped_Text_Cache_Test.WhatAFrameWasLentStaysUntilTheNextFrame`).
- **Wrapping is kept with the text.** Layout copies lent glyphs into the frame's memory only to
  move them; each cached text keeps its last wrapping (in its generation's pool) with the range
  of widths that break it into the same lines, so the next frame, and other elements of the same
  text whose width falls in that range, read it instead of wrapping again. Centred and
  right-aligned text needs the same width exactly. One kept wrapping per text: texts shown at
  widths that break differently in the same frame (the card tree's columns differ) still copy
  and wrap, which is the 139 bytes of glyphs per element above.
- **Elements are fitted as they close.** Pass 1 (content sizes) runs in `close_element`, when an
  element's children are complete; `layout()` walks the node array three times instead of four.
- **Layout's fields lead the node.** Sizes and links (now 32-bit indices, `Kind` one byte) come
  first, then the style with its box fields first (`Complete_Style` reordered), then the glyph
  count, so a walk reads the first three or four cache lines of a node instead of all nine. The
  unused back pointer to the tree is gone.

Not reached, and why: a node is still 496 bytes, a third of them scopes' (379 nodes for 247
elements in the demo), so a walk over 100,000 elements still streams from memory. The targets
need the layout data in arrays of its own (a hot record of about 64 bytes per element, written
while the tree is built and read by every walk, with the size and position copied back to the
node for drawing and input) and scopes kept outside the node array; both change most of
`tessary/layout` and were not done. The demo frame's 217 bytes of instances are the renderer's.
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--micro", required=True)
    parser.add_argument("--end-to-end", required=True)
    parser.add_argument("--frames", required=True)
    parser.add_argument("--command", required=True)
    parser.add_argument("--load", required=True)
    parser.add_argument("--markdown", required=True)
    parser.add_argument("--plot-data", required=True)
    args = parser.parse_args()

    micro, context = load_micro(args.micro)
    with open(args.end_to_end) as f:
        e2e = json.load(f)
    rows = build_rows(micro, e2e)
    write_cdf(args.frames, [run["refresh"] for run in e2e])

    cores = os.cpu_count()
    date = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True).stdout.strip()
    header = (f"Command: `{args.command.strip()}` · {cores} cores ({cpu_model()}) · load average at the start "
              f"{args.load} · {date} · commit {commit or 'unknown'}")
    print(header)
    print()
    print(console_table([("case", "measure", "result", "target", "")] + rows))

    # The damage section (bench/damage.py rewrites it in place) and the before/after sections written
    # by hand after it are kept.
    kept = ""
    if os.path.exists(args.markdown):
        with open(args.markdown) as f:
            previous = f.read()
        start = previous.find("\n## Damage\n")
        if start >= 0:
            kept = previous[start + 1:]
    with open(args.markdown, "w") as f:
        f.write("# Performance\n\n")
        f.write("What tessary costs on the machine it is developed on, produced by `scripts/bench`.\n\n")
        f.write(header + "\n\n")
        f.write(markdown_table(rows) + "\n\n")
        f.write("![Time between presented frames of the demo in the headless compositor with the software "
                "device](frame-times.png)\n")
        f.write(NOTES)
        if kept:
            f.write("\n" + kept)


if __name__ == "__main__":
    main()
