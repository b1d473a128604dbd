// A script host double. Each entry point appends what it received, one line
// per fact, to the file named by QVX_HOST_RECORD. Built once complete and once
// without each entry point (QVX_OMIT_<name>).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

char** g_processArgv = nullptr;

// glibc hands the process's own argument vector to the initialisers of every
// object it loads, dlopen included: kept to tell that vector from a copy.
__attribute__((constructor)) void keepProcessArgv(int, char** argv, char**)
{
    g_processArgv = argv;
}

void record(const std::string& line)
{
    const char* path = std::getenv("QVX_HOST_RECORD");
    FILE* file = path != nullptr ? std::fopen(path, "a") : nullptr;
    if (file != nullptr) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

[[maybe_unused]] std::string workingDirectory()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "(unknown)";
}

}  // namespace

extern "C" {

#ifndef QVX_OMIT_V_Initialize
void V_Initialize()
{
    record("V_Initialize cwd=" + workingDirectory());
}
#endif

#ifndef QVX_OMIT_V_Finalize
void V_Finalize()
{
    record("V_Finalize");
}
#endif

#ifndef QVX_OMIT_V_Main
void V_Main()
{
    record("V_Main");
}
#endif

#ifndef QVX_OMIT_V_RunVL
void V_RunVL(const char* path)
{
    record(std::string("V_RunVL path=") + (path != nullptr ? path : "(null)"));
}
#endif

#ifndef QVX_OMIT_V_SetArg
void V_SetArg(int argc, char** argv)
{
    record("V_SetArg argc=" + std::to_string(argc) +
           (argv == g_processArgv ? " vector=process" : " vector=other"));
    for (int i = 0; i < argc; ++i) {
        record("argv[" + std::to_string(i) + "]=" + argv[i]);
    }
    record(argv[argc] == nullptr ? "argv[argc]=NULL" : "argv[argc]=set");
}
#endif

#ifndef QVX_OMIT_V_Run_String
void V_Run_String(const char* source)
{
    record(std::string("V_Run_String ") + (source != nullptr ? source : "(null)"));
}
#endif

}  // extern "C"
