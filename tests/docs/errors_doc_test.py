#!/usr/bin/env python3
"""docs/errors.md lists exactly the failure messages that the sources can raise.

A message is recognised in the sources in these forms, in every C++ file under src/:

  fail(ARG) and Failure(ARG)    ARG is a sum of string literals, named constants (an identifier
                                k... defined as a literal, also inside std::string(...) or
                                std::string_view(...)) and other expressions. Literals and
                                constants are the message's fixed text; std::to_string(...)
                                stands as %d, any other expression as %s. An ARG without fixed
                                text passes on a message made elsewhere and must be of a form in
                                PASS_THROUGH; any other is reported, so that a new form is seen.
                                A second argument (the failure's kind) is not part of it.
  return {..., "literal"}       the error of a result that carries its failure as a member,
  .Error = "literal"            also when the result is built with designated initializers.
  message = "literal"           a message the entry point chooses itself.

Each entry of errors.md is a heading that holds one message in backticks; a message with
placeholders is listed in its template form. The first line under the heading gives the
message's identifier, "- 标识：`area.name`". The test fails when a message has no entry, when
an entry names no message the sources raise, when an entry has no well-formed identifier or
shares one with another, when the table of src/base/message_ids.cpp differs from the entries and
their identifiers, and when a guide quotes, in backticks, a text with full-width punctuation that
is neither an entry, an instance of a template, nor a text of the sources.

Usage: errors_doc_test.py REPOSITORY_ROOT
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".h", ".cc", ".hpp", ".inc"}
GUIDES = ["docs/guide.md", "docs/agents.md", "SECURITY.md"]

# Arguments of fail(...) / Failure(...) that pass on a message made elsewhere: the failure a
# result carries (its messages are found in the `return {..., "literal"}` form), and fail()
# itself handing its message to Failure.
PASS_THROUGH = re.compile(r"\w+(?:\.|->)(?:Error|error)|std::move\(message\)")

# Full-width punctuation: what nearly every message of the program holds and commands do not.
QUOTE = re.compile(r"[\u3001\u3002\uff08\uff09\uff0c\uff1a\uff1b]")


class Token:
    def __init__(self, kind, text, line, value=None):
        self.kind, self.text, self.line, self.value = kind, text, line, value


SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'",
                  "a": "\a", "b": "\b", "f": "\f", "v": "\v", "?": "?"}


def unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(chr(int(body[i + 2:j], 16)))
            i = j
        elif e in "uU":
            n = 4 if e == "u" else 8
            out.append(chr(int(body[i + 2:i + 2 + n], 16)))
            i += 2 + n
        elif e in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(chr(int(body[i + 1:j], 8)))
            i = j
        else:
            out.append(SIMPLE_ESCAPES.get(e, e))
            i += 2
    return "".join(out)


# A string literal with escapes, then the tokens taken as they are written, tried in this order.
QUOTED = re.compile(r'(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"')
PLAIN_TOKENS = [
    ("chr", re.compile(r"(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*'")),
    ("id", re.compile(r"[A-Za-z_][A-Za-z0-9_]*")),
    ("num", re.compile(r"[0-9](?:[0-9A-Za-z_.']|[eEpP][+-])*")),
]


def tokenize(text):
    """C++ tokens without comments or preprocessor lines; string literals decoded."""
    tokens, i, line, n = [], 0, 1, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if at_line_start and c == "#":  # a preprocessor line, with its continuations
            while i < n and text[i] != "\n":
                if text.startswith("\\\n", i):
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.index("*/", i + 2)
            line += text.count("\n", i, end)
            i = end + 2
            continue
        m = re.compile(r'(?:u8|u|U|L)?R"([^ ()\\\t\n]*)\(').match(text, i)
        if m:
            close = ")" + m.group(1) + '"'
            end = text.index(close, m.end())
            tokens.append(Token("str", text[i:end + len(close)], line, text[m.end():end]))
            line += text.count("\n", i, end)
            i = end + len(close)
            continue
        m = QUOTED.match(text, i)
        if m:
            tokens.append(Token("str", m.group(0), line, unescape(m.group(1))))
            i = m.end()
            continue
        for kind, pattern in PLAIN_TOKENS:
            m = pattern.match(text, i)
            if m:
                tokens.append(Token(kind, m.group(0), line))
                i = m.end()
                break
        if m:
            continue
        two = text[i:i + 2]
        if two in ("::", "->", "&&", "||", "==", "!=", "<=", ">=", "+=", "<<", ">>"):
            tokens.append(Token("punct", two, line))
            i += 2
            continue
        tokens.append(Token("punct", c, line))
        i += 1
    return tokens


def literal_run(tokens, i):
    """The concatenated value of adjacent string literals from tokens[i], and the next index."""
    parts = []
    while i < len(tokens) and tokens[i].kind == "str":
        parts.append(tokens[i].value)
        i += 1
    return "".join(parts), i


def matching(tokens, i):
    """Index of the bracket closing the one at tokens[i]."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    stack = []
    for j in range(i, len(tokens)):
        t = tokens[j].text if tokens[j].kind == "punct" else None
        if t in pairs:
            stack.append(pairs[t])
        elif stack and t == stack[-1]:
            stack.pop()
            if not stack:
                return j
    raise ValueError("unbalanced bracket at line %d" % tokens[i].line)


