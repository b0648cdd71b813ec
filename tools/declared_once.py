#!/usr/bin/env python3
# Checks that every routine is declared once, in a header of the folder that defines it: reads
# the headers (*.hpp) of the source folders and lists each function whose prototype, parameter
# names and defaults aside, stands more than once, and each declared in another folder than the
# one whose sources define it (routines of render/, features/ and views/ *_x.cpp files belong in
# that folder's <folder>_x.hpp). It also checks the sections of the headers: each is headed
# "// ---- file.cpp ..." naming the one source file that defines what it declares (a section
# of records, constants and globals alone, which the header itself defines, may be headed by
# what it holds), a file heads one section of a header, and a folder header declares no routine
# above its first heading. It lists each routine under a heading naming another file or none,
# each heading naming several files, each second section of a file, each comment that looks
# like a heading in a form the check does not read, each header file it does not read (another
# suffix, a subfolder) and each folder without its header, and each prototype of a header's
# routine that a source file repeats. Exit 0 when there is none, 1 with the list otherwise.
# Usage: declared_once.py [SOURCE_DIR]
import os
import re
import sys

FOLDERS = ("core", "reduce", "render", "frames", "formats", "formats/hdf5", "windows", "shell",
           "features", "views")


def folder_of(path):
    """formats/hdf5 for formats/hdf5/hdf5_reader.cpp, core for core/core.hpp."""
    return path.rsplit("/", 1)[0]


def base_of(path):
    return path.rsplit("/", 1)[1]


def folder_name(folder):
    """The name a folder's header takes: hdf5 for formats/hdf5."""
    return folder.rsplit("/", 1)[-1]
# Words that belong to a parameter's type, never its name.
TYPE_WORDS = {"const", "volatile", "unsigned", "signed", "short", "long", "int", "char", "bool",
              "float", "double", "void", "auto", "struct", "enum", "class", "typename"}
# Handler declarations written through a macro: name(...) stands for this parameter list.
MACRO_PARAMS = {"RYZO_HANDLER": "Widget,XtPointer,XEvent*,Boolean*"}


def strip_comments_and_strings(text):
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\])*"', '""', text)
    return re.sub(r"'(\\.|[^'\\])*'", "''", text)


def top_level_statements(text):
    """Yields (line, statement, has_body) for each statement outside braces: it ends at ';' or
    '{'. Bodies (of functions and records alike) are skipped; a namespace or extern "C" block
    is entered."""
    depth_stack = []  # per open brace: do its contents count as top level
    start, line, start_line, paren, blank = 0, 1, 1, 0, True
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "#" and blank:  # a preprocessor line, continuations included
            end = text.find("\n", i)
            while end != -1 and text[end - 1] == "\\":
                end = text.find("\n", end + 1)
            end = n if end == -1 else end
            line += text.count("\n", i, end)
            i = start = end
            start_line = line
            continue
        if c == "\n":
            line += 1
        elif c == "(":
            paren += 1
        elif c == ")":
            paren -= 1
        if paren == 0 and c in ";{}":
            stmt = text[start:i]
            counts = all(depth_stack)
            if c == "{":
                opens_scope = re.match(r'\s*(namespace\b[^{]*|extern\s*""\s*)$', stmt) is not None
                if counts:
                    yield start_line, stmt, True
                depth_stack.append(opens_scope)
            elif c == "}":
                if depth_stack:
                    depth_stack.pop()
            elif counts:
                yield start_line, stmt, False
            start, blank = i + 1, True
        elif blank and not c.isspace():
            blank = False
        if blank:
            start_line = line
        i += 1


def split_params(params):
    out, depth, cur = [], 0, ""
    for c in params:
        if c in "(<[":
            depth += 1
        elif c in ")>]":
            depth -= 1
        if c == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += c
    if cur.strip():
        out.append(cur)
    return out


