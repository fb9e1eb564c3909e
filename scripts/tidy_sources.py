#!/usr/bin/env python3
"""Runs clang-tidy 14 on the sources of a build's compile_commands.json (scripts/tidy runs it).

A source's verdict is keyed by what clang-tidy reads: the source preprocessed as clang sees it
(every header it includes, with the clone's own path taken out so that other clones share the
key), its compile flags, .clang-tidy, the header filter and clang-tidy's version. A key found
clean before is not run again; a source with findings or errors is run every time, so its findings
are always printed.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time

TIDY = "clang-tidy-14"
CLANG = "clang++-14"
FINDING = re.compile(r"^/.*: (warning|error): ")
COLOUR = re.compile(r"\x1b\[[0-9;]*m")


def arguments(entry):
    if "arguments" in entry:
        args = list(entry["arguments"])
    else:
        args = shlex.split(entry["command"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    return args


def compile_flags(args):
    """The compiler's flags without the output, the dependency file and the source."""
    flags, skip = [], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg in ("-c", "-MD", "-MMD"):
            continue
        else:
            flags.append(arg)
    return flags


def preprocessed(entry, root):
    """The source as clang preprocesses it with the build's flags, or None if it cannot."""
    flags = [f for f in compile_flags(arguments(entry)) if f != os.path.abspath(entry["file"])]
    flags = [f for f in flags if f != entry["file"]]
    command = [CLANG, *flags, "-Wno-unknown-warning-option", "-Wno-error", "-E", entry["file"], "-o", "-"]
    result = subprocess.run(command, cwd=entry["directory"], capture_output=True)
    if result.returncode != 0:
        return None, flags
    return without_root(result.stdout, root.encode()), flags


def without_root(text, root):
    """`text` with the clone's path taken out wherever it names the clone or a path inside it (a
    path in a line marker, a definition's string like "<root>"), so that other clones share keys."""
    return re.sub(re.escape(root) + rb'(?=[/"])', b"/<root>", text)


def changed_files(root):
    """Files that differ from main (committed on this branch, changed or new in the work tree)."""
    def git(*args):
        return subprocess.run(["git", *args], cwd=root, capture_output=True, text=True)

    base = None
    for ref in ("main", "origin/main"):
        found = git("merge-base", "HEAD", ref)
        if found.returncode == 0:
            base = found.stdout.strip()
            break
    names = git("diff", "--name-only", base or "HEAD").stdout.split()
    names += git("ls-files", "--others", "--exclude-standard").stdout.split()
    return {os.path.normpath(os.path.join(root, name)) for name in names}


def dependencies(build):
    """Each object file's inputs, as Ninja recorded them in the last build."""
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if line and not line[0].isspace():
            current = os.path.normpath(os.path.join(build, line.split(":", 1)[0]))
            deps[current] = set()
        elif line.strip() and current:
            deps[current].add(os.path.normpath(os.path.join(build, line.strip())))
    return deps


def output_of(entry):
    args = arguments(entry)
    if "-o" in args:
        return os.path.normpath(os.path.join(entry["directory"], args[args.index("-o") + 1]))
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--changed", action="store_true")
    parser.add_argument("regex", nargs="?")
    options = parser.parse_args()

    root = os.path.realpath(os.getcwd())
    build = os.path.realpath(options.build)
    tree = f"^{re.escape(root)}/(bench|runtime|shell|tests|tools)/"
    header_filter = f"^{root}/(bench|runtime|shell|tests|tools)/"
    files = re.compile(options.regex or tree)
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if files.search(os.path.realpath(e["file"]))]
    # One run per source (a source built into two targets is checked once).
    entries = list({os.path.realpath(e["file"]): e for e in entries}.values())

    if options.changed:
        changed = changed_files(root)
        deps = dependencies(build)
        entries = [
            e for e in entries
            if os.path.realpath(e["file"]) in changed or deps.get(output_of(e), set()) & changed
        ]

    version = subprocess.run([TIDY, "--version"], capture_output=True, text=True, check=True).stdout
    with open(os.path.join(root, ".clang-tidy"), "rb") as f:
        settings = f.read()
    use_cache = os.environ.get("ZEMTORA_TIDY_CACHE", "1") != "0"
    cache = os.path.join(os.environ.get("ZEMTORA_CACHE_DIR") or os.path.join(build, "cache"), "tidy")
    header_key = header_filter.replace(root + "/", "/<root>/")

    def check(entry):
        """(source, key found clean before, output, passed)"""
        source = os.path.realpath(entry["file"])
        text, flags = preprocessed(entry, root)
        key = None
        if text is not None:
            digest = hashlib.sha256()
            for part in (version.encode(), settings, header_key.encode(), os.path.relpath(source, root).encode(),
                         without_root("\0".join(flags).encode(), root.encode()), text):
                digest.update(len(part).to_bytes(8, "little"))
                digest.update(part)
            key = digest.hexdigest()
            if use_cache and os.path.exists(os.path.join(cache, key[:2], key)):
                return source, True, "", True
        result = subprocess.run(
            [TIDY, "-p", build, "-quiet", f"-header-filter={header_filter}", source],
            capture_output=True, text=True)
        output = COLOUR.sub("", result.stdout + result.stderr)
        passed = result.returncode == 0 and not any(FINDING.match(line) for line in output.splitlines())
        if passed and key is not None:
            os.makedirs(os.path.join(cache, key[:2]), exist_ok=True)
            entry_path = os.path.join(cache, key[:2], key)
            with open(entry_path + f".{os.getpid()}", "w") as f:
                f.write("clean\n")
            os.replace(entry_path + f".{os.getpid()}", entry_path)
        return source, False, output, passed

    start = time.monotonic()
    log_path = os.path.join(build, "tidy.log")
    findings, failed, cached = set(), [], 0
    with open(log_path, "w") as log, concurrent.futures.ThreadPoolExecutor(max(1, options.jobs)) as pool:
        for source, hit, output, passed in pool.map(check, entries):
            cached += hit
            if output:
                log.write(f"== {source}\n{output}\n")
            findings.update(line for line in output.splitlines() if FINDING.match(line))
            if not passed:
                failed.append(source)
    with open(os.path.join(build, "tidy-findings.txt"), "w") as f:
        f.writelines(line + "\n" for line in sorted(findings))
    for line in sorted(findings):
        print(line.replace(root + "/", ""))
    for source in failed:
        if not any(line.startswith(source + ":") for line in findings):
            print(f"{os.path.relpath(source, root)}: clang-tidy failed (see {os.path.relpath(log_path, root)})")
    print(f"tidy: {len(findings)} findings in {time.monotonic() - start:.0f} s; {len(entries)} sources, "
          f"{cached} clean in the cache, {len(entries) - cached} checked (full output: {os.path.relpath(log_path, root)})")
    return 1 if findings or failed else 0


if __name__ == "__main__":
    sys.exit(main())
