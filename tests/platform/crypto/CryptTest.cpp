/*
 * Checks CryptAes128Cbc against published AES-128 CBC vectors and against input it has to refuse.
 * The hex constants are decoded once into byte vectors that the cases share. Cases that vary only
 * the operation, input or expected status go through one helper, which also checks the reported
 * byte count. Those with a bad key, vector or buffer size call the function directly.
 */
#include "platform/crypto/Crypt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

// Two digits make one byte, so "2b7e" gives 0x2b, 0x7e. An odd last digit is dropped without an
// error, while a pair that starts with no hex digit makes std::stoul throw.
std::vector<unsigned char> hex(const std::string& text) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back((unsigned char)std::stoul(text.substr(i, 2), nullptr, 16));
    return bytes;
}

// NIST SP 800-38A, F.2.1 and F.2.2 (CBC-AES128).
const auto kKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const auto kIV = hex("000102030405060708090a0b0c0d0e0f");
const auto kPlain = hex(
    "6bc1bee22e409f96e93d7e117393172a" "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef" "f69f2445df4f9b17ad2b417be66c3710");
const auto kCipher = hex(
    "7649abac8119b246cee98e9b12e9197d" "5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e22229516" "3ff1caa1681fac09120eca307586e1a7");

std::vector<unsigned char> run(CryptOperation operation, const std::vector<unsigned char>& in,
                               CryptStatus expected = kCryptSuccess) {
    std::vector<unsigned char> out(in.size());
    // No input here is 99 bytes long, so a call that leaves the count unwritten fails the check
    // below, on success and on refusal alike.
    size_t moved = 99;
    EXPECT_EQ(CryptAes128Cbc(operation, kKey.data(), kKey.size(), kIV.data(), in.data(), in.size(),
                             out.data(), out.size(), &moved),
              expected);
    EXPECT_EQ(moved, expected == kCryptSuccess ? in.size() : 0u);
    return out;
}

TEST(CryptAes128Cbc, EncryptsTheNistVectors) { EXPECT_EQ(run(CryptOperation::Encrypt, kPlain), kCipher); }

TEST(CryptAes128Cbc, DecryptsTheNistVectors) { EXPECT_EQ(run(CryptOperation::Decrypt, kCipher), kPlain); }

TEST(CryptAes128Cbc, EveryCallStartsFromTheGivenVector) {
    std::vector<unsigned char> first(kPlain.begin(), kPlain.begin() + 16);
    auto once = run(CryptOperation::Encrypt, first);
    EXPECT_EQ(run(CryptOperation::Encrypt, first), once);
    EXPECT_EQ(std::vector<unsigned char>(kCipher.begin(), kCipher.begin() + 16), once);
    // The second block alone does not chain on the first.
    std::vector<unsigned char> second(kPlain.begin() + 16, kPlain.begin() + 32);
    // Here the block is chained on kIV, whereas in the full message it is chained on the first
    // cipher block, so the results must differ.
    EXPECT_NE(run(CryptOperation::Encrypt, second),
              std::vector<unsigned char>(kCipher.begin() + 16, kCipher.begin() + 32));
}

TEST(CryptAes128Cbc, RefusesPartialBlocks) {
    // Lengths just off a block boundary: 15 and 17 around one block, 63 one short of four.
    for (size_t length : {1u, 15u, 17u, 63u}) {
        std::vector<unsigned char> in(kPlain.begin(), kPlain.begin() + length);
        run(CryptOperation::Encrypt, in, kCryptAlignmentError);
        run(CryptOperation::Decrypt, in, kCryptAlignmentError);
    }
}

TEST(CryptAes128Cbc, RefusesBadParameters) {
    std::vector<unsigned char> out(64);
    size_t moved = 0;
    EXPECT_EQ(CryptAes128Cbc(CryptOperation::Encrypt, kKey.data(), 15, kIV.data(), kPlain.data(), 64,
                             out.data(), 64, &moved),
              kCryptParamError);
    EXPECT_EQ(CryptAes128Cbc(CryptOperation::Encrypt, nullptr, 16, kIV.data(), kPlain.data(), 64,
                             out.data(), 64, &moved),
              kCryptParamError);
    EXPECT_EQ(CryptAes128Cbc(CryptOperation::Encrypt, kKey.data(), 16, nullptr, kPlain.data(), 64,
                             out.data(), 64, &moved),
              kCryptParamError);
    // The output is one 16-byte block short of the 64 input bytes.
    EXPECT_EQ(CryptAes128Cbc(CryptOperation::Encrypt, kKey.data(), 16, kIV.data(), kPlain.data(), 64,
                             out.data(), 48, &moved),
              kCryptBufferTooSmall);
}

TEST(CryptAes128Cbc, EmptyInputMovesNothing) {
    size_t moved = 7;
    // Null buffers are accepted when their length is 0, and the count must still be overwritten
    // from 7 to 0.
    EXPECT_EQ(CryptAes128Cbc(CryptOperation::Encrypt, kKey.data(), 16, kIV.data(), nullptr, 0, nullptr, 0, &moved),
              kCryptSuccess);
    EXPECT_EQ(moved, 0u);
}

}  // namespace
