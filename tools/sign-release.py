#!/usr/bin/env python3
"""Signs a release archive for the updater and writes its update manifest (docs/updates.md).

  sign-release.py keygen --secret-key FILE --public-key FILE
      Makes a new key pair in the minisign formats, the secret key without a password, and
      prints the public key as the configuration holds it (config/app.json, updater.pubkey).
      Keep the secret key out of the repository.

  sign-release.py sign --secret-key FILE --archive ZIP --version 1.3.1 --url URL
                       [--notes TEXT | --notes-file FILE] [--date RFC3339] --manifest FILE
      Writes ZIP.minisig (prehashed Ed25519 over BLAKE2b-512, with a trusted comment) and the
      manifest that offers the archive at URL for linux-x86_64.

Secret keys are read in minisign's format; encrypted ones (minisign -G without -W) must be
decrypted first. Needs the `cryptography` package.
"""

import argparse
import base64
import datetime
import hashlib
import json
import os
import secrets
import struct
import sys
import time

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import (Encoding, NoEncryption, PrivateFormat,
                                                          PublicFormat)

PLATFORM = "linux-x86_64"
UNTRUSTED = "untrusted comment: "
TRUSTED = "trusted comment: "


def key_id_text(key_id):
    return key_id[::-1].hex().upper()


def checksum(key_id, secret):
    return hashlib.blake2b(b"Ed" + key_id + secret, digest_size=32).digest()


def keygen(options):
    private = Ed25519PrivateKey.generate()
    seed = private.private_bytes(Encoding.Raw, PrivateFormat.Raw, NoEncryption())
    public = private.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    key_id = secrets.token_bytes(8)
    secret = seed + public
    blob = (b"Ed" + b"\0\0" + b"B2" + bytes(32) + struct.pack("<QQ", 0, 0) + key_id + secret +
            checksum(key_id, secret))
    secret_text = UNTRUSTED + "minisign secret key\n" + base64.b64encode(blob).decode() + "\n"
    public_text = (UNTRUSTED + "minisign public key: " + key_id_text(key_id) + "\n" +
                   base64.b64encode(b"Ed" + key_id + public).decode() + "\n")
    descriptor = os.open(options.secret_key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, "w") as out:
        out.write(secret_text)
    with open(options.public_key, "w") as out:
        out.write(public_text)
    print(base64.b64encode(public_text.encode()).decode())


def read_secret_key(path):
    with open(path) as handle:
        lines = handle.read().splitlines()
    if len(lines) < 2 or not lines[0].startswith(UNTRUSTED):
        sys.exit(f"{path} is not a minisign secret key")
    blob = base64.b64decode(lines[1], validate=True)
    if len(blob) != 158 or blob[:2] != b"Ed" or blob[4:6] != b"B2":
        sys.exit(f"{path} is not a minisign Ed25519 secret key")
    if blob[2:4] != b"\0\0":
        sys.exit(f"{path} is encrypted; decrypt it first (minisign -C) or make one with keygen")
    key_id, secret, check = blob[54:62], blob[62:126], blob[126:158]
    if checksum(key_id, secret) != check:
        sys.exit(f"{path} is damaged: its checksum does not match")
    return key_id, Ed25519PrivateKey.from_private_bytes(secret[:32])


def signature_text(key_id, private, data, file_name, version):
    digest = hashlib.blake2b(data, digest_size=64).digest()
    signature = private.sign(digest)
    # The manifest is not signed; the program takes the version from here, so an old release
    # cannot be offered under a newer number.
    trusted = f"timestamp:{int(time.time())}\tfile:{file_name}\tversion:{version}\thashed"
    global_signature = private.sign(signature + trusted.encode())
    return (UNTRUSTED + "signature from minisign secret key\n" +
            base64.b64encode(b"ED" + key_id + signature).decode() + "\n" +
            TRUSTED + trusted + "\n" + base64.b64encode(global_signature).decode() + "\n")


def sign(options):
    key_id, private = read_secret_key(options.secret_key)
    with open(options.archive, "rb") as handle:
        data = handle.read()
    text = signature_text(key_id, private, data, os.path.basename(options.archive),
                          options.version)
    with open(options.archive + ".minisig", "w") as out:
        out.write(text)
    notes = options.notes
    if options.notes_file:
        with open(options.notes_file, encoding="utf-8") as handle:
            notes = handle.read()
    date = options.date or datetime.datetime.now(datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%SZ")
    manifest = {
        "version": options.version,
        "notes": notes or "",
        "pub_date": date,
        "platforms": {
            PLATFORM: {
                "url": options.url,
                "signature": base64.b64encode(text.encode()).decode(),
            }
        },
    }
    with open(options.manifest, "w", encoding="utf-8") as out:
        json.dump(manifest, out, ensure_ascii=False, indent=2)
        out.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    made = commands.add_parser("keygen")
    made.add_argument("--secret-key", required=True)
    made.add_argument("--public-key", required=True)
    signed = commands.add_parser("sign")
    signed.add_argument("--secret-key", required=True)
    signed.add_argument("--archive", required=True)
    signed.add_argument("--version", required=True)
    signed.add_argument("--url", required=True)
    signed.add_argument("--notes")
    signed.add_argument("--notes-file")
    signed.add_argument("--date")
    signed.add_argument("--manifest", required=True)
    options = parser.parse_args()
    if options.command == "keygen":
        keygen(options)
    else:
        sign(options)


if __name__ == "__main__":
    main()