def param_type(p):
    p = p.split("=")[0].strip()
    if p in ("", "void"):
        return ""
    p = re.sub(r"\[[^\]]*\]", "*", p)  # arrays pass as pointers
    # A function pointer: its own name goes, its parameters are normalised.
    m = re.match(r"(.*)\(\s*\*\s*\w*\s*\)\s*\((.*)\)\s*$", p, re.S)
    if m:
        inner = ",".join(param_type(q) for q in split_params(m.group(2)))
        return re.sub(r"\s+", "", m.group(1)) + "(*)(" + inner + ")"
    tokens = re.findall(r"[A-Za-z_]\w*(?:::\w+)*|[*&]+|<[^>]*>|\S", p)
    if len(tokens) >= 2 and re.match(r"[A-Za-z_]\w*$", tokens[-1]) and tokens[-1] not in TYPE_WORDS:
        prev = [t for t in tokens[:-1] if t not in ("const", "volatile", "struct", "enum")]
        if prev:
            tokens = tokens[:-1]
    return "".join(tokens)


DECL = re.compile(r"([A-Za-z_]\w*)\s*\((.*)\)\s*(const\s*)?(noexcept\s*)?(->[^;{]*)?$", re.S)
NOT_FUNCTIONS = {"if", "while", "for", "switch", "return", "sizeof", "static_assert", "decltype",
                 "alignas", "operator"}


def declarations(path, prototypes_only=False):
    """(line, name, parameter types) of each function declared at top level; with
    prototypes_only, only those without a body."""
    text = strip_comments_and_strings(open(path, encoding="utf-8", errors="replace").read())
    for line, stmt, has_body in top_level_statements(text):
        if has_body and prototypes_only:
            continue
        s = stmt.strip()
        if not s or s.startswith(("using ", "typedef ", "struct ", "enum ", "class ", "union ",
                                  "template", "namespace", "friend ")):
            continue
        s = re.sub(r"\[\[[^\]]*\]\]", "", s).strip()
        m = re.match(r"(\w+)\s*\((\w+)\)$", s)
        if m and m.group(1) in MACRO_PARAMS:
            yield line, m.group(2), MACRO_PARAMS[m.group(1)]
            continue
        if "=" in s.split("(")[0] or "(" not in s:
            continue  # a variable, possibly initialised by a call
        m = DECL.search(s)
        if not m or m.group(1) in NOT_FUNCTIONS:
            continue
        head = s[: m.start(1)].strip()
        if not head or head.endswith(("::", ".", "->")):
            continue  # a call or a macro use, not a declaration
        if re.search(r"\b(inline|constexpr|constinit)\b", head) and not has_body and "(" in head:
            continue
        params = ",".join(param_type(p) for p in split_params(m.group(2)))
        yield line, m.group(1), params


X_HALVES = ("render", "features", "views")  # folders whose *_x.cpp have a header of their own
# The readers' contract: it declares the shared reader steps that the loader defines.
CONTRACTS = {"formats/reader.hpp": {"core/load_data.cpp"}}


def definitions(path):
    """Names of the functions path defines (bodies at top level or in a namespace)."""
    text = strip_comments_and_strings(open(path, encoding="utf-8", errors="replace").read())
    for _, stmt, has_body in top_level_statements(text):
        if not has_body:
            continue
        s = re.sub(r"\[\[[^\]]*\]\]", "", stmt).strip()
        m = re.match(r"(\w+)\s*\((\w+)\)$", s)
        if m and m.group(1) in MACRO_PARAMS:
            yield m.group(2)
            continue
        m = DECL.search(s)
        if m and m.group(1) not in NOT_FUNCTIONS and s[: m.start(1)].strip():
            yield m.group(1)


def section_files(path):
    """Line number -> the source files that the section heading at that line names, each once
    (none for a heading that names none). A heading is a comment starting "// ----"; one that
    does not end in dashes goes on over the comment lines that follow until one does."""
    lines = open(path, encoding="utf-8", errors="replace").read().split("\n")
    out, i = {}, 0
    while i < len(lines):
        if lines[i].startswith("// ----"):
            start, heading = i + 1, lines[i]
            while not heading.rstrip().endswith("--") and i + 1 < len(lines) and \
                    lines[i + 1].startswith("//"):
                i += 1
                heading += " " + lines[i]
            out[start] = list(dict.fromkeys(re.findall(r"[\w/]+\.cpp\b", heading)))
        i += 1
    return out


