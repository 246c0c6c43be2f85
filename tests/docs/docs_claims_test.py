#!/usr/bin/env python3
"""The manual pages and the guides name only what the program has.

Four kinds of claim are read from the documents and held against the program's sources (read
as errors_doc_test.py reads them: every string literal under src/, comments left out), the
catalog and the release script:

  options       every --name in a dv command line: in the manual pages' text, and in the guides
                inside backticks or code blocks on a line that runs dv (or a backticked text that
                begins with --). It must be an option of the sources' texts (those compared
                with words, and those messages name), or a catalog parameter.
  members       every JSON member of a fenced json block in a guide, every backticked name of
                member form (lower-case words joined by "." or "_"), and every bold or italic
                name with "_" in the manual pages: each of its dotted parts must be a word (with
                its "_") of the sources' texts or of the catalog.
  exit statuses "退出状态 N" in a guide, and the numbers of the manual pages' EXIT STATUS
                sections: N must be a status the entry point returns or a call of exit() passes.
  file names    names of the state directory (ending in .bin, .lock, .approved, .used, or
                "last-request"), of documents (.md, .txt) and of release files ("dv-…", "dv_…",
                "SHA256SUMS…"): a state file must be a text of the sources, a document a file of
                the repository (a template "X.in" stands for X), a release file one that
                scripts/release writes.

A fixture of planted false statements must be caught, and one of true statements pass, before
the real documents are read.

Usage: docs_claims_test.py REPOSITORY_ROOT
"""

import json
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import errors_doc_test as sources_reader  # noqa: E402  (the same reading of the sources)

GUIDES = ["docs/guide.md", "docs/agents.md", "docs/errors.md", "SECURITY.md",
          "packaging/windows/README.txt.in"]
MANUAL_PAGES = ["docs/dv.1", "docs/zh_CN/dv.1"]

OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*)")
MEMBER = re.compile(r"[a-z][a-z0-9]*(?:[._][a-z0-9]+)+")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
STATE_FILE = re.compile(
    r"(?:[\w.-]*/)?([\w-]*(?:\.bin|\.lock|\.approved|\.used)|last-request)(?![\w.-])")
DOCUMENT = re.compile(r"[\w.-]+\.(?:md|txt)")
RELEASE_FILE = re.compile(r"(?:dv[-_][\w.-]*\.(?:zip|msi|deb|tar\.gz|spdx\.json|yaml|json)"
                          r"|SHA256SUMS(?:\.asc)?)")
# A name with a file's ending is a file name, not a member.
FILE_ENDING = re.compile(r".*\.(?:bin|lock|approved|used|json|md|txt|deb|zip|msi|gz|asc|yaml|pem|"
                         r"tmp|exe|1|in|sh|py|cpp|h|so(?:\.[0-9]+)*)")
DV_LINE = re.compile(r"(?:^|[\s(|;&`'\"])dv(?:\.exe)?\s")


class Program:
    """What the program has, read from the repository."""

    def __init__(self, options, words, statuses, state_files, documents, release_files):
        self.options, self.words, self.statuses = options, words, statuses
        self.state_files, self.documents, self.release_files = (state_files, documents,
                                                                 release_files)


def catalog_words(catalog):
    words, parameters = set(), set()

    def walk(value, key=None):
        if isinstance(value, dict):
            for k, v in value.items():
                words.update(WORD.findall(k))
                walk(v, k)
        elif isinstance(value, list):
            for v in value:
                walk(v, key)
        elif isinstance(value, str):
            words.update(WORD.findall(value))
            if key == "name":
                parameters.add(value)

    walk(catalog)
    return words, parameters


def exit_statuses(sources):
    """Statuses of `return N;` in the entry point's run and of every exit(N) call."""
    statuses = set()
    for name, text in sources.items():
        tokens = sources_reader.tokenize(text)
        for i, t in enumerate(tokens[:-3]):
            if (t.text in ("exit", "_exit", "_Exit") and tokens[i + 1].text == "("
                    and tokens[i + 2].kind == "num"):
                statuses.add(int(tokens[i + 2].text))
            if (name.endswith("cli/cli.cpp") and t.text == "return" and tokens[i + 1].kind == "num"
                    and tokens[i + 2].text == ";"):
                statuses.add(int(tokens[i + 1].text))
    return statuses


def release_script(root, version):
    """scripts/release with its version placeholders filled in."""
    script = (root / "scripts" / "release").read_text(encoding="utf-8")
    return re.sub(r"\$\{?version\}?|\bVERSION\b", version, script)


