// The application's executable: loads the script host from the bundle and has
// it run the start-up script, with the executable's folder as working directory.
#include "platform/ipp/IppInit.h"

#include <dlfcn.h>
#include <libgen.h>
#include <unistd.h>

#include <string>

// The host's entry points, found by name; no result of theirs is used.
static void (*V_Initialize)() = nullptr;
static void (*V_Finalize)() = nullptr;
static void (*V_RunVL)(const char* path) = nullptr;
static void (*V_SetArg)(int argc, char** argv) = nullptr;

namespace {

const char kScriptHostLibrary[] = "../Frameworks/Vellum/scripthost.so";
const char kStartupScript[] = "../Resources/Presentation/version.vl";

template <typename Function>
bool lookUp(void* host, const char* name, Function& entryPoint)
{
    entryPoint = reinterpret_cast<Function>(dlsym(host, name));
    return entryPoint != nullptr;
}

// Stops at the first required entry point the host lacks. V_Main is never
// called but must be there; V_Run_String may be missing.
bool lookUpEntryPoints(void* host)
{
    void (*vMain)() = nullptr;
    if (!lookUp(host, "V_Initialize", V_Initialize) || !lookUp(host, "V_Finalize", V_Finalize) ||
        !lookUp(host, "V_Main", vMain) || !lookUp(host, "V_RunVL", V_RunVL) ||
        !lookUp(host, "V_SetArg", V_SetArg)) {
        return false;
    }
    dlsym(host, "V_Run_String");
    return true;
}

// The bundle paths are relative to the executable's folder. A failed change
// leaves the inherited working directory, which they then resolve against.
void enterExecutableFolder(const char* argv0)
{
    // dirname may write into its argument: work on a copy of argument 0.
    std::string path = argv0 != nullptr ? argv0 : "";
    if (chdir(dirname(&path[0])) != 0) {
        // Not an error: the run goes on where it was started.
    }
}

}  // namespace

int main(int argc, char** argv)
{
    platform::ippInit();
    enterExecutableFolder(argv[0]);

    void* host = dlopen(kScriptHostLibrary, RTLD_LAZY);
    if (host == nullptr) {
        return -1;
    }
    if (!lookUpEntryPoints(host)) {
        dlclose(host);
        return -1;
    }

    V_Initialize();
    V_SetArg(argc, argv);
    V_RunVL(kStartupScript);
    V_Finalize();

    dlclose(host);
    return 0;
}