def split_top(tokens, separator):
    """Splits a token list at `separator` outside brackets."""
    parts, current, depth = [], [], 0
    for t in tokens:
        if t.kind == "punct" and t.text in "([{":
            depth += 1
        elif t.kind == "punct" and t.text in ")]}":
            depth -= 1
        if depth == 0 and t.kind == "punct" and t.text == separator:
            parts.append(current)
            current = []
        else:
            current.append(t)
    parts.append(current)
    return parts


def spelled(tokens):
    out = ""
    for t in tokens:
        if out and (out[-1].isalnum() or out[-1] == "_") and (t.text[0].isalnum() or t.text[0] == "_"):
            out += " "
        out += t.text
    return out


def constants_of(tokens):
    """Identifiers k... initialised with string literals only: name -> text."""
    found = {}
    for i, t in enumerate(tokens):
        if (t.kind == "id" and re.fullmatch(r"k[A-Z][A-Za-z0-9_]*", t.text) and i + 2 < len(tokens)
                and tokens[i + 1].text == "=" and tokens[i + 2].kind == "str"):
            value, j = literal_run(tokens, i + 2)
            if j < len(tokens) and tokens[j].text == ";":
                found[t.text] = value
    return found


def term_text(term, constants):
    """The fixed text of one summand, or None when it is not fixed."""
    if not term:
        return None
    if all(t.kind == "str" for t in term):
        return literal_run(term, 0)[0]
    names = [t.text for t in term]
    if len(term) == 1 and term[0].kind == "id" and term[0].text in constants:
        return constants[term[0].text]
    m = re.fullmatch(r"std::(?:string|string_view)\((k[A-Z]\w*)\)", "".join(names))
    if m and m.group(1) in constants:
        return constants[m.group(1)]
    return None


def message_of(arg, constants):
    """The message or template an argument makes, or None when it has no fixed text."""
    pieces, fixed = [], False
    for term in split_top(arg, "+"):
        text = term_text(term, constants)
        if text is not None:
            pieces.append(text)
            fixed = True
        elif "".join(t.text for t in term).startswith("std::to_string("):
            pieces.append("%d")
        else:
            pieces.append("%s")
    return "".join(pieces) if fixed else None


