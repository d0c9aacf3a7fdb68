#!/usr/bin/env python3
"""Reads an HTML fragment on standard input and prints its element tree as
JSON: an element is {"tag": ..., "attrs": {...}, "children": [...]}, a piece
of text is a string (entities already turned into characters). The root is
an element with the tag "#root". Tags that are never closed are closed where
their parent closes; a closing tag without an opening one is an error."""
import json
import sys
from html.parser import HTMLParser

VOID = {"br", "img", "hr", "meta", "link", "input", "col", "area", "base", "wbr", "source"}


class TreeBuilder(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = {"tag": "#root", "attrs": {}, "children": []}
        self.stack = [self.root]

    def handle_starttag(self, tag, attrs):
        element = {"tag": tag, "attrs": dict(attrs), "children": []}
        self.stack[-1]["children"].append(element)
        if tag not in VOID:
            self.stack.append(element)

    def handle_endtag(self, tag):
        for depth in range(len(self.stack) - 1, 0, -1):
            if self.stack[depth]["tag"] == tag:
                del self.stack[depth:]
                return
        raise SystemExit("closing tag without an opening one: </%s>" % tag)

    def handle_data(self, data):
        self.stack[-1]["children"].append(data)


def main():
    builder = TreeBuilder()
    builder.feed(sys.stdin.read())
    builder.close()
    json.dump(builder.root, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
