// The stand-in script host's entry points that the launcher does not call,
// each in a child process of its own since an interpreter lives once per process.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs `body` in a child and answers its exit status, or -1.
template <typename Body>
int inChild(Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Opens the host as the launcher does: lazy binding, local scope.
void* openHost()
{
    return dlopen(QVX_SCRIPTHOST_PATH, RTLD_LAZY);
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ScriptHost, RunStringRunsPythonInTheMainNamespace)
{
    char folder[] = "/tmp/scripthost-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string out = std::string(folder) + "/out.txt";
    // The extension module import checks the interpreter's symbols are global.
    const std::string source = "import sys, _json\n"
                               "with open(" + std::string("'") + out + "', 'w') as f:\n"
                               "    f.write(repr(sys.argv) + ' ' + __name__ + ' ' + str(_json.__file__.endswith('.so')))\n";
    const int status = inChild([&] {
        void* host = openHost();
        if (host == nullptr) {
            return 10;
        }
        auto initialize = reinterpret_cast<void (*)()>(dlsym(host, "V_Initialize"));
        auto setArg = reinterpret_cast<void (*)(int, char**)>(dlsym(host, "V_SetArg"));
        auto runString = reinterpret_cast<void (*)(const char*)>(dlsym(host, "V_Run_String"));
        auto finalize = reinterpret_cast<void (*)()>(dlsym(host, "V_Finalize"));
        if (!initialize || !setArg || !runString || !finalize) {
            return 11;
        }
        char program[] = "app";
        char argument[] = "one";
        char* argv[] = {program, argument, nullptr};
        initialize();
        setArg(2, argv);
        runString(source.c_str());
        runString("raise RuntimeError('printed, not fatal')");
        finalize();
        dlclose(host);
        return 0;
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(out), "['app', 'one'] __main__ True");
    std::remove(out.c_str());
    rmdir(folder);
}

TEST(ScriptHost, MainRunsThePythonCommandLine)
{
    const int status = inChild([] {
        void* host = openHost();
        auto hostMain = host != nullptr ? reinterpret_cast<int (*)(int, char**)>(dlsym(host, "V_Main")) : nullptr;
        if (hostMain == nullptr) {
            return 10;
        }
        char program[] = "scripthost";
        char option[] = "-c";
        char command[] = "import sys, _json; sys.exit(7 if sys.argv == ['-c', 'x'] else 8)";
        char argument[] = "x";
        char* argv[] = {program, option, command, argument, nullptr};
        return hostMain(4, argv);
    });

    EXPECT_EQ(status, 7);
}

}  // namespace
