#!/usr/bin/env python3
"""Puts the page together: page.html with its styles, its script and the worker's script (the
core module, then core-api.js and worker.js) inline, and a Content-Security-Policy that lets in
exactly those two inline blocks, the worker made from them and the module's compilation:
nothing may be fetched, sent or stored from anywhere.

usage: assemble-page.py WEB-SOURCE-DIR CORE-JS OUTPUT-HTML
"""
import base64
import hashlib
import pathlib
import re
import sys


def inline_safe(name, text):
    # Inside <script> and <style> only these could end the block early or change how the
    # parser reads it.
    for bad in ("</script", "<!--", "<script", "</style"):
        if bad in text.lower():
            sys.exit(f"assemble-page: {name} contains {bad!r}, which cannot be inlined")
    return text


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def main():
    source, core, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    page = (source / "page.html").read_text()
    style = inline_safe("page.css", (source / "page.css").read_text())
    script = inline_safe("page.js", (source / "page.js").read_text())
    if 'wasmBinaryFile="data:application/octet-stream;base64,' not in core.read_text():
        sys.exit(f"assemble-page: {core} does not carry its module (-sSINGLE_FILE)")
    worker = "\n".join(inline_safe(name.name, name.read_text())
                       for name in (core, source / "core-api.js", source / "worker.js"))
    policy = "; ".join([
        "default-src 'none'",
        # The page's one script; the worker's WebAssembly compiles under the same policy.
        f"script-src {digest(script)} 'wasm-unsafe-eval'",
        f"style-src {digest(style)}",
        "worker-src blob:",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    parts = {"@CSP@": policy, "@STYLE@": style, "@SCRIPT@": script, "@WORKER@": worker}
    for marker in parts:
        if page.count(marker) != 1:
            sys.exit(f"assemble-page: page.html must hold {marker} once")
    html = re.sub("|".join(parts), lambda m: parts[m.group(0)], page)
    output.write_text(html)


main()