def extract(sources):
    """Messages (and templates) raised in `sources` (name -> C++ text): text -> [places]; the
    fail() arguments of no known form; and every string literal (adjacent ones joined)."""
    tokenized = {name: tokenize(text) for name, text in sources.items()}
    everywhere = {}
    for tokens in tokenized.values():
        everywhere.update(constants_of(tokens))
    messages, unknown, literals = {}, [], set()

    def add(text, name, line):
        messages.setdefault(text, []).append("%s:%d" % (name, line))

    for name, tokens in tokenized.items():
        constants = dict(everywhere)
        constants.update(constants_of(tokens))
        for i, t in enumerate(tokens):
            if t.kind == "str" and (i == 0 or tokens[i - 1].kind != "str"):
                literals.add(literal_run(tokens, i)[0])
        for i, t in enumerate(tokens):
            nxt = tokens[i + 1] if i + 1 < len(tokens) else None
            prev = tokens[i - 1] if i > 0 else None
            # fail(ARG) / Failure(ARG), but not their declarations and not other classes' fail().
            if (t.kind == "id" and t.text in ("fail", "Failure") and nxt is not None
                    and nxt.text == "(" and not (prev and prev.kind == "id" and prev.text in
                                                 ("void", "explicit", "Token"))
                    and not (prev and prev.text in (".", "->"))
                    and not (prev and prev.text == "::" and i > 1 and tokens[i - 2].text != "dv")):
                close = matching(tokens, i + 1)
                arg = split_top(tokens[i + 2:close], ",")[0]
                if not arg:
                    continue  # a parser's own fail(), which takes nothing
                text = message_of(arg, constants)
                if text is not None:
                    add(text, name, t.line)
                elif not PASS_THROUGH.fullmatch(spelled(arg)):
                    unknown.append("%s:%d: %s(%s)" % (name, t.line, t.text, spelled(arg)))
            # return {..., "literal"}: the failure a result carries.
            elif t.kind == "id" and t.text == "return" and nxt is not None and nxt.text == "{":
                close = matching(tokens, i + 1)
                members = split_top(tokens[i + 2:close], ",")
                last = members[-1] if members else []
                if len(members) > 1 and last and all(m.kind == "str" for m in last):
                    add(literal_run(last, 0)[0], name, t.line)
            # .Error = "literal": the same failure, in a result built by member names.
            elif (t.text == "." and nxt is not None and nxt.text == "Error"
                  and i + 3 < len(tokens) and tokens[i + 2].text == "="
                  and tokens[i + 3].kind == "str"):
                add(literal_run(tokens, i + 3)[0], name, t.line)
            # message = "literal": the entry point's own choice.
            elif (t.kind == "id" and t.text == "message" and nxt is not None and nxt.text == "="
                  and i + 2 < len(tokens) and tokens[i + 2].kind == "str"):
                add(literal_run(tokens, i + 2)[0], name, t.line)
    return messages, unknown, literals


def read_sources(src):
    files = sorted(p for p in src.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)
    return {str(p.relative_to(src.parent)): p.read_text(encoding="utf-8") for p in files}


# Every form the extraction knows, and the ones it must not take for a message.
FIXTURE = {
    "a.cpp": r'''
constexpr std::string_view kShared = "共享常量";
[[noreturn]] inline void fail(std::string message, FailureKind kind) {
  throw Failure(std::move(message), kind);
}
void f(int status, std::string name) {
  // fail("注释里的不算");
  /* fail("块注释也不算"); */
  fail("字面量");
  fail("相邻" "拼接"
       "跨行");
  fail("路径参数 " + name + " 必须为正整数 ID");
  fail("HTTP_" + std::to_string(status) + "：被拒绝");
  fail(std::string(kShared));
  throw Failure("异常对象");
  reader.fail();
  if (x) return {{}, "结果里的失败"};
  if (y) return {.Error = "按名构造的失败"};
  return {stored, 42};
  message = "入口自选";
  fail(login.Error);
  fail(reason);
  fail("有种类的失败", FailureKind::TooOpen);
  text("不是失败消息");
  fail("转义\u00e9\t");
}
''',
    "b.cpp": 'fail(kShared);\nfail(R"x(原始(字符串))x");\n',
}

FIXTURE_MESSAGES = {"共享常量", "字面量", "相邻拼接跨行", "路径参数 %s 必须为正整数 ID",
                    "HTTP_%d：被拒绝", "异常对象", "结果里的失败", "按名构造的失败", "入口自选", "转义\u00e9\t",
                    "有种类的失败", "原始(字符串)"}


def check_extraction():
    """The extraction finds each form in FIXTURE and nothing else; None or what went wrong."""
    messages, unknown, _ = extract(FIXTURE)
    if set(messages) != FIXTURE_MESSAGES:
        return "extraction of the fixture: missed %s, took %s" % (
            sorted(FIXTURE_MESSAGES - set(messages)), sorted(set(messages) - FIXTURE_MESSAGES))
    if unknown != ["a.cpp:22: fail(reason)"]:
        return "unknown forms in the fixture: %s" % unknown
    return None


ID_LINE = re.compile(r"- 标识：`([^`]*)`")
ID_FORM = re.compile(r"[a-z][a-z0-9_]*(?:\.[a-z0-9_]+)+")


def documented(errors_md):
    """Entry headings of errors.md: the message in backticks -> (line number, identifier or None
    when the entry's first line does not give one)."""
    entries = {}
    in_fence = False
    lines = errors_md.read_text(encoding="utf-8").splitlines()
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            in_fence = not in_fence
        if in_fence:
            continue
        m = re.fullmatch(r"#{2,6} `([^`]+)`\s*", line)
        if m:
            if m.group(1) in entries:
                raise SystemExit("errors.md:%d: entry given twice: %s" % (number, m.group(1)))
            first = next((later for later in lines[number:] if later.strip()), "")
            given = ID_LINE.fullmatch(first)
            entries[m.group(1)] = (number, given.group(1) if given else None)
    return entries


