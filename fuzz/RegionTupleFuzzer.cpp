// The compositor's region tuple, built from arbitrary Python values, read by
// CompositeWithSetting and then drawn with arbitrary offsets, colours and
// orientations into a small buffer.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "modules/layermixer/LayerMixer.h"
#include "tests/modules/layermixer/TestImageBuffer.h"

namespace {

// Returns a new reference, or NULL with a Python error set, which both callers have to clear.
PyObject* makeItem(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return PyLong_FromLong(in.ConsumeIntegral<int32_t>());
        case 1: return PyLong_FromLongLong(in.ConsumeIntegral<int64_t>());
        case 2: {
            // Beyond 64 bits, either sign.
            std::string digits = (in.ConsumeBool() ? "-0x" : "0x") + std::to_string(in.ConsumeIntegral<uint64_t>()) +
                                 "ffffffffffffffff";
            // Base 0 lets the 0x prefix select hexadecimal, so the decimal digits are read as hex
            // ones: 10 gives 0x10 followed by the f digits.
            return PyLong_FromString(digits.c_str(), nullptr, 0);
        }
        case 3: return PyFloat_FromDouble(in.ConsumeFloatingPoint<double>());
        case 4: {
            std::string text = in.ConsumeRandomLengthString(16);
            // With surrogateescape, bytes that are not UTF-8 become lone surrogates instead of an
            // error, so strings that cannot be encoded back strictly are tried too.
            return PyUnicode_DecodeUTF8(text.data(), Py_ssize_t(text.size()), "surrogateescape");
        }
        case 5: {
            std::string bytes = in.ConsumeRandomLengthString(16);
            return PyBytes_FromStringAndSize(bytes.data(), Py_ssize_t(bytes.size()));
        }
        case 6: return PyBool_FromLong(in.ConsumeBool());
        default: Py_RETURN_NONE;
    }
}

// Shape 0 gives a list, 1 a lone value, and 2 or 3 a tuple of up to seven items, so tuples get
// half of the shape values.
PyObject* makeSetting(FuzzedDataProvider& in) {
    const int count = in.ConsumeIntegralInRange<int>(0, 7);
    const int shape = in.ConsumeIntegralInRange<int>(0, 3);
    PyObject* items = PyList_New(0);
    for (int i = 0; i < count; ++i) {
        PyObject* item = makeItem(in);
        if (!item) {
            PyErr_Clear();
            // None takes the failed item's place, keeping the drawn count. It needs its own
            // reference because the release below applies to either kind of item.
            item = Py_NewRef(Py_None);
        }
        PyList_Append(items, item);
        // PyList_Append takes a reference of its own, unlike PyList_SET_ITEM, so this one is given
        // back.
        Py_DECREF(item);
    }
    if (shape == 0) return items;  // not a tuple
    if (shape == 1) {
        Py_DECREF(items);
        return makeItem(in);       // not a sequence at all, or None
    }
    PyObject* tuple = PyList_AsTuple(items);
    Py_DECREF(items);
    return tuple;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Zero leaves Python's signal handlers uninstalled. The initialising thread keeps the
    // interpreter lock, which the later runs on it rely on.
    Py_InitializeEx(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Values are drawn in statement order, so reordering them changes what a saved input means.
    // Once the data runs out, ranges give their minimum: an empty input means bpp 8, a 0 by 0
    // buffer and an empty list.
    FuzzedDataProvider in(data, size);
    const int bpp = in.ConsumeBool() ? 4 : 8;
    const int width = in.ConsumeIntegralInRange<int>(0, 40);
    const int height = in.ConsumeIntegralInRange<int>(0, 40);
    PyObject* setting = makeSetting(in);
    if (!setting) {
        // Failing to build the value says nothing about the mixer, so the run ends with the error
        // cleared, before it can reach the next input.
        PyErr_Clear();
        return 0;
    }
    const int offset = in.ConsumeIntegral<int32_t>();
    const int thickness = in.ConsumeIntegral<int32_t>();
    const DWORD colour = in.ConsumeIntegral<uint64_t>();
    const float alpha = in.ConsumeFloatingPoint<float>();
    const int shadow = in.ConsumeIntegral<int32_t>();
    const int orientation = in.ConsumeIntegralInRange<int>(-1, 9);
    const int bar = in.ConsumeIntegralInRange<int>(-1, 1);
    const int horizontal = in.ConsumeIntegralInRange<int>(-1, 1);

    TestImageBuffer buffer(width, height, bpp);
    LayerMixer mixer;
    mixer.CompositeWithSetting(&buffer, setting, offset, thickness, colour, alpha, shadow, orientation, bar,
                               horizontal);
    Py_DECREF(setting);
    // A region that does not read leaves no error behind.
    if (PyErr_Occurred()) std::abort();
    return 0;
}
