// One-shot symmetric encryption: AES-128 in CBC mode without padding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class CryptOperation { Encrypt = 0, Decrypt = 1 };

enum CryptStatus : int32_t {
    kCryptSuccess = 0,
    kCryptParamError = -4300,
    kCryptBufferTooSmall = -4301,
    kCryptAlignmentError = -4303,
    kCryptUnspecifiedError = -4308,
};

constexpr size_t kAes128KeySize = 16;
constexpr size_t kAesBlockSize = 16;

// Encrypts or decrypts `dataInLength` bytes (a multiple of the block size)
// with a 16-byte key and a 16-byte initialisation vector, in one pass that
// starts from `iv`. Neither the key nor the vector outlives the call.
CryptStatus CryptAes128Cbc(CryptOperation operation, const void* key, size_t keyLength,
                           const void* iv, const void* dataIn, size_t dataInLength, void* dataOut,
                           size_t dataOutAvailable, size_t* dataOutMoved);

}  // namespace platform
