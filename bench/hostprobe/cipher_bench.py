#!/usr/bin/env python3
"""Cipher_Encode and Cipher_Decode of _HostProbe against AES-128-CBC of the
cryptography package, on the same data in the same run.

    /usr/bin/python3 bench/hostprobe/cipher_bench.py [build-folder]

Run with the interpreter the modules were built for (Debian's, which also
ships the peer as python3-cryptography). Every call is one whole one-shot
operation with a new cipher context. The peer is timed twice: with
update() + finalize(), which returns new bytes as Cipher_Encode does, and
with update_into() into a buffer made once, its fastest form.
"""
import os
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
sys.path.insert(0, os.path.join(build, "app", "Resources", "Python"))

import cryptography  # noqa: E402
from cryptography.hazmat.backends.openssl import backend as peer_backend  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher as PeerCipher, algorithms, modes  # noqa: E402

import HostProbe  # noqa: E402

KEY = bytes(range(16))
IV = bytes(range(16, 32))
REPEATS = 7


def peer_context(operation):
    cipher = PeerCipher(algorithms.AES(KEY), modes.CBC(IV))
    return cipher.encryptor() if operation == "Encode" else cipher.decryptor()


def peer_returning_bytes(operation):
    def run(text):
        context = peer_context(operation)
        return context.update(text) + context.finalize()
    return run


def peer_into_buffer(operation, size):
    buffer = bytearray(size + 15)  # update_into wants one block minus one spare

    def run(text):
        context = peer_context(operation)
        written = context.update_into(text, buffer)
        context.finalize()
        return bytes(buffer[:written]) if written != size else buffer
    return run


def best_seconds_per_call(call, text, number):
    return min(timeit.repeat(lambda: call(text), number=number, repeat=REPEATS)) / number


def main():
    codec = HostProbe.Cipher()
    if codec.SetParam((KEY, IV)) != 1:
        sys.exit("SetParam refused the key")
    # As a script calls them: through the proxy class.
    ours = {"Encode": codec.Encode, "Decode": codec.Decode}

    print(f"peer: cryptography {cryptography.__version__} ({peer_backend.openssl_version_text()})")
    print(f"{'operation':<15}{'text':>9}{'ours MB/s':>11}{'update MB/s':>13}{'ratio':>7}"
          f"{'update_into MB/s':>18}{'ratio':>7}")
    for label, size, number in (("1 MiB", 1 << 20, 200), ("16 bytes", 16, 200000)):
        text = os.urandom(size)
        for operation in ("Encode", "Decode"):
            mine = ours[operation]
            returning = peer_returning_bytes(operation)
            into = peer_into_buffer(operation, size)
            expected = mine(text)
            if expected != returning(text) or expected != bytes(into(text)[:size]):
                sys.exit(f"Cipher_{operation} and the peer disagree on {label}")
            rates = [size / best_seconds_per_call(call, text, number) / 1e6
                     for call in (mine, returning, into)]
            print(f"{'Cipher_' + operation:<15}{label:>9}{rates[0]:>11.1f}{rates[1]:>13.1f}"
                  f"{rates[0] / rates[1]:>6.2f}x{rates[2]:>18.1f}{rates[0] / rates[2]:>6.2f}x")


if __name__ == "__main__":
    main()
