/*
 * Checks the conversions from Python objects to wide text and from wide text to platform strings.
 * An interpreter is started for the whole run, because the U2W cases create Python objects and
 * call it with the interpreter lock held.
 */
#include "modules/filmwriter/WideStringHelpers.h"

#include <gtest/gtest.h>

namespace {

class Interpreter : public testing::Environment {
public:
    void SetUp() override { Py_InitializeEx(0); }
    void TearDown() override { Py_FinalizeEx(); }
};

// Registered before main runs, so googletest starts the interpreter ahead of the first test;
// googletest owns and deletes the object.
testing::Environment* const interpreter = testing::AddGlobalTestEnvironment(new Interpreter);

// Takes over the caller's reference and drops it, so a test can pass a freshly made object
// directly.
std::wstring u2w(PyObject* object) {
    std::wstring text = U2W(object);
    Py_DECREF(object);
    EXPECT_FALSE(PyErr_Occurred());
    return text;
}

}  // namespace

TEST(U2W, StrGivesItsCharacters) {
    EXPECT_EQ(u2w(PyUnicode_FromString("abc")), L"abc");
    EXPECT_EQ(u2w(PyUnicode_FromString("")), L"");
}

TEST(U2W, CutAtAnEmbeddedZero) {
    EXPECT_EQ(u2w(PyUnicode_FromStringAndSize("ab\0cd", 5)), L"ab");
}

TEST(U2W, ACharacterBeyondTheBasicPlaneIsOneUnit) {
    // Python 3 keeps code points, not UTF-16 units.
    EXPECT_EQ(u2w(PyUnicode_FromString("a\xF0\x9F\x8E\xAC")), std::wstring(L"a") + wchar_t(0x1F3AC));
}

TEST(U2W, AnythingElseGivesTheEmptyText) {
    EXPECT_EQ(u2w(PyBytes_FromString("abc")), L"");
    EXPECT_EQ(u2w(PyLong_FromLong(42)), L"");
    // u2w gives up one reference, so None needs one of its own first.
    Py_INCREF(Py_None);
    EXPECT_EQ(u2w(Py_None), L"");
}

TEST(NSSTR, EmptyAndOrdinaryText) {
    auto empty = _NSSTR(L"");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto text = _NSSTR(L"/clips/\u00e9t\u00e9.wav");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->utf8(), "/clips/\xc3\xa9t\xc3\xa9.wav");
}

TEST(NSSTR, TextThePlatformRefusesIsNil) {
    // 0xD800 is half of a surrogate pair and no character alone.
    const wchar_t lone[] = {L'a', wchar_t(0xD800), 0};
    EXPECT_FALSE(_NSSTR(lone));
}

// The preconditions are asserts, which the sanitizer build keeps.
#ifndef NDEBUG
TEST(WideStringHelpersDeathTest, BrokenPreconditionsEndTheProgram) {
    EXPECT_DEATH(_NSSTR(nullptr), "text != nullptr");
    EXPECT_DEATH(U2W(nullptr), "object != nullptr");
    PyObject* text = PyUnicode_FromString("abc");
    // Releases the interpreter lock, so the call below breaks that precondition.
    PyThreadState* state = PyEval_SaveThread();
    EXPECT_DEATH(U2W(text), "LockHolderOnThisThread");
    PyEval_RestoreThread(state);
    Py_DECREF(text);
}
#endif
