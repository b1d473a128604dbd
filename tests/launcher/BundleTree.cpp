/*
 * Builds the temporary bundle and runs programs in it. The constructor lays out the folders and
 * copies the launcher, and installHost adds a script host when a test wants one. run then forks,
 * points the child at the record and output files and replaces it with the program, after which
 * readFile fetches what was written.
 */
#include "BundleTree.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

BundleTree::BundleTree()
{
    std::string pattern = (fs::temp_directory_path() / "launcher-test-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    // The launcher's working directory is reported without symbolic links.
    root_ = fs::canonical(pattern);
    fs::create_directories(bin());
    fs::create_directories(root_ / "Frameworks/Vellum");
    fs::create_directories(root_ / "Resources/Presentation");
    fs::create_directories(root_ / "other");
    fs::copy_file(QVX_LAUNCHER_PATH, bin() / "launcher");
}

BundleTree::~BundleTree()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ignored);
}

void BundleTree::installHost(const fs::path& library) const
{
    fs::copy_file(library, host(), fs::copy_options::overwrite_existing);
}

int run(const BundleTree& tree, const Launch& launch)
{
    // These pointers borrow the strings in `launch`, which outlive the call; execvp needs the
    // closing null.
    std::vector<char*> argv;
    for (const std::string& argument : launch.argv) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const std::string record = tree.recordFile().string();
    const std::string output = tree.outputFile().string();

    const pid_t child = fork();
    if (child == 0) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out < 0 || chdir(launch.workingDirectory.c_str()) != 0 ||
            setenv("QVX_HOST_RECORD", record.c_str(), 1) != 0 ||
            (!launch.searchPath.empty() && setenv("PATH", launch.searchPath.c_str(), 1) != 0)) {
            // 126 stands for a failed setup and 127 for a failed exec, so neither looks like the
            // launcher's own 255.
            _exit(126);
        }
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        close(out);
        execvp(launch.program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string readFile(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
