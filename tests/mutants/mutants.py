#!/usr/bin/env python3
"""Mutation check: puts each deliberate fault of mutations.txt into a scratch copy of the sources, one
at a time, builds it and runs the test suite, which must fail for every one of them.

    mutants.py [--jobs N] [--only NAME,...] [--quick] [--check] [--scratch DIR]

The scratch copy and its build folder are kept between runs (default build-mutants/), so a run only
rebuilds what the mutations and the changes since the last run touch. Exits 0 only when every mutation
makes at least one test fail; a text to find that is missing, or found more than once, stops the run
before anything is built.
"""

import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
# A suite that takes longer than this under a mutation has hung: that counts as caught.
SUITE_LIMIT_S = 240


@dataclass
class Mutation:
    name: str
    file: str = ""
    find: str = ""
    replace: str = ""
    breaks: str = ""
    quick: bool = False
    line: int = 0
    caught_by: list = field(default_factory=list)


def unescape(text):
    # "\n" stands for a line break, "\\" for a backslash; nothing else is special.
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in "n\\":
            out.append("\n" if text[i + 1] == "n" else "\\")
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def read_list(path):
    mutations, current = [], None
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if raw.startswith("#"):
            continue
        if not raw.strip():
            current = None
            continue
        key, sep, value = raw.partition(":")
        if not sep:
            sys.exit(f"{path}:{number}: expected 'key: value', got {raw!r}")
        value = value[1:] if value.startswith(" ") else value
        if key == "name":
            current = Mutation(name=value.strip(), line=number)
            mutations.append(current)
        elif current is None:
            sys.exit(f"{path}:{number}: a block starts with 'name:'")
        elif key in ("file", "breaks"):
            setattr(current, key, value.strip())
        elif key in ("find", "replace"):
            setattr(current, key, unescape(value))
        elif key == "quick":
            current.quick = value.strip() == "yes"
        else:
            sys.exit(f"{path}:{number}: unknown key {key!r}")
    names = [m.name for m in mutations]
    for m in mutations:
        if not (m.file and m.find and m.breaks):
            sys.exit(f"{path}:{m.line}: {m.name} needs file, find and breaks")
        if names.count(m.name) > 1:
            sys.exit(f"{path}:{m.line}: the name {m.name} is used twice")
    return mutations


def pattern(find):
    # A line break in the text to find matches whatever indentation follows it, so that a block
    # moved into another one is still found.
    lines = find.split("\n")
    return re.compile(re.escape(lines[0]) + "".join(r"\n[ \t]*" + re.escape(line.lstrip()) for line in lines[1:]))


def check_texts(mutations, tree):
    problems = []
    for m in mutations:
        target = tree / m.file
        if not target.is_file():
            problems.append(f"{m.name}: {m.file} does not exist")
            continue
        count = len(pattern(m.find).findall(target.read_text(encoding="utf-8")))
        if count != 1:
            where = "is no longer in" if count == 0 else f"is {count} times in"
            problems.append(f"{m.name}: the text to find {where} {m.file}:\n    {m.find!r}")
    return problems


def sync_tree(tree):
    """Copies the work tree's files (tracked and new, as they are now) into the scratch tree, touching
    only those whose content differs, and removes what is gone."""
    listed = subprocess.run(
        ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        cwd=SOURCE, check=True, capture_output=True).stdout.decode().split("\0")
    wanted = {p for p in listed if p and (SOURCE / p).is_file()}
    for relative in wanted:
        source, copy = SOURCE / relative, tree / relative
        data = source.read_bytes()
        if copy.is_file() and copy.read_bytes() == data:
            continue
        copy.parent.mkdir(parents=True, exist_ok=True)
        copy.write_bytes(data)
        shutil.copymode(source, copy)
    for path in sorted(tree.rglob("*"), reverse=True):
        relative = path.relative_to(tree).as_posix()
        if path.is_file() and relative not in wanted:
            path.unlink()
        elif path.is_dir() and not any(path.iterdir()):
            path.rmdir()


def run(command, log, limit=None):
    """Runs command with its output going to log; returns (exit code, seconds), code None when killed
    at the limit."""
    start = time.monotonic()
    with open(log, "wb") as out:
        process = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            code = process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            code = None
    return code, time.monotonic() - start


FAILED = re.compile(r"Test +#\d+: (\S+) \.*\s*\*\*\*(Failed|Timeout|Exception|Not Run)")
# A failing check as QtTest prints it, streamed by ctest -V with the test's number in front: seen at
# once, not only when its program ends (a program whose failing checks each wait out their bound can
# outlast SUITE_LIMIT_S, and would count as hung).
FAILED_CHECK = re.compile(r"^\d+: FAIL!  : (\S+?)\(")


