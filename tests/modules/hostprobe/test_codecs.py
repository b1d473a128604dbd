"""Cipher (AES-128-CBC without padding) and Cipher2 (the byte-chain scrambler).

A failing call answers None; had it left a Python error pending, the
interpreter would raise SystemError instead of returning the None."""
import pytest

import HostProbe

# NIST SP 800-38A, F.2.1 (CBC-AES128.Encrypt) and F.2.2 (CBC-AES128.Decrypt).
NIST_KEY = bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c")
NIST_IV = bytes.fromhex("000102030405060708090a0b0c0d0e0f")
NIST_PLAIN = bytes.fromhex(
    "6bc1bee22e409f96e93d7e117393172a" "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef" "f69f2445df4f9b17ad2b417be66c3710")
NIST_CIPHER = bytes.fromhex(
    "7649abac8119b246cee98e9b12e9197d" "5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e22229516" "3ff1caa1681fac09120eca307586e1a7")

# The scrambler's constant, fixed for every build.
SCRAMBLER_CONSTANT = 0x5A


class TupleSubclass(tuple):
    pass


class BytesSubclass(bytes):
    pass


@pytest.fixture
def cipher():
    codec = HostProbe.Cipher()
    assert codec.SetParam((NIST_KEY, NIST_IV)) == 1
    return codec


def test_nist_encryption(cipher):
    assert cipher.Encode(NIST_PLAIN) == NIST_CIPHER
    for block in range(4):
        # Each call starts from the stored vector, so only the first block of a
        # text encrypted alone matches.
        piece = NIST_PLAIN[16 * block:16 * block + 16]
        assert (cipher.Encode(piece) == NIST_CIPHER[:16]) == (block == 0)


def test_nist_decryption(cipher):
    assert cipher.Decode(NIST_CIPHER) == NIST_PLAIN
    assert type(cipher.Decode(NIST_CIPHER)) is bytes


def test_same_block_twice_gives_the_same_bytes(cipher):
    assert cipher.Encode(NIST_PLAIN[:16]) == cipher.Encode(NIST_PLAIN[:16]) == NIST_CIPHER[:16]


def test_round_trip_of_32_bytes(cipher):
    text = bytes(range(32))
    encrypted = cipher.Encode(text)
    assert len(encrypted) == 32 and encrypted != text
    assert cipher.Decode(encrypted) == text


def test_agrees_with_the_cryptography_package():
    cryptography = pytest.importorskip("cryptography.hazmat.primitives.ciphers",
                                       reason="needs the cryptography package (Debian package python3-cryptography)")
    key, iv = b"\x00key\x00with\x00nuls\x00\x00", b"\x00" * 16
    assert len(key) == 16
    text = bytes(range(256)) * 4
    codec = HostProbe.Cipher()
    assert codec.SetParam((key, iv)) == 1
    peer = cryptography.Cipher(cryptography.algorithms.AES(key), cryptography.modes.CBC(iv))
    encryptor = peer.encryptor()
    assert codec.Encode(text) == encryptor.update(text) + encryptor.finalize()


def test_str_reads_as_its_utf8_bytes(cipher):
    assert cipher.Encode("0123456789abcdef") == cipher.Encode(b"0123456789abcdef")
    assert cipher.Encode("é" * 8) == cipher.Encode("é".encode() * 8)
    assert cipher.Decode(BytesSubclass(NIST_CIPHER)) == NIST_PLAIN


@pytest.mark.parametrize("param", [
    [NIST_KEY, NIST_IV],
    (NIST_KEY, NIST_IV, NIST_IV),
    (NIST_KEY,),
    (),
    (NIST_KEY, NIST_IV[:15]),
    (NIST_KEY[:15], NIST_IV),
    (NIST_KEY + b"x", NIST_IV),
    ("0123456789abcdef", "0123456789abcdef"),
    (NIST_KEY, "0123456789abcdef"),
    (bytearray(NIST_KEY), NIST_IV),
    (NIST_KEY, None),
    NIST_KEY + NIST_IV,
    None,
    5,
], ids=lambda p: type(p).__name__ + str(len(p)) if hasattr(p, "__len__") else repr(p))
def test_refused_parameters_keep_the_earlier_key(cipher, param):
    assert cipher.SetParam(param) is None
    assert cipher.Encode(NIST_PLAIN) == NIST_CIPHER


def test_accepted_parameters():
    codec = HostProbe.Cipher()
    assert codec.SetParam(TupleSubclass((BytesSubclass(NIST_KEY), NIST_IV))) == 1
    assert codec.Encode(NIST_PLAIN) == NIST_CIPHER
    # A later key replaces both.
    other = HostProbe.Cipher()
    assert other.SetParam((b"\x00" * 16, b"\x00" * 16)) == 1
    assert codec.SetParam((b"\x00" * 16, b"\x00" * 16)) == 1
    assert codec.Encode(NIST_PLAIN) == other.Encode(NIST_PLAIN) != NIST_CIPHER
    assert type(codec.SetParam((NIST_KEY, NIST_IV))) is int


def test_nothing_before_a_key_is_set():
    codec = HostProbe.Cipher()
    assert codec.Encode(NIST_PLAIN) is None
    assert codec.Decode(NIST_CIPHER) is None
    assert codec.SetParam((NIST_KEY, b"short")) is None
    assert codec.Encode(NIST_PLAIN) is None


@pytest.mark.parametrize("text", [
    b"", b"x" * 15, b"x" * 17, b"x" * 33,
    "é" * 7 + "x",           # 15 bytes as UTF-8
    "\udc80" * 16,           # no UTF-8 form
    5, None, 1.5, bytearray(16), memoryview(b"x" * 16), [b"x" * 16],
], ids=repr)
@pytest.mark.parametrize("operation", ["Encode", "Decode"])
def test_unusable_texts(cipher, operation, text):
    assert getattr(cipher, operation)(text) is None


def test_scrambler_formula():
    codec = HostProbe.Cipher2()
    p = bytes([0x10, 0x32, 0xF0])
    assert codec.Encode(p) == bytes([0x10 ^ SCRAMBLER_CONSTANT, 0x32 ^ 0x10, 0xF0 ^ 0x32])
    assert codec.Encode(b"\x00") == bytes([SCRAMBLER_CONSTANT])
    assert codec.Encode(b"aa")[1] == 0
    assert codec.Encode(b"") == b"" and codec.Decode(b"") == b""
    assert type(codec.Encode(b"")) is bytes


@pytest.mark.parametrize("text", [
    b"\x00", b"abc", bytes(range(256)) * 3, b"\x00\x00\x00", "h\u00e9llo".encode(),
])
def test_scrambler_round_trip(text):
    codec = HostProbe.Cipher2()
    original = bytes(text)
    scrambled = codec.Encode(text)
    assert len(scrambled) == len(text)
    assert codec.Decode(scrambled) == text
    assert codec.Encode(codec.Decode(text)) == text
    assert text == original


def test_scrambler_reads_str_as_utf8():
    codec = HostProbe.Cipher2()
    assert codec.Encode("h\u00e9") == codec.Encode("h\u00e9".encode())
    assert codec.Decode(BytesSubclass(b"abc")) == codec.Decode(b"abc")


@pytest.mark.parametrize("text", ["\udc80", 5, None, bytearray(b"ab"), [1]], ids=repr)
@pytest.mark.parametrize("operation", ["Encode", "Decode"])
def test_scrambler_unusable_texts(operation, text):
    assert getattr(HostProbe.Cipher2(), operation)(text) is None
