#!/usr/bin/env python3
"""Times `CorvelMCP --app-worker` answering tool calls as whole processes (start, read and
decode index.json, answer, exit) over a generated archive of 1,000 recordings with 30-minute
transcripts, and beside it a Python process that only runs json.load on the same index.json.

Usage: mcp_worker.py <path of CorvelMCP> [--runs N] [--recordings N]
"""
import argparse
import json
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

WORDS = ("the and we to of a that it is in for on with as this be at budget plan roadmap garden "
         "meeting review quarter team release customer design question draft memo notes call "
         "schedule follow idea price market café Straße naïve résumé Zürich coöperate").split()
WORDS_PER_MINUTE = 150


def build_archive(root, count, minutes):
    rng = random.Random(20250326)
    start = 1_740_000_000
    recordings = []
    for i in range(count):
        words = [rng.choice(WORDS) for _ in range(minutes * WORDS_PER_MINUTE)]
        recorded = start - i * 3_600
        record = {
            "id": str(uuid.UUID(int=rng.getrandbits(128), version=4)).upper(),
            "title": f"Recording {i} about the {rng.choice(WORDS)}",
            "recordedAt": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(recorded)),
            "importedAt": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(recorded + 60)),
            "duration": minutes * 60.0 + i % 7,
            "sourceFileName": f"Recording {i}.m4a",
            "deviceName": "iCloud (Mac folder)",
            "stage": "completed",
            "hiddenAt": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(recorded + 120)) if i % 25 == 0 else None,
            "transcript": {"text": " ".join(words), "engine": "whisper", "locale": "en_US"},
            "summary": {
                "overview": " ".join(words[:60]),
                "keyPoints": [" ".join(words[60 + 12 * k:72 + 12 * k]) for k in range(5)],
                "decisions": [" ".join(words[130:145])],
                "openQuestions": [" ".join(words[150:160])],
                "actionItems": [{"task": " ".join(words[170:178]), "owner": "Sam", "due": "2025-04-01"},
                                {"task": " ".join(words[180:186])}],
            },
        }
        recordings.append(record)
    path = os.path.join(root, "index.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"schemaVersion": 1, "recordings": recordings}, f, ensure_ascii=False, indent=2, sort_keys=True)
    return path


def call(name, arguments):
    return (json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                        "params": {"name": name, "arguments": arguments}}) + "\n").encode()


def run_once(argv, stdin, env):
    """Wall time and CPU time (user + system) of one whole process, and its output."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    began = time.perf_counter()
    done = subprocess.run(argv, input=stdin, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    wall = time.perf_counter() - began
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("helper")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--recordings", type=int, default=1000)
    parser.add_argument("--minutes", type=int, default=30)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="corvel-bench-") as root:
        index = build_archive(root, args.recordings, args.minutes)
        size = os.path.getsize(index)
        env = dict(os.environ, CORVEL_LIBRARY=root, LC_ALL="en_US.UTF-8")
        env.pop("OLVANE_MCP_APP_SOCKET", None)

        baseline_label = "python3 json.load (whole process)"
        cases = [
            (baseline_label, [sys.executable, "-c",
                              "import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))", index], b""),
        ]
        worker = [args.helper, "--app-worker"]
        for label, request in [
            ("list_recordings (default limit 20)", call("list_recordings", {})),
            ("list_recordings (limit 100)", call("list_recordings", {"limit": 100})),
            ("search_transcripts, common word (10 matches)", call("search_transcripts", {"query": "BUDGET"})),
            ("search_transcripts, no match (full scan)", call("search_transcripts", {"query": "no such phrase"})),
            ("search_transcripts, accented, no match (full scan)", call("search_transcripts", {"query": "Zürichs"})),
            ("search_reports, no match (full scan)", call("search_reports", {"query": "no such phrase"})),
        ]:
            cases.append((label, worker, request))

        # Rounds interleave every case, so a busy machine slows all of them alike.
        walls = {label: [] for label, _, _ in cases}
        cpus = {label: [] for label, _, _ in cases}
        outputs = {}
        for _ in range(args.runs):
            for label, argv, stdin in cases:
                wall, cpu, output = run_once(argv, stdin, env)
                walls[label].append(wall)
                cpus[label].append(cpu)
                outputs[label] = output

        print(f"archive: {args.recordings} recordings, {args.minutes}-minute transcripts, "
              f"index.json {size / 1e6:.1f} MB; median of {args.runs} interleaved runs")
        print(f"{'':<52} {'wall':>9} {'cpu':>9}   {'wall ratio':>10} {'cpu ratio':>9}")
        base_wall = statistics.median(walls[baseline_label])
        base_cpu = statistics.median(cpus[baseline_label])
        for label, _, _ in cases:
            wall = statistics.median(walls[label])
            cpu = statistics.median(cpus[label])
            note = ""
            if label != baseline_label:
                result = json.loads(outputs[label])["result"]
                assert not result.get("isError"), result
                count = json.loads(result["content"][0]["text"])["count"]
                note = f"  ({count} results, {len(outputs[label]) / 1e3:.0f} kB out)"
            print(f"{label:<52} {wall * 1e3:6.0f} ms {cpu * 1e3:6.0f} ms   "
                  f"{wall / base_wall:9.2f}x {cpu / base_cpu:8.2f}x{note}")


if __name__ == "__main__":
    main()
