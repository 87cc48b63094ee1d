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


def time_process(argv, stdin, env, runs):
    times = []
    output = b""
    for _ in range(runs):
        began = time.perf_counter()
        done = subprocess.run(argv, input=stdin, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
        times.append(time.perf_counter() - began)
        output = done.stdout
    return statistics.median(times), min(times), output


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
        print(f"archive: {args.recordings} recordings, {args.minutes}-minute transcripts, "
              f"index.json {size / 1e6:.1f} MB; median of {args.runs} runs (min in brackets)")

        baseline, baseline_min, _ = time_process(
            [sys.executable, "-c", "import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))", index],
            b"", env, args.runs)
        print(f"{'python3 json.load (whole process)':<52} {baseline * 1e3:8.1f} ms  [{baseline_min * 1e3:.1f}]")

        cases = [
            ("list_recordings (default limit 20)", call("list_recordings", {})),
            ("list_recordings (limit 100)", call("list_recordings", {"limit": 100})),
            ("search_transcripts, common word (10 matches)", call("search_transcripts", {"query": "BUDGET"})),
            ("search_transcripts, no match (full scan)", call("search_transcripts", {"query": "no such phrase"})),
            ("search_transcripts, accented, no match (full scan)", call("search_transcripts", {"query": "Zürichs"})),
            ("search_reports, no match (full scan)", call("search_reports", {"query": "no such phrase"})),
        ]
        for label, request in cases:
            median, fastest, output = time_process([args.helper, "--app-worker"], request, env, args.runs)
            reply = json.loads(output)
            result = reply["result"]
            assert not result.get("isError"), result
            count = json.loads(result["content"][0]["text"])["count"]
            print(f"{label:<52} {median * 1e3:8.1f} ms  [{fastest * 1e3:.1f}]  "
                  f"{median / baseline:5.2f}x json.load  ({count} results, {len(output) / 1e3:.0f} kB out)")


if __name__ == "__main__":
    main()
