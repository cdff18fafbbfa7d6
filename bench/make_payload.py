#!/usr/bin/env python3
"""make_payload.py DIR: writes the benchmark's application folder into DIR.

About 490 MiB, the same bytes on every run: one 256 MiB binary-like file and
5,000 files of 1 to 64 KiB in nested directories. Binary-like means blocks of
random bytes (compressed code and media), of tokens drawn from a small
vocabulary (code and tables) and of counters (structured data), so the
frame compresses about as a real application does.
"""
import os
import random
import sys

BLOCK = 64 * 1024
LARGE_SIZE = 256 * 1024 * 1024
SMALL_COUNT = 5000


def token_block(rng, tokens, size):
    data = b"".join(rng.choices(tokens, k=size // 16 + 1))
    return data[:size]


def counter_block(rng, size):
    base = rng.randrange(1 << 32)
    step = rng.randrange(1, 64)
    words = (((base + index * step) & 0xFFFFFFFF).to_bytes(4, "little") for index in range(size // 4 + 1))
    return b"".join(words)[:size]


def binary_like(rng, tokens, size):
    kind = rng.random()
    if kind < 0.25:
        return rng.randbytes(size)
    if kind < 0.75:
        return token_block(rng, tokens, size)
    return counter_block(rng, size)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_payload.py DIR")
    root = sys.argv[1]
    rng = random.Random(20261216)
    tokens = [rng.randbytes(16) for _ in range(256)]
    text_tokens = [("%s_%d " % (rng.choice(["load", "size", "mesh", "item", "node"]), n)).encode()
                   for n in range(512)]

    os.makedirs(os.path.join(root, "bin"), exist_ok=True)
    with open(os.path.join(root, "bin", "engine.dat"), "wb") as large:
        for _ in range(LARGE_SIZE // BLOCK):
            large.write(binary_like(rng, tokens, BLOCK))

    for index in range(SMALL_COUNT):
        directory = os.path.join(root, "assets", "pack%02d" % (index % 25), "group%d" % (index // 25 % 8))
        os.makedirs(directory, exist_ok=True)
        size = 1024 + int(63 * 1024 * rng.random() ** (1 / 3))
        if index % 2 == 0:
            content = b"".join(rng.choices(text_tokens, k=size // 8 + 1))[:size]
        else:
            content = binary_like(rng, tokens, size)
        with open(os.path.join(directory, "item%05d.bin" % index), "wb") as small:
            small.write(content)


if __name__ == "__main__":
    main()