def read_program(root):
    sources = sources_reader.read_sources(root / "src")
    _, _, literals = sources_reader.extract(sources)
    words = set()
    for literal in literals:
        words.update(WORD.findall(literal))
    catalog = json.loads((root / "catalog" / "catalog.json").read_text(encoding="utf-8"))
    more, parameters = catalog_words(catalog)
    words |= more
    # The options the sources compare words with, and those their messages name (such as the
    # "--yes" that approval says it refuses).
    options = {t for literal in literals for t in OPTION.findall(literal)}
    options |= {"--" + p for p in parameters}
    state_files = {t for t in literals if STATE_FILE.fullmatch(t) or t.startswith(".")}
    documents = set()
    for p in root.rglob("*"):
        if ".git" in p.parts or p.parts[len(root.parts)].startswith("build"):
            continue
        documents.add(p.name[:-3] if p.name.endswith(".in") else p.name)
    version = re.search(r"project\(dv VERSION ([0-9.]+)",
                        (root / "CMakeLists.txt").read_text(encoding="utf-8")).group(1)
    script = release_script(root, version)
    documents |= set(DOCUMENT.findall(script))  # what the release makes (THIRD_PARTY_NOTICES.txt)
    return Program(options, words, exit_statuses(sources), state_files, documents,
                   set(RELEASE_FILE.findall(script)))


def state_file_known(name, program):
    """A state file is known when the sources name it, or build it from a known suffix."""
    if name in program.state_files:
        return True
    return any(name.endswith(t) and t.startswith(".") and not name[:-len(t)].endswith(".")
               for t in program.state_files if len(t) > 1) and not name.startswith(".")


def check_names(text, where, program, problems):
    """The file-name and member claims of one quoted text."""
    for m in STATE_FILE.finditer(text):
        name = m.group(1)
        # A placeholder such as "摘要" or "digest" stands before the suffix of a record.
        base = re.sub(r"^[^\x00-\x7f]+|^digest", "", name)
        if base and not state_file_known(base, program) and not state_file_known(name, program):
            problems.append("%s names a file of the state directory the program does not have: "
                            "`%s`" % (where, name))
    for m in DOCUMENT.finditer(text):
        if m.group(0) not in program.documents:
            problems.append("%s names a document that does not exist: `%s`" % (where, m.group(0)))
    for m in RELEASE_FILE.finditer(text):
        if m.group(0) not in program.release_files:
            problems.append("%s names a release file scripts/release does not write: `%s`" %
                            (where, m.group(0)))


# Members of documents that other programs read, which a guide shows how to write: an agent
# host's configuration entry for an MCP server.
FOREIGN_MEMBERS = {"mcpServers", "command", "args", "env"}


def check_member(name, where, program, problems):
    """Each part of a dotted path must be a word of the program's texts, as a whole."""
    if name in FOREIGN_MEMBERS:
        return
    if not all(part in program.words for part in name.split(".")):
        problems.append("%s quotes a member the program does not have: `%s`" % (where, name))


def check_options(text, where, program, problems):
    for option in OPTION.findall(text):
        if option not in program.options:
            problems.append("%s quotes an option the program does not have: `%s`" %
                            (where, option))


def check_guide(name, text, program, problems):
    in_fence, fence_kind = False, ""
    for number, line in enumerate(text.splitlines(), 1):
        where = "%s:%d" % (name, number)
        stripped = line.lstrip()
        if stripped.startswith("```"):
            in_fence = not in_fence
            fence_kind = stripped[3:].strip() if in_fence else ""
            continue
        if in_fence:
            if DV_LINE.search(" " + line):
                check_options(line[DV_LINE.search(" " + line).end() - 1:], where, program,
                              problems)
            if fence_kind == "json":
                for key in re.findall(r'"([^"]+)"\s*:', line):
                    check_member(key, where, program, problems)
            check_names(line, where, program, problems)
            continue
        for m in re.finditer(r"`([^`]+)`", line):
            quoted = m.group(1)
            at = DV_LINE.search(" " + quoted + " ")
            if quoted.startswith("--"):
                check_options(quoted, where, program, problems)
            elif at:
                check_options((" " + quoted + " ")[at.end() - 1:], where, program, problems)
            if MEMBER.fullmatch(quoted) and not FILE_ENDING.fullmatch(quoted):
                check_member(quoted, where, program, problems)
            check_names(quoted, where, program, problems)
        for status in re.findall(r"退出状态\s*(\d+)", line):
            if int(status) not in program.statuses:
                problems.append("%s names an exit status the program does not have: %s" %
                                (where, status))


