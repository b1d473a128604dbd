#include "modules/hostprobe/Cipher2.h"

#include "modules/hostprobe/CodecText.h"

namespace {

// Mixed into the first byte of every text. Texts encoded by one build are
// decoded by another, so this value never changes.
constexpr unsigned char SCRAMBLER_CONSTANT = 0x5A;

// Each byte is chained to the byte before it: the input's when encoding,
// the output's (the decoded text) when decoding.
PyObject* chainBytes(PyObject* text, bool chainOnOutput) {
    const char* input = nullptr;
    Py_ssize_t length = 0;
    if (!ReadCodecText(text, &input, &length)) Py_RETURN_NONE;
    char* output = nullptr;
    PyObject* result = NewCodecResult(length, &output);
    if (result == nullptr || length == 0) return result;
    const auto* in = reinterpret_cast<const unsigned char*>(input);
    auto* out = reinterpret_cast<unsigned char*>(output);
    const unsigned char* previous = chainOnOutput ? out : in;
    out[0] = in[0] ^ SCRAMBLER_CONSTANT;
    for (Py_ssize_t i = 1; i < length; ++i) out[i] = in[i] ^ previous[i - 1];
    return result;
}

}  // namespace

Cipher2::Cipher2() {}
Cipher2::~Cipher2() {}

PyObject* Cipher2::Encode(PyObject* text) { return chainBytes(text, false); }

PyObject* Cipher2::Decode(PyObject* text) { return chainBytes(text, true); }
