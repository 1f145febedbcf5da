#!/usr/bin/env python3
"""Writes golden-v3.bin and golden-v2.bin from the file layout alone, with OpenSSL's Blowfish.

Test keys only: Blowfish key "TESTKEY-ACCOUNTS", XOR keys 0x5A21 and -0x70 (low bytes 0x21, 0x90).
Name form: UTF-8 -> Blowfish ECB with PKCS#7-style padding -> XOR.  Password form: UTF-8 -> XOR -> Blowfish.
"""
import struct
import subprocess

KEY = b"TESTKEY-ACCOUNTS"
K1, K2 = 0x21, 0x90


def blowfish(data: bytes) -> bytes:
    if not data:
        return b""
    return subprocess.run(
        ["openssl", "enc", "-bf-ecb", "-provider", "legacy", "-provider", "default", "-K", KEY.hex(), "-nosalt"],
        input=data, capture_output=True, check=True).stdout


def xor(data: bytes) -> bytes:
    return bytes(b ^ K1 ^ K2 for b in data)


def i32(v: int) -> bytes:
    return struct.pack(">i", v)


def qstring(text: str) -> bytes:
    b = text.encode("utf-16-be")
    return i32(len(b)) + b


def qbytes(b: bytes) -> bytes:
    return i32(len(b)) + b


def record(display, name, password, pin, server=None, character=None):
    out = qstring(display) + qbytes(xor(blowfish(name.encode()))) + qbytes(blowfish(xor(password.encode()))) + qstring(pin)
    if server is not None:
        out += i32(server) + i32(character)
    return out


v3 = [("Main", "player_one", "pass-one", "1234", 5, 2),
      ("Жена", "Вторая", "", "", -1, -1),
      ("", "eightchr", "пароль-тест", "", 0, 0),
      ("", "", "", "", -1, 7)]
with open("golden-v3.bin", "wb") as f:
    f.write(i32(3) + i32(len(v3)) + b"".join(record(*r) for r in v3))

v2 = [("Old", "legacy", "pw-old", "42")]
with open("golden-v2.bin", "wb") as f:
    f.write(i32(2) + i32(len(v2)) + b"".join(record(*r) for r in v2))