def manual_text(page):
    """A manual page's lines as a reader sees their words (roff escapes and fonts removed)."""
    page = re.sub(r"\\f[BIRP]", "", page)
    page = page.replace("\\-", "-").replace("\\&", "").replace("\\:", "")
    page = page.replace("\\(dq", '"').replace("\\(aq", "'").replace("\\e", "\\")
    return page.splitlines()


def check_manual_page(name, text, program, problems):
    section = ""
    for number, line in enumerate(manual_text(text), 1):
        where = "%s:%d" % (name, number)
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
            continue
        check_options(line, where, program, problems)
        if line.startswith((".B", ".I", ".RB", ".RI")):
            for word in re.findall(r"[A-Za-z0-9_.]+", line.split(" ", 1)[-1]):
                if MEMBER.fullmatch(word) and "_" in word and not FILE_ENDING.fullmatch(word):
                    check_member(word, where, program, problems)
            check_names(line, where, program, problems)
        if section in ("EXIT STATUS", "退出状态") and re.fullmatch(r"\.B \d+", line):
            if int(line[3:]) not in program.statuses:
                problems.append("%s names an exit status the program does not have: %s" %
                                (where, line[3:]))


def check_documents(documents, program):
    problems = []
    for name, text in documents.items():
        if name.endswith(".1"):
            check_manual_page(name, text, program, problems)
        else:
            check_guide(name, text, program, problems)
    return problems


# Planted false statements, one of each kind, and true ones beside them.
FIXTURE_PROGRAM = Program(options={"--input", "--plan-out", "--id"},
                          words={"state_directory", "server_verified", "data", "client", "id"},
                          statuses={0, 1, 2}, state_files={"credential.bin", ".approved"},
                          documents={"guide.md"}, release_files={"dv_0.2.0_amd64.deb"})
FIXTURE_TRUE = {
    "t.md": "用 `dv x Y --id 1 --input -`，看 `state_directory` 和 `data.client.id`；\n"
            "文件 `credential.bin`、`approvals/摘要.approved`，见 `guide.md`，"
            "安装 `dv_0.2.0_amd64.deb`；退出状态 2。\n"
            "```sh\ndv x Y --plan-out plan.json\nsha256sum --ignore-missing\n```\n"
            '```json\n{"server_verified": false}\n```\n',
    "t.1": ".SH FILES\n.B credential.bin\n.SH EXIT STATUS\n.TP\n.B 2\n"
           ".BR \\-\\-plan\\-out\n.RB ( server_verified )\n",
}
FIXTURE_FALSE = {
    "f.md": "用 `dv x Y --yes`；看 `state_dir`；文件 `approval.lock`，见 `usage.md`，"
            "安装 `dv_0.3.0_amd64.deb`；退出状态 3。\n"
            '```json\n{"server_confirmed": true}\n```\n```sh\ndv x Y --force\n```\n',
    "f.1": ".SH EXIT STATUS\n.TP\n.B 4\n.B \\-\\-dry\\-run\n.RB ( server_checked )\n"
           ".B session.lock\n",
}
FIXTURE_CAUGHT = ["`--yes`", "`state_dir`", "`approval.lock`", "`usage.md`",
                  "`dv_0.3.0_amd64.deb`", ": 3", "`server_confirmed`", "`--force`", ": 4",
                  "`--dry-run`", "`server_checked`", "`session.lock`"]


def check_fixture():
    passed = check_documents(FIXTURE_TRUE, FIXTURE_PROGRAM)
    if passed:
        return "true statements of the fixture refused: %s" % passed
    caught = check_documents(FIXTURE_FALSE, FIXTURE_PROGRAM)
    missed = [c for c in FIXTURE_CAUGHT if not any(p.endswith(c) for p in caught)]
    if missed or len(caught) != len(FIXTURE_CAUGHT):
        return "planted false statements: missed %s, reported %s" % (missed, caught)
    return None


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    broken = check_fixture()
    if broken:
        print(broken)
        return 1
    program = read_program(root)
    documents = {}
    for name in GUIDES + MANUAL_PAGES:
        path = root / name
        if not path.exists():
            print("%s is missing" % name)
            return 1
        documents[name] = path.read_text(encoding="utf-8")
    problems = check_documents(documents, program)
    for p in problems:
        print(p)
    print("%d documents read, %d problems" % (len(documents), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
