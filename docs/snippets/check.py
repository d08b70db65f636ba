#!/usr/bin/env python3
"""Keeps the docs' code and output true.

A fenced block in README.md, CONTRIBUTING.md, bench/README.md or docs/*.md may
follow a marker line (an HTML comment, invisible in the rendered page):

  <!-- snippet: PATH#NAME -->   the block is the region NAME of PATH (relative
                                to the repository), between the lines
                                `// [doc:NAME]` and `// [/doc:NAME]` (`#` for
                                CMake), dedented; PATH alone is the whole file.
                                Every ```cpp block needs one.
  <!-- output: COMMAND -->      the block is what COMMAND prints. A first line
                                `$ COMMAND` is the command itself; a line `...`
                                stands for any lines; times (0.035 s, 12 ms,
                                80 µs) may differ, and blanks at line ends.

  check.py --sync              checks every snippet against its file, and that
                               .ci/run runs the README's test command
  check.py --bin DIR [--mpiexec MPIEXEC]
                               also runs the programs that DIR holds (built by
                               docs/snippets/CMakeLists.txt against the
                               installed package): each output block's command,
                               from the repository, build/bin/NAME read as
                               DIR's NAME where DIR has one (else the README's
                               build); a bare NAME is DIR's;
                               each snippet program, in a scratch folder; and,
                               with MPIEXEC, the MPI snippet on two ranks.
Exits with 1 and a list of what differs when anything does.
"""
import argparse
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SNIPPETS = os.path.join(ROOT, "docs", "snippets")
MARKER = re.compile(r"^\s*<!-- (snippet|output): (.+?) -->\s*$")
FENCE = re.compile(r"^(\s*)```(\S*)\s*$")
TIME = re.compile(r"\b\d+(?:\.\d+)? (?:s|ms|µs)\b")


def docs():
    found = ["README.md", "CONTRIBUTING.md", "bench/README.md"]
    found += sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "docs", "*.md")))
    return found


def blocks(doc):
    """(line, language, marker kind, marker text, content lines) of each fenced block."""
    with open(os.path.join(ROOT, doc), encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        indent, language = fence.group(1), fence.group(2)
        start = i
        content = []
        i += 1
        while i < len(lines) and lines[i].strip() != "```":
            content.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        i += 1
        before = start - 1
        while before >= 0 and not lines[before].strip():
            before -= 1
        marker = MARKER.match(lines[before]) if before >= 0 else None
        yield (start + 1, language, marker.group(1) if marker else None,
               marker.group(2) if marker else None, content)


def region(spec):
    path, _, name = spec.partition("#")
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        lines = f.read().rstrip("\n").split("\n")
    if name:
        opening = re.compile(r"^\s*(//|#) \[doc:%s\]\s*$" % re.escape(name))
        closing = re.compile(r"^\s*(//|#) \[/doc:%s\]\s*$" % re.escape(name))
        starts = [k for k, line in enumerate(lines) if opening.match(line)]
        ends = [k for k, line in enumerate(lines) if closing.match(line)]
        if len(starts) != 1 or len(ends) != 1 or ends[0] < starts[0]:
            raise ValueError("%s has no single region %s" % (path, name))
        lines = lines[starts[0] + 1:ends[0]]
    margin = min((len(x) - len(x.lstrip()) for x in lines if x.strip()), default=0)
    return [x[margin:] for x in lines]


def pattern(expected):
    parts = []
    for line in expected:
        if line == "...":
            parts.append(r"(?:[^\n]*\n)*?")
        else:
            pieces = TIME.split(line)
            parts.append(r"\d+(?:\.\d+)? (?:s|ms|µs)".join(re.escape(p) for p in pieces) + r"\n")
    return re.compile("".join(parts))


def check_readme_test_command(problems):
    """CI runs the README's test command exactly as the README gives it."""
    commands = [c for _, language, _, _, content in blocks("README.md") if language == "sh"
                for c in content if "ctest --test-dir build " in c]
    with open(os.path.join(ROOT, ".ci", "run"), encoding="utf-8") as f:
        ci = f.read().split("\n")
    if len(commands) != 1 or commands[0] not in ci:
        problems.append("README.md: .ci/run does not run the README's test command %r" % commands)


def check_sync(problems):
    check_readme_test_command(problems)
    outputs = []
    for doc in docs():
        for line, language, kind, spec, content in blocks(doc):
            where = "%s:%d" % (doc, line)
            if kind == "snippet":
                try:
                    wanted = region(spec)
                except (OSError, ValueError) as e:
                    problems.append("%s: %s" % (where, e))
                    continue
                if content != wanted:
                    problems.append("%s: the block differs from %s:\n%s" % (
                        where, spec, "\n".join(diff(wanted, content))))
            elif kind == "output":
                outputs.append((where, spec, content))
            elif language == "cpp":
                problems.append("%s: a C++ block without a <!-- snippet: --> marker" % where)
    return outputs


def diff(wanted, shown):
    import difflib
    return list(difflib.unified_diff(wanted, shown, "file", "doc", lineterm="", n=1))


def run(argv, cwd, problems, what):
    try:
        done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=600)
    except (OSError, subprocess.TimeoutExpired) as e:
        problems.append("%s: %s" % (what, e))
        return None
    if done.returncode != 0:
        problems.append("%s: exit status %d\n%s" % (what, done.returncode,
                                                    done.stderr.decode(errors="replace")))
        return None
    return done.stdout.decode(errors="replace")


