#!/usr/bin/env python3
"""Records every operation's output over a corpus, to compare a change's behaviour before and after.

    PYTHONPATH=build/quv-native/python python3 scripts/output_snapshot.py record OUT.json
    PYTHONPATH=build/quv-native/python python3 scripts/output_snapshot.py compare OLD.json NEW.json

The corpus: the novels of the benchmark folder, every example of the conformance files and of the
CommonMark examples, and generated QUV documents built from a fixed seed. Each output is kept as a
SHA-256 digest; EPUB entries are read out of the archive and their modification date masked,
since it is the clock's.
"""

import hashlib
import io
import json
import os
import random
import re
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.environ.get("QUV_SHARED_DIR", os.path.join(ROOT, "..", "shared"))
FENCE = "`" * 32
FORMATS = ["txt", "txt-ruby", "narou", "kakuyomu", "aozora", "note"]
DATE = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")


def examples(path):
    """The Markdown inputs of a conformance file ("->" written as a tab there)."""
    if not os.path.exists(path):
        return []
    found, lines, inside = [], [], False
    with open(path, encoding="utf-8") as text:
        for line in text:
            if line.startswith(FENCE + " example"):
                inside, lines = True, []
            elif inside and line.rstrip("\n") == ".":
                found.append("".join(lines).replace("\u2192", "\t"))
                inside = False
            elif inside:
                lines.append(line)
    return found


PIECES = [
    "{漢字|かんじ}", "{東京|とう.きょう}", "{|}", "｜青空《あおぞら》", "^12^", "^!?^", "《《強調》》",
    "[[em:x]]", "[[em:・:**太字**]]", "[[kern:0.25em:*間*]]", "[[warichu:割注の*中身*]]",
    "[[no-break:一続き]]", "[[em:", "]]",
    "[[br]]", "<!-- コメント -->", "<!--x\n-->", "[^1]", "[^n]", "`code`", "**強**", "*弱*",
    "~~消~~", "[link](http://a.example)", "<https://b.example>", "www.c.example", "\\{", "&amp;",
    "&#13;", "\\\\", "\u3000", " ", "\n", "  \n", "\r\n", "> ", "- ", "1. ", "# ", "|a|b|\n|-|-|\n",
    "\n[[pagebreak]]\n", "\n[[indent:2]]\n", "\n[[bottom]]\n", "\n[[blank]]\n", "\n\\\n", "\t", "山", "a", "。",
]


def generated(count, seed=20261215):
    rng = random.Random(seed)
    documents = []
    for i in range(count):
        body = "".join(rng.choice(PIECES) for _ in range(rng.randint(1, 40)))
        if i % 5 == 0:
            body += "\n\n[^1]: 注の*本文*。\n[^n]: 二つ目\n"
        if i % 7 == 0:
            mode = "vertical" if i % 2 else "horizontal"
            body = f"---\ntitle: 題{i}\nwriting-mode: {mode}\n---\n" + body
        documents.append(body)
    return documents


def corpus():
    cases = {}
    novels = os.path.join(SHARED, "bench", "novels.quv")
    if os.path.exists(novels):
        with open(novels, encoding="utf-8") as text:
            cases["novels"] = text.read()
    sources = [os.path.join(SHARED, "conformance", name) for name in
               ("gfm-spec.txt", "gfm-extensions.txt", "gfm-regression.txt")]
    sources.append(os.path.join(ROOT, "node_modules", "commonmark-spec", "spec.txt"))
    for path in sources:
        for n, example in enumerate(examples(path)):
            cases[f"{os.path.basename(os.path.dirname(path))}/{os.path.basename(path)}#{n}"] = example
    for n, document in enumerate(generated(3000)):
        cases[f"generated#{n}"] = document
    return cases


def digest(data):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    return hashlib.sha256(data).hexdigest()[:24]


def archive_digest(data, mask_dates):
    entries = []
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        for info in archive.infolist():
            content = archive.read(info)
            if mask_dates:
                content = DATE.sub(b"DATE", content)
            entries.append(f"{info.filename}:{info.compress_type}:{digest(content)}")
    return digest("\n".join(entries))


def outcome(call):
    try:
        return call()
    except BaseException as error:  # the message is part of the behaviour, internal failures too
        return f"{type(error).__name__}: {error}"


def outputs(source):
    import quv._native as native

    record = {
        "parse": digest(outcome(lambda: native.parse_json(source))),
        "parse+comments": digest(outcome(lambda: native.parse_json(source, include_comments=True))),
        "html": digest(outcome(lambda: native.render_html(source))),
        "text": digest(outcome(lambda: native.render_text(source))),
        "quv": digest(outcome(lambda: native.serialize_quv(source))),
    }
    for name in FORMATS:
        record[name] = digest(outcome(lambda: native.render_text_format(source, name, "　")))
    epub = outcome(lambda: native.render_epub(source))
    record["epub"] = archive_digest(epub, True) if isinstance(epub, bytes) else digest(epub)
    docx = outcome(lambda: native.render_docx(source))
    record["docx"] = archive_digest(docx, False) if isinstance(docx, bytes) else digest(docx)
    return record


def record(path):
    snapshot = {name: outputs(source) for name, source in corpus().items()}
    with open(path, "w", encoding="utf-8") as out:
        json.dump(snapshot, out, indent=0, sort_keys=True)
    print(f"{len(snapshot)} documents recorded in {path}")


def compare(old_path, new_path):
    with open(old_path, encoding="utf-8") as a, open(new_path, encoding="utf-8") as b:
        old, new = json.load(a), json.load(b)
    differences = 0
    for name in sorted(set(old) | set(new)):
        before, after = old.get(name, {}), new.get(name, {})
        for operation in sorted(set(before) | set(after)):
            if before.get(operation) != after.get(operation):
                differences += 1
                if differences <= 50:
                    print(f"{name}: {operation} differs")
    print(f"{differences} differing outputs over {len(new)} documents")
    return 1 if differences else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "record":
        record(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2], sys.argv[3]))
    else:
        sys.exit(__doc__)
