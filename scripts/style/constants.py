#!/usr/bin/env python3
"""Counts and renames the tree's constants to one naming: UPPER_CASE.

    constants.py count  ROOT DIR...   print how many constants use each naming
    constants.py rename ROOT DIR...   rename every kName constant to UPPER_CASE

A rename is per name and whole-word, in code and comments only: string and
character literals (raw strings too) are never touched. A name is renamed only
when it is declared in the tree and is not a name of a system library; it is
skipped, and reported, when its new name is already taken (by a macro or name
of a library, or by any name in the tree). Running it again finds nothing left.
"""

import os
import re
import subprocess
import sys
import tempfile

SOURCE_EXT = (".cpp", ".hpp", ".h", ".cc", ".c", ".inl")
K_NAME = re.compile(r"\bk[A-Z][A-Za-z0-9]*\b")
IDENT = re.compile(r"\b[A-Za-z_][A-Za-z0-9_]*\b")
# A constant's declaration: const/constexpr, a type, the name, then its
# initialiser, an array bound, or the end of an extern declaration.
DECL = re.compile(
    r"\b(?:constexpr|const)\b[^;{}()=]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*(?:=|\{|\[)")
UPPER = re.compile(r"^[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*$")


def source_files(root, dirs):
    out = []
    for d in dirs:
        base = os.path.join(root, d)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(SOURCE_EXT):
                    out.append(os.path.join(dirpath, f))
    return out


def segments(text):
    """Splits C++ source into (kind, text) pieces: code, comment, literal."""
    out = []
    i, n, start = 0, len(text), 0

    def flush(end, kind="code"):
        nonlocal start
        if end > start:
            out.append((kind, text[start:end]))
        start = end

    while i < n:
        c = text[i]
        if c == "/" and text.startswith("//", i):
            flush(i)
            j = i
            while True:  # a backslash at the end of the line continues it
                e = text.find("\n", j)
                if e < 0:
                    e = n
                    break
                if e > 0 and text[e - 1] == "\\":
                    j = e + 1
                    continue
                break
            i = e
            flush(i, "comment")
        elif c == "/" and text.startswith("/*", i):
            flush(i)
            e = text.find("*/", i + 2)
            i = n if e < 0 else e + 2
            flush(i, "comment")
        elif c == '"' or c == "'":
            if c == "'" and re.search(r"(?<![A-Za-z0-9_])[0-9][A-Za-z0-9_.']*$",
                                      text[max(0, i - 64):i]):
                i += 1  # a digit separator, as in 1'000
                continue
            m = re.search(r"(?:u8|u|U|L)?R$", text[max(0, i - 3):i])
            prev = text[i - len(m.group(0)) - 1] if m and i - len(m.group(0)) > 0 else ""
            if c == '"' and m and not (prev.isalnum() or prev == "_"):
                # raw string: R"delim( ... )delim"
                flush(i - len(m.group(0)))
                p = text.find("(", i)
                delim = text[i + 1:p]
                e = text.find(")" + delim + '"', p)
                i = n if e < 0 else e + len(delim) + 2
                flush(i, "literal")
                continue
            flush(i)
            j = i + 1
            while j < n and text[j] != c:
                if text[j] == "\\":
                    j += 1
                elif text[j] == "\n":
                    break
                j += 1
            i = min(n, j + 1)
            flush(i, "literal")
        else:
            i += 1
    flush(n)
    return out


def code_only(text):
    return "".join(t if k == "code" else (" " if k == "comment" else '""')
                   for k, t in segments(text))


def to_upper(name):
    """kMaxLen -> MAX_LEN, kHttpURL -> HTTP_URL, kBody800File -> BODY800_FILE,
    kUI2D -> UI2D."""
    s = name[1:]
    s = re.sub(r"(?<=[a-z])(?=[A-Z])", "_", s)
    s = re.sub(r"(?<=[A-Z0-9])(?=[A-Z][a-z])", "_", s)
    return s.upper()


