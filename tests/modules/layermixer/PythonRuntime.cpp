// CompositeWithSetting reads its region through the interpreter and gives up
// the interpreter lock while it draws, so these tests embed an interpreter.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

namespace {

class PythonRuntime : public ::testing::Environment {
public:
    void SetUp() override { Py_InitializeEx(0); }
    void TearDown() override { Py_FinalizeEx(); }
};

const auto* const kPythonRuntime = ::testing::AddGlobalTestEnvironment(new PythonRuntime);

}  // namespace