# A comment at the start of a line that opens with dashes or with a source file's name
# ("// box_filters.cpp", "//---- a.cpp", "/* ---- a.cpp */") is a heading to the reader but
# none to this check. (Indented ones sit inside a record: its members are not sections.)
UNREAD_HEADING = re.compile(r"(//\s*-{2,}|/\*+\s*-{2,}|/\*+\s*[\w/]+\.cpp\b|"
                            r"//\s*[\w/]+\.cpp\s*($|[(.:,-]))")


def unread_headings(path):
    """(line, text) of each comment that opens a comment block like a section heading but not
    in the form section_files reads."""
    lines = open(path, encoding="utf-8", errors="replace").read().split("\n")
    for i, text in enumerate(lines):
        opens_block = i == 0 or not lines[i - 1].startswith("//")
        if opens_block and not text.startswith("// ----") and UNREAD_HEADING.match(text):
            yield i + 1, text.strip()


HEADER_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inc", ".inl", ".ipp", ".tpp")


def unread_headers(top, folder):
    """Header files under folder that the check does not read: any but the *.hpp files lying
    directly in it."""
    for d, dirs, names in os.walk(os.path.join(top, folder)):
        # a subfolder that is a folder of its own is read as such
        dirs[:] = [x for x in dirs
                   if os.path.relpath(os.path.join(d, x), top).replace(os.sep, "/") not in FOLDERS]
        for name in sorted(names):
            rel = os.path.relpath(os.path.join(d, name), top).replace(os.sep, "/")
            if name.endswith(HEADER_SUFFIXES) and not (d == os.path.join(top, folder) and
                                                       name.endswith(".hpp")):
                yield rel


def heading_over(headings, line):
    """The heading line and the files it names of the section holding line, or (0, [])."""
    above = [h for h in headings if h <= line]
    return (max(above), headings[max(above)]) if above else (0, [])


def resolve_source(name, header, all_sources):
    """The sources a heading's file name stands for: the file of the header's folder, else the
    files of that name in other folders (a contract such as formats/reader.hpp)."""
    local = f"{folder_of(header)}/{name}"
    if local in all_sources:
        return {local}
    if "/" in name:
        return {name}
    return {s for s in all_sources if base_of(s) == name}


def home_header(source):
    """The header that declares what source (folder/file.cpp) defines."""
    folder, name = folder_of(source), base_of(source)
    if folder in X_HALVES and name.endswith("_x.cpp"):
        return f"{folder}/{folder}_x.hpp"
    return f"{folder}/{folder_name(folder)}.hpp"


def home_headers(source):
    """The headers that may declare what source defines: its folder's, and for a subfolder
    (formats/hdf5) the parent folder's header too, which holds what the rest of the program
    calls of it."""
    homes = {home_header(source)}
    folder = folder_of(source)
    if "/" in folder:
        parent = folder_of(folder)
        homes.add(f"{parent}/{folder_name(parent)}.hpp")
    return homes


def is_folder_header(header):
    """core/core.hpp, render/render_x.hpp: the headers the style heads by file throughout."""
    folder, name = folder_of(header), base_of(header)
    return name == f"{folder_name(folder)}.hpp" or (folder in X_HALVES and
                                                     name == f"{folder}_x.hpp")