def system_names(root, files):
    """The macros, and the other names, that the tree's system headers bring in."""
    headers = set()
    for f in files:
        with open(f, encoding="utf-8", errors="replace") as fh:
            for line in fh:
                m = re.match(r"\s*#\s*include\s*<([^>]+)>", line)
                if m:
                    headers.add(m.group(1))
    flags = []
    for pkg in ("sdl2", "SDL2_mixer", "epoxy", "freetype2", "libcurl", "sqlite3",
                "libsodium", "benchmark", "gtest", "gmock"):
        r = subprocess.run(["pkg-config", "--cflags", pkg], capture_output=True, text=True)
        if r.returncode == 0:
            flags += r.stdout.split()
    macros, names = set(), set()
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "h.cpp")
        for h in sorted(headers):
            with open(src, "w") as fh:
                fh.write("#include <%s>\n" % h)
            cc = ["g++", "-std=c++20", "-w"] + flags
            r = subprocess.run(cc + ["-E", "-dM", src], capture_output=True, text=True)
            if r.returncode == 0:
                macros.update(re.findall(r"^#define\s+(\w+)", r.stdout, re.M))
            r = subprocess.run(cc + ["-E", "-P", src], capture_output=True, text=True)
            if r.returncode == 0:
                names.update(IDENT.findall(code_only(r.stdout)))
    return macros, names


QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def include_closure(root, files):
    """For each file, the tree's files it includes, directly or not."""
    known = set(files)
    roots = [os.path.join(root, d) for d in ("src", "", "tests")]
    direct = {}
    for f in files:
        with open(f, encoding="utf-8", errors="replace") as fh:
            incs = QUOTED_INCLUDE.findall(fh.read())
        found = []
        for inc in incs:
            for base in [os.path.dirname(f)] + roots:
                cand = os.path.normpath(os.path.join(base, inc))
                if cand in known:
                    found.append(cand)
                    break
        direct[f] = found
    closure = {}
    for f in files:
        seen, todo = set(), list(direct[f])
        while todo:
            g = todo.pop()
            if g not in seen:
                seen.add(g)
                todo.extend(direct[g])
        closure[f] = seen
    return closure


def scan(root, dirs):
    files = source_files(root, dirs)
    code = {}
    for f in files:
        with open(f, encoding="utf-8", errors="replace") as fh:
            code[f] = code_only(fh.read())
    return files, code


def count(root, dirs):
    files, code = scan(root, dirs)
    k_decl, up_decl = [], []
    for f in files:
        for m in DECL.finditer(code[f]):
            name = m.group(1)
            where = (os.path.relpath(f, root), name)
            if K_NAME.fullmatch(name):
                k_decl.append(where)
            elif UPPER.match(name) and len(name) > 1:
                up_decl.append(where)
    # Enumerators in the k style (enum { kFill = 1, ... }).
    k_enum = []
    for f in files:
        for body in re.findall(r"\benum\b[^;{]*\{([^}]*)\}", code[f]):
            for name in re.findall(r"(?:^|,)\s*(k[A-Z][A-Za-z0-9]*)\b", body):
                k_enum.append((os.path.relpath(f, root), name))
    print("constants declared UPPER_CASE: %d (%d names)" %
          (len(up_decl), len({n for _, n in up_decl})))
    print("constants declared kName:      %d (%d names)" %
          (len(k_decl), len({n for _, n in k_decl})))
    print("enumerators named kName:       %d" % len(k_enum))
    return 0


def rename_units(users, closure, includers):
    """Groups the files using one name into sets that see each other's
    declaration (through includes); each set is renamed, or skipped, whole."""
    users = sorted(users)
    group = {f: {f} for f in users}
    for f in users:
        for g in users:
            if g != f and (g in closure[f] or group[f] is not group[g] and
                           includers[f] & includers[g]):
                merged = group[f] | group[g]
                for h in merged:
                    group[h] = merged
    units, seen = [], set()
    for f in users:
        if id(group[f]) not in seen:
            seen.add(id(group[f]))
            units.append(group[f])
    return units