def program(command, bindir):
    """The argument list and folder to run an output block's command in: a
    bare name of DIR is a snippet program, run in a scratch folder; otherwise the
    command runs from the repository, a build/bin/NAME that the docs'
    programs include read as theirs and any other as the README's build."""
    argv = shlex.split(command)
    if "/" not in argv[0] and os.path.exists(os.path.join(bindir, argv[0])):
        argv[0] = os.path.join(bindir, argv[0])
        return argv, None
    for k, arg in enumerate(argv):
        if arg.startswith("build/bin/") and os.path.exists(
                os.path.join(bindir, arg[len("build/bin/"):])):
            argv[k] = os.path.join(bindir, arg[len("build/bin/"):])
    return argv, ROOT


def check_runs(outputs, bindir, mpiexec, problems):
    scratch = tempfile.mkdtemp(prefix="vorel-doc-")
    shown = set()
    for where, command, content in outputs:
        if content and content[0].startswith("$ "):
            if content[0] != "$ " + command:
                problems.append("%s: the block's command is not %r" % (where, command))
            content = content[1:]
        argv, cwd = program(command, bindir)
        shown.add(os.path.basename(argv[0]))
        printed = run(argv, cwd or scratch, problems, "%s: %s" % (where, command))
        if printed is not None:
            printed = "".join(line.rstrip() + "\n" for line in printed.splitlines())
        if printed is not None and not pattern(content).fullmatch(printed):
            problems.append("%s: %s printed otherwise:\n%s" % (where, command, printed))
    for source in sorted(glob.glob(os.path.join(SNIPPETS, "*.cpp"))):
        name = os.path.splitext(os.path.basename(source))[0]
        if name == "islands_mpi":
            if mpiexec:
                run(["bash", os.path.join(ROOT, "tests", "mpi", "on_ranks.sh"), mpiexec, "2",
                     os.path.join(bindir, "my_islands")], scratch, problems, "islands_mpi")
            continue
        if name not in shown:
            run([os.path.join(bindir, name)], scratch, problems, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--sync", action="store_true")
    mode.add_argument("--bin")
    parser.add_argument("--mpiexec")
    args = parser.parse_args()
    problems = []
    outputs = check_sync(problems)
    if args.bin:
        check_runs(outputs, os.path.abspath(args.bin), args.mpiexec, problems)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print("%d doc problem(s)" % len(problems), file=sys.stderr)
        return 1
    print("docs: %d output block(s) and every snippet as the files say" % len(outputs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
