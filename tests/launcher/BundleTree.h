// A throw-away application bundle for running the launcher, and a way to run
// a program in it with a chosen argument vector.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// <root>/bin/launcher (a copy of the built launcher), the empty folders
// Frameworks/Vellum, Resources/Presentation and other/, all under a fresh
// temporary folder that is deleted with the object.
class BundleTree {
public:
    BundleTree();
    ~BundleTree();
    BundleTree(const BundleTree&) = delete;
    BundleTree& operator=(const BundleTree&) = delete;

    const fs::path& root() const { return root_; }
    fs::path bin() const { return root_ / "bin"; }
    fs::path host() const { return root_ / "Frameworks/Vellum/scripthost.so"; }
    // Where the host double writes its record, and the program's output goes.
    fs::path recordFile() const { return root_ / "record.txt"; }
    fs::path outputFile() const { return root_ / "output.txt"; }

    void installHost(const fs::path& library) const;

private:
    fs::path root_;
};

struct Launch {
    fs::path workingDirectory;        // where the process starts
    std::string program;              // a path, or a bare name looked up in `searchPath`
    std::vector<std::string> argv;    // the whole vector, argument 0 included
    std::string searchPath;           // PATH of the process, when set
};

// Runs the launch in `tree` and answers its exit status, or -1 when it did
// not exit normally.
int run(const BundleTree& tree, const Launch& launch);

std::string readFile(const fs::path& path);
