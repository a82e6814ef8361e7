#!/usr/bin/env python3
"""Reads one delivered mail file with Python's email package and prints, as
JSON: its decoded header fields, the defects the parser found, its longest
line (without the line end), the content type and charset, and the body."""
import email
import email.policy
import json
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    defects = [type(d).__name__ for d in message.defects]
    headers = {}
    for name, value in message.items():
        defects += ["%s: %s" % (name, type(d).__name__) for d in getattr(value, "defects", ())]
        headers.setdefault(name, str(value))
    print(json.dumps({
        "headers": headers,
        "defects": defects,
        "longest_line": max(len(line) for line in raw.replace(b"\r\n", b"\n").split(b"\n")),
        "content_type": message.get_content_type(),
        "charset": message.get_content_charset(),
        "body": message.get_content(),
    }))


if __name__ == "__main__":
    sys.exit(main())
