#!/usr/bin/env python3
"""Reads a raw HTTP request with a multipart/form-data body on stdin and prints its parts as JSON:
{"fields": [[name, value], ...], "files": [{"name", "filename", "type", "hex"}, ...]}.

The tests use it as a parser written independently of the client that built the body."""
import email
import email.policy
import json
import sys

raw = sys.stdin.buffer.read()
head, _, body = raw.partition(b"\r\n\r\n")
content_type = None
for line in head.split(b"\r\n")[1:]:
    name, _, value = line.partition(b":")
    if name.strip().lower() == b"content-type":
        content_type = value.strip().decode("ascii")
if content_type is None:
    sys.exit("no Content-Type")

message = email.message_from_bytes(
    b"MIME-Version: 1.0\r\nContent-Type: " + content_type.encode("ascii") + b"\r\n\r\n" + body,
    policy=email.policy.HTTP,
)
if not message.is_multipart():
    sys.exit("not multipart")
if message.defects:
    sys.exit("defects: %r" % message.defects)

fields, files = [], []
for part in message.iter_parts():
    name = part.get_param("name", header="content-disposition")
    filename = part.get_filename()
    payload = part.get_payload(decode=True)
    if filename is None:
        fields.append([name, payload.decode("utf-8")])
    else:
        files.append({"name": name, "filename": filename, "type": part.get_content_type(), "hex": payload.hex()})
print(json.dumps({"fields": fields, "files": files}, ensure_ascii=False))