def rename(root, dirs):
    files, code = scan(root, dirs)
    files = [os.path.normpath(f) for f in files]
    code = {os.path.normpath(f): t for f, t in code.items()}
    tokens = {f: set(IDENT.findall(code[f])) for f in files}
    used = {}
    for f in files:
        for name in tokens[f]:
            if K_NAME.fullmatch(name):
                used.setdefault(name, set()).add(f)
    if not used:
        print("constants: nothing to rename")
        return 0
    macros, sysnames = system_names(root, files)
    closure = include_closure(root, files)
    includers = {f: {g for g in files if f in closure[g]} for f in files}

    def seen_in(f):
        return tokens[f].union(*(tokens[g] for g in closure[f]))

    declared = set()
    for f in files:
        declared.update(m.group(1) for m in DECL.finditer(code[f]))
        for body in re.findall(r"\benum\b[^;{]*\{([^}]*)\}", code[f]):
            declared.update(re.findall(r"(?:^|,)\s*([A-Za-z_]\w*)", body))

    # plan[file][old] = new: a constant of a source file that no other file
    # includes is renamed file by file; one a header shares, everywhere at once.
    plan, skipped, foreign = {}, [], []
    renamed = set()
    for name in sorted(used):
        new = to_upper(name)
        if name in macros or (name in sysnames and name not in declared):
            foreign.append(name)
            continue
        if new in macros:
            skipped.append((name, "%s is a macro of a system library" % new))
            continue
        units = rename_units(used[name], closure, includers)
        for unit in units:
            affected = set(unit)
            for f in unit:
                affected |= includers[f]
            clash = sorted(f for f in affected if new in seen_in(f))
            if clash:
                skipped.append((name, "%s is already a name in %s" %
                                (new, os.path.relpath(clash[0], root))))
                continue
            for f in affected:
                plan.setdefault(f, {})[name] = new
            renamed.add(name)
    touched = 0
    for f, names in sorted(plan.items()):
        word = re.compile(r"\b(" + "|".join(map(re.escape, sorted(names, key=len, reverse=True)))
                          + r")\b")
        with open(f, encoding="utf-8", errors="replace", newline="") as fh:
            text = fh.read()
        out = "".join(word.sub(lambda m: names[m.group(1)], t) if k != "literal" else t
                      for k, t in segments(text))
        if out != text:
            with open(f, "w", encoding="utf-8", newline="") as fh:
                fh.write(out)
            touched += 1
    # Notes beside the code name the constants too: a name renamed everywhere
    # is renamed there as well.
    everywhere = {n: to_upper(n) for n in renamed if n not in {k for k, _ in skipped}}
    if everywhere:
        word = re.compile(r"\b(" + "|".join(map(re.escape, sorted(everywhere, key=len, reverse=True)))
                          + r")\b")
        for d in dirs:
            for dirpath, dirnames, filenames in os.walk(os.path.join(root, d)):
                for f in filenames:
                    if not f.endswith(".md"):
                        continue
                    path = os.path.join(dirpath, f)
                    with open(path, encoding="utf-8", newline="") as fh:
                        text = fh.read()
                    out = word.sub(lambda m: everywhere[m.group(1)], text)
                    if out != text:
                        with open(path, "w", encoding="utf-8", newline="") as fh:
                            fh.write(out)
                        touched += 1
    print("constants: renamed %d names in %d files" % (len(renamed), touched))
    if foreign:
        print("constants: left as they are (names of system libraries): " + " ".join(foreign))
    for name, why in skipped:
        print("constants: skipped %s (%s)" % (name, why))
    return 0


def main(argv):
    if len(argv) < 4 or argv[1] not in ("count", "rename"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, dirs = argv[2], argv[3:]
    return count(root, dirs) if argv[1] == "count" else rename(root, dirs)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
