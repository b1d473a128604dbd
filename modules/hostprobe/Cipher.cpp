/*
 * Runs AES-128-CBC over Python input with a key and vector held as member strings. SetParam fills
 * both, and Encode and Decode share one path that reads them, so both answer None until SetParam
 * has succeeded. Unusable input gives None without an exception, while a failed allocation of the
 * result gives a null pointer with the Python error set.
 */
#include "modules/hostprobe/Cipher.h"

#include <openssl/crypto.h>

#include "modules/hostprobe/CodecText.h"
#include "platform/crypto/Crypt.h"

namespace {

bool hasSize(PyObject* item, size_t size) { return PyBytes_GET_SIZE(item) == Py_ssize_t(size); }

// Overwrites the secret in place before its memory is given back or reused.
void wipe(std::string& secret) {
    // A plain memset just before the memory is freed could be optimised away; OPENSSL_cleanse is
    // not.
    if (!secret.empty()) OPENSSL_cleanse(&secret[0], secret.size());
}

}  // namespace

Cipher::Cipher() {}

Cipher::~Cipher() {
    wipe(m_strKey);
    wipe(m_strIV);
}

PyObject* Cipher::SetParam(PyObject* param) {
    if (param == nullptr || !PyTuple_Check(param) || PyTuple_GET_SIZE(param) != 2) Py_RETURN_NONE;
    PyObject* key = PyTuple_GET_ITEM(param, 0);
    PyObject* iv = PyTuple_GET_ITEM(param, 1);
    if (!PyBytes_Check(key) || !PyBytes_Check(iv)) Py_RETURN_NONE;
    // The initialisation vector is one cipher block.
    if (!hasSize(key, platform::kAes128KeySize) || !hasSize(iv, platform::kAesBlockSize)) Py_RETURN_NONE;
    // Same length as before, so the old bytes are overwritten in place.
    wipe(m_strKey);
    wipe(m_strIV);
    // Explicit lengths keep zero bytes that occur inside the key or the vector.
    m_strKey.assign(PyBytes_AS_STRING(key), platform::kAes128KeySize);
    m_strIV.assign(PyBytes_AS_STRING(iv), platform::kAesBlockSize);
    return PyLong_FromLong(1);
}

PyObject* Cipher::Encode(PyObject* text) { return crypt(true, text); }
PyObject* Cipher::Decode(PyObject* text) { return crypt(false, text); }

PyObject* Cipher::crypt(bool encrypt, PyObject* text) {
    const char* input = nullptr;
    Py_ssize_t length = 0;
    if (!ReadCodecText(text, &input, &length)) Py_RETURN_NONE;
    // No padding is added, so 24 bytes (24 % 16 = 8) are refused while 32 pass.
    if (length == 0 || size_t(length) % platform::kAesBlockSize != 0) Py_RETURN_NONE;
    // SetParam stores key and vector together, so an empty key means that neither is set.
    if (m_strKey.empty()) Py_RETURN_NONE;

    char* output = nullptr;
    PyObject* result = NewCodecResult(length, &output);
    if (result == nullptr) return nullptr;
    size_t moved = 0;
    platform::CryptStatus status = platform::CryptAes128Cbc(
        encrypt ? platform::CryptOperation::Encrypt : platform::CryptOperation::Decrypt,
        m_strKey.data(), m_strKey.size(), m_strIV.data(), input, size_t(length), output,
        size_t(length), &moved);
    if (status != platform::kCryptSuccess) {
        Py_DECREF(result);
        Py_RETURN_NONE;
    }
    return result;
}
