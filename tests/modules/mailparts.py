"""Splits a saved message with Python's email package, for the digest's tests.

Writes into the folder: structure.txt (the parts' types, nested), subject.txt (decoded),
plain.txt, html.html and each attachment under its file name.
"""
import email
import email.header
import email.policy
import os
import sys


def tree(part):
    if part.is_multipart():
        return "%s[%s]" % (part.get_content_type(),
                           ",".join(tree(p) for p in part.iter_parts()))
    return part.get_content_type()


def main():
    source, folder = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    with open(os.path.join(folder, "structure.txt"), "w") as f:
        f.write(tree(message))
    subject = str(email.header.make_header(email.header.decode_header(message["Subject"])))
    with open(os.path.join(folder, "subject.txt"), "w", encoding="utf-8") as f:
        f.write(subject)
    for part in message.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        if name:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(part.get_payload(decode=True))
        elif part.get_content_type() == "text/plain":
            with open(os.path.join(folder, "plain.txt"), "w", encoding="utf-8") as f:
                f.write(part.get_content())
        elif part.get_content_type() == "text/html":
            with open(os.path.join(folder, "html.html"), "w", encoding="utf-8") as f:
                f.write(part.get_content())


if __name__ == "__main__":
    main()