def run_suite(command, log, limit):
    """Runs the suite until its first failing test; returns the names of the tests that failed by
    then, or None when the whole suite passed. The tests still running are stopped: one failure is
    enough, and a test that fails slowly would otherwise hold up the rest."""
    deadline = time.monotonic() + limit
    with open(log, "wb") as out:
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        failed, hung = [], False
        os.set_blocking(process.stdout.fileno(), False)
        pending = b""
        while True:
            ready, _, _ = select.select([process.stdout], [], [], 1.0)
            chunk = process.stdout.read() if ready else b""
            if chunk:
                out.write(chunk)
                pending += chunk
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    text = line.decode("utf-8", "replace")
                    match = FAILED.search(text) or FAILED_CHECK.search(text)
                    if match:
                        failed.append(match.group(1))
            elif ready:  # end of output
                break
            if failed or time.monotonic() > deadline:
                hung = not failed
                os.killpg(process.pid, signal.SIGKILL)
                break
        process.wait()
    if hung:
        return ["(the suite hung)"]
    if failed:
        return failed
    return None if process.returncode == 0 else ["(ctest failed: see the log)"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--only", default="", help="comma-separated names of the mutations to run")
    parser.add_argument("--quick", action="store_true", help="only the mutations marked quick")
    parser.add_argument("--check", action="store_true", help="only check that every text to find is there")
    parser.add_argument("--scratch", type=Path, default=SOURCE / "build-mutants")
    parser.add_argument("--list", type=Path, default=HERE / "mutations.txt")
    args = parser.parse_args()

    everything = mutations = read_list(args.list)
    if args.only:
        chosen = set(args.only.split(","))
        unknown = chosen - {m.name for m in mutations}
        if unknown:
            sys.exit(f"no such mutation: {', '.join(sorted(unknown))}")
        mutations = [m for m in mutations if m.name in chosen]
    if args.quick:
        mutations = [m for m in mutations if m.quick]

    started = time.monotonic()
    scratch = args.scratch.resolve()
    tree, build = scratch / "tree", scratch / "build"
    tree.mkdir(parents=True, exist_ok=True)
    sync_tree(tree)
    # Every text, even of the faults not run now: a stale one is found at the next run, whichever.
    problems = check_texts(everything, tree)
    if problems:
        print("MUTATION LIST OUT OF DATE: fix tests/mutants/mutations.txt", file=sys.stderr)
        for problem in problems:
            print("  " + problem, file=sys.stderr)
        return 2
    if args.check:
        print(f"{len(mutations)} mutations, each text to find in its place")
        return 0

    # Assertions on, no optimisation and no debug information: each fault relinks every test, and
    # that is what takes the time (gold links them about twice as fast as the default linker).
    configure = ["cmake", "-S", str(tree), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                 "-DCMAKE_CXX_FLAGS_DEBUG=-O0", "-DLUMIVALE_WERROR=OFF"]
    if shutil.which("ld.gold"):
        configure += ["-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold", "-DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=gold"]
    compile_all = ["cmake", "--build", str(build), "-j", str(args.jobs)]
    suite = ["ctest", "--test-dir", str(build), "--no-tests=error", "-V", "-j", str(args.jobs)]
    log = scratch / "last.log"
    for step in (configure, compile_all):
        code, _ = run(step, log)
        if code != 0:
            print(f"the unchanged sources do not build; see {log}", file=sys.stderr)
            return 2
    begin = time.monotonic()
    if run_suite(suite, log, SUITE_LIMIT_S) is not None:
        print(f"the suite fails without any mutation; see {log}", file=sys.stderr)
        return 2
    seconds = time.monotonic() - begin
    print(f"unchanged sources: suite passes ({seconds:.0f} s); {len(mutations)} mutations", flush=True)

    passed, failed = [], []
    for index, m in enumerate(mutations, 1):
        target = tree / m.file
        original = target.read_bytes()
        text = original.decode("utf-8")
        target.write_text(pattern(m.find).sub(lambda _: m.replace, text, count=1), encoding="utf-8")
        begin = time.monotonic()
        try:
            code, _ = run(compile_all, log)
            if code != 0:
                verdict = "DOES NOT BUILD (fix the mutation)"
                failed.append(m)
            else:
                caught = run_suite(suite, log, SUITE_LIMIT_S)
                if caught:
                    m.caught_by = caught
                    verdict = "caught by " + ", ".join(caught)
                    passed.append(m)
                else:
                    verdict = "SURVIVED: no test failed"
                    failed.append(m)
        finally:
            target.write_bytes(original)
        print(f"[{index:2}/{len(mutations)}] {m.name}: {verdict} ({time.monotonic() - begin:.0f} s)", flush=True)
        if m in failed:
            print(f"        {m.file}: {m.breaks}", flush=True)

    # Leaves the build matching the unchanged sources, so the next run starts from there.
    run(compile_all, log)
    print(f"{len(passed)} passed, {len(failed)} failed ({time.monotonic() - started:.0f} s in all)")
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
