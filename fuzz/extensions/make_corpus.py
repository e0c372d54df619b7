#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_package_reader: a valid ZIP, a CRX3 and a CRX2 around it, a ZIP with an entry
named ../x, a ZIP with a link entry, a ZIP whose stored entry does not match its CRC-32, and a small zip bomb whose
central entries all share one deflated MiB."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def zip_bytes(entries):
    """entries: (name, data, method, external_attributes, shares_with_index or None[, crc32 written instead])"""
    out = bytearray()
    central = bytearray()
    offsets = []
    payloads = []
    for name, data, method, attrs, shares, *crc in entries:
        name_b = name.encode()
        crc = crc[0] if crc else zlib.crc32(data)
        if shares is None:
            payload = deflate(data) if method == 8 else data
            offset = len(out)
            out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc,
                               len(payload), len(data), len(name_b), 0) + name_b + payload
        else:
            payload, offset = payloads[shares], offsets[shares]
        offsets.append(offset)
        payloads.append(payload)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, 0, method, 0, 0, crc,
                               len(payload), len(data), len(name_b), 0, 0, 0, 0, attrs, offset) + name_b
    directory = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), directory, 0)
    return bytes(out)


MANIFEST = b'{"manifest_version": 3, "name": "Seed", "version": "1", "content_scripts": [{"matches": ["*://*/*"], "js": ["c.js"]}]}'
valid = zip_bytes([("manifest.json", MANIFEST, 8, 0, None), ("js/", b"", 0, 0x41ED << 16, None),
                   ("c.js", b"document.body.dataset.seed = 1;\n" * 20, 8, 0, None),
                   ("icon.txt", b"stored", 0, 0, None)])
seeds = {
    "valid.zip": valid,
    "valid-v3.crx": b"Cr24" + struct.pack("<II", 3, 16) + b"\x12\x0e" + b"h" * 14 + valid,
    "valid-v2.crx": b"Cr24" + struct.pack("<III", 2, 8, 4) + b"k" * 8 + b"s" * 4 + valid,
    "traversal.zip": zip_bytes([("manifest.json", MANIFEST, 8, 0, None), ("../x", b"escape", 0, 0, None)]),
    "crc-mismatch.zip": zip_bytes([("manifest.json", MANIFEST, 8, 0, None),
                                   ("c.js", b"document.title = 1;\n", 0, 0, None, zlib.crc32(b"document.title = 2;\n"))]),
    "link.zip": zip_bytes([("manifest.json", MANIFEST, 0, 0, None), ("link", b"../../etc", 0, 0xA1FF << 16, None)]),
    "bomb.zip": zip_bytes([("zero0", b"\0" * (1 << 20), 8, 0, None)] +
                          [("zero%d" % i, b"\0" * (1 << 20), 8, 0, 0) for i in range(1, 600)]),
}
os.makedirs(HERE, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