def id_table(text):
    """The rows of the kMessages table of message_ids.cpp: (message or template, identifier)."""
    tokens = tokenize(text)
    start = next(i for i, t in enumerate(tokens) if t.text == "kMessages")
    opening = next(i for i in range(start, len(tokens)) if tokens[i].text == "{")
    rows = []
    for row in split_top(tokens[opening + 1:matching(tokens, opening)], ","):
        if not row:
            continue  # after the last row's comma
        members = split_top(row[1:-1], ",") if row[0].text == "{" else []
        if len(members) != 2 or not all(m and all(t.kind == "str" for t in m) for m in members):
            raise SystemExit("message_ids.cpp:%d: a row is not {\"message\", \"id\"}"
                             % row[0].line)
        rows.append((literal_run(members[0], 0)[0], literal_run(members[1], 0)[0]))
    return rows


def id_problems(entries, rows):
    """What keeps the identifiers of the entries and the table's rows from being in step."""
    problems, owners = [], {}
    for text, (number, given) in entries.items():
        if given is None:
            problems.append("docs/errors.md:%d: the entry's first line is not "
                            "\"- 标识：`area.name`\": `%s`" % (number, text))
        elif not ID_FORM.fullmatch(given):
            problems.append("docs/errors.md:%d: malformed identifier `%s`" % (number, given))
        elif given in owners:
            problems.append("docs/errors.md:%d: identifier `%s` is also that of line %d" %
                            (number, given, owners[given]))
        else:
            owners[given] = number
    documented_rows = {text: given for text, (_, given) in entries.items()}
    table = {}
    for text, given in rows:
        if text in table:
            problems.append("message_ids.cpp holds `%s` twice" % text)
        table[text] = given
    for text in sorted(set(documented_rows) | set(table)):
        if text not in table:
            problems.append("message_ids.cpp has no row for `%s`" % text)
        elif text not in documented_rows:
            problems.append("message_ids.cpp has a row for `%s`, which is not an entry" % text)
        elif documented_rows[text] != table[text]:
            problems.append("message_ids.cpp gives `%s` the identifier %s, docs/errors.md %s" %
                            (text, table[text], documented_rows[text]))
    return problems


def template_pattern(template):
    parts = re.split(r"(%s|%d)", template)
    return re.compile("".join(".*" if p == "%s" else r"-?\d+" if p == "%d" else re.escape(p)
                              for p in parts), re.S)


def quoted_in_guides(root):
    """Backticked texts that read like a message (they hold full-width punctuation) outside
    fenced blocks, other than command lines: (file, line, text)."""
    found = []
    for name in GUIDES:
        path = root / name
        if not path.exists():
            found.append((name, 0, None))
            continue
        in_fence = False
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if line.lstrip().startswith("```"):
                in_fence = not in_fence
                continue
            if in_fence:
                continue
            for m in re.finditer(r"`([^`]+)`", line):
                if QUOTE.search(m.group(1)) and not m.group(1).startswith("dv "):
                    found.append((name, number, m.group(1)))
    return found


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    broken = check_extraction()
    if broken:
        print(broken)
        return 1
    messages, unknown, literals = extract(read_sources(root / "src"))
    entries = documented(root / "docs" / "errors.md")
    problems = id_problems(entries, id_table(
        (root / "src" / "base" / "message_ids.cpp").read_text(encoding="utf-8")))
    for form in unknown:
        problems.append("unrecognised message form (teach this test, or use a literal): " + form)
    for text in sorted(set(messages) - set(entries)):
        problems.append("raised but not in docs/errors.md: `%s` (%s)" %
                        (text, ", ".join(messages[text])))
    for text in sorted(set(entries) - set(messages)):
        problems.append("docs/errors.md:%d lists a message the sources no longer raise: `%s`" %
                        (entries[text][0], text))
    templates = [template_pattern(m) for m in messages if "%s" in m or "%d" in m]
    for name, number, text in quoted_in_guides(root):
        if text is None:
            problems.append("%s is missing" % name)
        elif not (text in entries or any(text in literal for literal in literals)
                  or any(p.fullmatch(text) for p in templates)):
            problems.append("%s:%d quotes a text the program does not have: `%s`" %
                            (name, number, text))
    for p in problems:
        print(p)
    print("%d messages raised, %d entries in docs/errors.md, %d problems" %
          (len(messages), len(entries), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
