// Stand-in for the application's script host: embeds CPython and runs the
// application's script files as Python programs.
//
// The main thread holds the interpreter lock from V_Initialize to V_Finalize.
// Native threads take it with PyGILState_Ensure while a script runs; the lock
// is released around blocking calls and between bytecodes as usual.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Where the extension modules and their proxies live, relative to the
// working directory the launcher has set.
const char kModuleFolder[] = "../Resources/Python";

// The launcher opens this host with local scope, so the interpreter library
// that came with it is invisible to the extension modules Python opens later;
// they expect its symbols in the global scope. Reopening the library that
// holds the interpreter with global scope puts them there.
void makeInterpreterGlobal()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&Py_InitializeFromConfig), &info) != 0 &&
        info.dli_fname != nullptr) {
        dlopen(info.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
    }
}

// What sys.exit was given, printed as the python command prints it: nothing
// for None or a number, else the object's text on a line of its own.
void printExitMessage(PyObject* exit)
{
    PyObject* code = PyObject_GetAttrString(exit, "code");
    if (code != nullptr && code != Py_None && !PyLong_Check(code)) {
        PyObject* stream = PySys_GetObject("stderr");
        if (stream != nullptr && stream != Py_None && PyFile_WriteObject(code, stream, Py_PRINT_RAW) == 0 &&
            PyFile_WriteString("\n", stream) == 0) {
            Py_XDECREF(PyObject_CallMethod(stream, "flush", nullptr));
        } else {
            PyErr_Clear();
            PyObject_Print(code, stderr, Py_PRINT_RAW);
            std::fputc('\n', stderr);
            std::fflush(stderr);
        }
    }
    Py_XDECREF(code);
    PyErr_Clear();
}

// Prints the pending Python error with its traceback and clears it. A script
// that calls sys.exit has simply ended: the caller finalises as usual, and the
// exit status stays the launcher's.
void reportPendingError()
{
    if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
        PyObject* type = nullptr;
        PyObject* exit = nullptr;
        PyObject* traceback = nullptr;
        PyErr_Fetch(&type, &exit, &traceback);
        PyErr_NormalizeException(&type, &exit, &traceback);
        if (exit != nullptr) {
            printExitMessage(exit);
        }
        Py_XDECREF(type);
        Py_XDECREF(exit);
        Py_XDECREF(traceback);
        return;
    }
    PyErr_Print();
}

void putModuleFolderFirst()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(kModuleFolder, error).lexically_normal();
    if (error) {
        std::fprintf(stderr, "scripthost: cannot resolve %s: %s\n", kModuleFolder, error.message().c_str());
        return;
    }
    PyObject* entry = PyUnicode_DecodeFSDefault(folder.c_str());
    PyObject* path = PySys_GetObject("path");
    if (entry == nullptr || path == nullptr || PyList_Insert(path, 0, entry) != 0) {
        reportPendingError();
    }
    Py_XDECREF(entry);
}

PyObject* mainGlobals()
{
    PyObject* module = PyImport_AddModule("__main__");
    return module != nullptr ? PyModule_GetDict(module) : nullptr;
}

// `__file__` as given, as the python command sets it for a script.
bool setScriptFile(PyObject* globals, const char* path)
{
    PyObject* file = PyUnicode_DecodeFSDefault(path);
    const bool done = file != nullptr && PyDict_SetItemString(globals, "__file__", file) == 0 &&
                      PyDict_SetItemString(globals, "__cached__", Py_None) == 0;
    Py_XDECREF(file);
    return done;
}

// Opens the script for reading without waiting on it: an ordinary open of a
// FIFO that has no writer never returns. Anything but a regular file (a FIFO,
// a device, a folder) stands for a missing script: reported, not run.
FILE* openScript(const char* path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "scripthost: cannot open %s: %s\n", path, std::strerror(errno));
        return nullptr;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        std::fprintf(stderr, "scripthost: cannot run %s: %s\n", path,
                     S_ISDIR(status.st_mode) ? "it is a folder, not a file" : "it is not a regular file");
        return nullptr;
    }
    FILE* file = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? fdopen(fd, "r") : nullptr;
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        std::fprintf(stderr, "scripthost: cannot open %s: %s\n", path, std::strerror(error));
    }
    return file;
}

}  // namespace

extern "C" {

void V_Initialize()
{
    if (Py_IsInitialized()) {
        return;
    }
    makeInterpreterGlobal();
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    // Without it sys.executable (and the prefix found from it) would be
    // whatever python3 comes first on PATH, if any.
    PyStatus status = PyConfig_SetBytesString(&config, &config.executable, QVX_EMBEDDED_PYTHON);
    if (!PyStatus_Exception(status)) {
        status = Py_InitializeFromConfig(&config);
    }
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        std::fprintf(stderr, "scripthost: cannot start Python: %s\n",
                     status.err_msg != nullptr ? status.err_msg : "unknown error");
    }
}

// The whole vector becomes sys.argv, argument 0 included.
void V_SetArg(int argc, char** argv)
{
    if (!Py_IsInitialized()) {
        return;
    }
    assert(PyGILState_Check() && "called on the main thread, which holds the lock");
    PyObject* list = PyList_New(0);
    for (int i = 0; list != nullptr && i < argc; ++i) {
        PyObject* item = PyUnicode_DecodeFSDefault(argv[i]);
        if (item == nullptr || PyList_Append(list, item) != 0) {
            Py_CLEAR(list);
        }
        Py_XDECREF(item);
    }
    if (list == nullptr || PySys_SetObject("argv", list) != 0) {
        reportPendingError();
    }
    Py_XDECREF(list);
}

// Runs the file as the __main__ script. Its errors are printed, not returned.
void V_RunVL(const char* path)
{
    if (!Py_IsInitialized() || path == nullptr) {
        return;
    }
    assert(PyGILState_Check() && "called on the main thread, which holds the lock");
    putModuleFolderFirst();
    FILE* file = openScript(path);
    if (file == nullptr) {
        return;
    }
    PyObject* globals = mainGlobals();
    if (globals == nullptr || !setScriptFile(globals, path)) {
        std::fclose(file);
        reportPendingError();
        return;
    }
    PyObject* result = PyRun_FileExFlags(file, path, Py_file_input, globals, globals, 1, nullptr);
    if (result == nullptr) {
        reportPendingError();
    }
    Py_XDECREF(result);
}

// Runs Python source in the __main__ namespace.
void V_Run_String(const char* source)
{
    if (!Py_IsInitialized() || source == nullptr) {
        return;
    }
    assert(PyGILState_Check() && "called on the main thread, which holds the lock");
    PyObject* globals = mainGlobals();
    PyObject* result = globals != nullptr ? PyRun_String(source, Py_file_input, globals, globals) : nullptr;
    if (result == nullptr) {
        reportPendingError();
    }
    Py_XDECREF(result);
}

void V_Finalize()
{
    if (Py_IsInitialized()) {
        assert(PyGILState_Check() && "called on the main thread, which holds the lock");
        Py_FinalizeEx();
    }
}

// The interpreter's own command line, for a host used without the other
// entry points.
int V_Main(int argc, char** argv)
{
    makeInterpreterGlobal();
    return Py_BytesMain(argc, argv);
}

}  // extern "C"