def header_faults(top, headings):
    """Prints what makes a header or a section heading unreadable to the check; the count."""
    faults = 0
    for folder in FOLDERS:
        d = os.path.join(top, folder)
        if not os.path.isdir(d):
            continue
        own = f"{folder_name(folder)}.hpp"
        if not os.path.exists(os.path.join(d, own)) and \
                any(n.endswith(".cpp") for n in os.listdir(d)):
            print(f"{folder}/ has no header {folder}/{own}: its declarations go unchecked")
            faults += 1
        for rel in unread_headers(top, folder):
            print(f"{rel}: a header the check does not read (it reads the *.hpp files that lie "
                  f"directly in {folder}/)")
            faults += 1
    for header in sorted(headings):
        for line, text in unread_headings(os.path.join(top, header)):
            print(f"{header}:{line}: a heading the check does not read: \"{text}\" (a section "
                  f"starts \"// ---- file.cpp\")")
            faults += 1
        first = {}
        for line, names in sorted(headings[header].items()):
            if len(names) > 1:
                print(f"{header}:{line}: a heading naming {len(names)} source files "
                      f"({', '.join(names)}): one section per file")
                faults += 1
            elif names and names[0] in first:
                print(f"{header}:{line}: a second section of {names[0]} (the first at line "
                      f"{first[names[0]]}): one section per file")
                faults += 1
            elif names:
                first[names[0]] = line
    return faults


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    seen, defined_in, header_defines, headings = {}, {}, {}, {}
    all_sources, source_decls = set(), []
    for folder in FOLDERS:
        d = os.path.join(top, folder)
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            rel = f"{folder}/{name}"
            if name.endswith(".hpp"):
                for line, fn, params in declarations(os.path.join(d, name)):
                    seen.setdefault((fn, params), []).append((rel, line))
                header_defines[rel] = set(definitions(os.path.join(d, name)))
                headings[rel] = section_files(os.path.join(d, name))
            elif name.endswith(".cpp"):
                all_sources.add(rel)
                for fn in definitions(os.path.join(d, name)):
                    defined_in.setdefault(fn, set()).add(rel)
                for line, fn, params in declarations(os.path.join(d, name), True):
                    source_decls.append((rel, line, fn, params))
    faults = header_faults(top, headings)
    for source, line, fn, params in source_decls:
        if (fn, params) in seen:
            h, hline = seen[(fn, params)][0]
            print(f"{fn}({params}) declared again in {source}:{line}: it stands in {h}:{hline}")
            faults += 1
    for (fn, params), places in sorted(seen.items()):
        if len(places) > 1:
            where = ", ".join(f"{h}:{line}" for h, line in places)
            print(f"{fn}({params}) declared {len(places)} times: {where}")
            faults += 1
        sources = defined_in.get(fn, set())
        for header, line in places:
            # A folder's other headers (a library's table, a reader contract) are its own. Such
            # a header that holds the routine's body keeps helpers that the folder's files
            # share: a file-local routine of the same name elsewhere is another function.
            homes = {h for s in sources for h in home_headers(s)}
            folders = {folder_of(s) for s in sources}
            fname = folder_name(folder_of(header))
            internal = base_of(header) not in (f"{fname}.hpp", f"{fname}_x.hpp")
            own = (header in homes or sources <= CONTRACTS.get(header, set()) or
                   (internal and fn in header_defines.get(header, set())) or
                   (folder_of(header) in folders and internal))
            if sources and not own:
                print(f"{fn}({params}) declared in {header}:{line}, defined in "
                      f"{', '.join(sorted(sources))}: belongs in {' or '.join(sorted(homes))}")
                faults += 1
            hline, named = heading_over(headings[header], line)
            if sources and fn not in header_defines[header]:
                if not hline and is_folder_header(header):
                    print(f"{fn}({params}) declared in {header}:{line} under no heading, "
                          f"defined in {', '.join(sorted(sources))}")
                    faults += 1
                elif hline and not named:
                    print(f"{fn}({params}) declared in {header}:{line} under a heading naming "
                          f"no source file (line {hline}), defined in "
                          f"{', '.join(sorted(sources))}")
                    faults += 1
            named = {f for n in named for f in resolve_source(n, header, all_sources)}
            if named and sources and fn not in header_defines[header] and not sources & named:
                print(f"{fn}({params}) declared in {header}:{line} under the heading of "
                      f"{', '.join(sorted(named))} (line {hline}), defined in "
                      f"{', '.join(sorted(sources))}")
                faults += 1
    if faults:
        print(f"{faults} declarations or headings out of place")
        return 1
    print(f"every routine declared once, in its folder's header under its file's heading "
          f"({len(seen)} declarations)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
