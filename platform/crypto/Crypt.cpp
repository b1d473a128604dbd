/*
 * Runs one message through OpenSSL's EVP cipher, with a fresh context for each call, so no state
 * is shared between calls. Arguments are checked before any byte is written, then the text passes
 * through in parts and the byte count is reported last.
 */
#include "platform/crypto/Crypt.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace platform {

namespace {

struct ContextDeleter {
    // Freeing the context also wipes the expanded key and the chaining state.
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

CryptStatus CryptAes128Cbc(CryptOperation operation, const void* key, size_t keyLength,
                           const void* iv, const void* dataIn, size_t dataInLength, void* dataOut,
                           size_t dataOutAvailable, size_t* dataOutMoved) {
    // Zeroed first, so that every failure below reports no bytes, even when some parts have
    // already been written to dataOut.
    if (dataOutMoved) *dataOutMoved = 0;
    if (key == nullptr || keyLength != kAes128KeySize || iv == nullptr) return kCryptParamError;
    // With no padding only whole blocks can pass: 20 bytes leave 4 over and are refused, 32 pass,
    // and so does 0, with null data pointers.
    if (dataInLength % kAesBlockSize != 0) return kCryptAlignmentError;
    if (dataInLength > 0 && (dataIn == nullptr || dataOut == nullptr)) return kCryptParamError;
    if (dataOutAvailable < dataInLength) return kCryptBufferTooSmall;

    std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context) return kCryptUnspecifiedError;
    int encrypt = operation == CryptOperation::Encrypt ? 1 : 0;
    // EVP pads by default, which would add a block when encrypting and hold one back when
    // decrypting; with it off, output is as long as input.
    if (EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                          static_cast<const unsigned char*>(key), static_cast<const unsigned char*>(iv),
                          encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        return kCryptUnspecifiedError;

    const auto* in = static_cast<const unsigned char*>(dataIn);
    auto* out = static_cast<unsigned char*>(dataOut);
    size_t moved = 0;
    // The interface counts in int; longer texts go through in block-aligned parts.
    constexpr size_t kLargestPart = size_t(INT_MAX) / kAesBlockSize * kAesBlockSize;
    while (moved < dataInLength) {
        // The largest part is 2147483632 bytes, INT_MAX rounded down to a multiple of 16. The
        // context carries the chaining state from one part to the next.
        size_t part = dataInLength - moved < kLargestPart ? dataInLength - moved : kLargestPart;
        int written = 0;
        if (EVP_CipherUpdate(context.get(), out + moved, &written, in + moved, int(part)) != 1 ||
            size_t(written) != part)
            return kCryptUnspecifiedError;
        moved += part;
    }
    // Whole blocks leave nothing for the final step to write, so a tail other than 0 counts as a
    // failure.
    int tail = 0;
    if (EVP_CipherFinal_ex(context.get(), out + moved, &tail) != 1 || tail != 0)
        return kCryptUnspecifiedError;
    if (dataOutMoved) *dataOutMoved = moved;
    return kCryptSuccess;
}

}  // namespace platform
