/*
 * Runs the built launcher as a real process and judges it from outside by its exit status, by the
 * record the host double leaves and by its captured output, which must be empty. A test builds its
 * own BundleTree, installs a variant of the double or none, and starts the launcher with a chosen
 * folder and argument vector. The double creates the record file on its first call, so a missing
 * file shows that no entry point was reached.
 */
#include "BundleTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The variant is "complete" or "without_" plus an entry point: "without_V_Main" gives
// host_double_without_V_Main.so.
fs::path hostDouble(const std::string& variant)
{
    return fs::path(QVX_HOST_DOUBLES_DIR) / ("host_double_" + variant + ".so");
}

// What the complete double records for a normal run.
std::string normalRecord(const fs::path& workingDirectory, const std::vector<std::string>& argv)
{
    std::string record = "V_Initialize cwd=" + workingDirectory.string() + "\n";
    // vector=process demands that the launcher hands over the very argv pointer it was started
    // with; an equal copy would be recorded as vector=other.
    record += "V_SetArg argc=" + std::to_string(argv.size()) + " vector=process\n";
    for (size_t i = 0; i < argv.size(); ++i) {
        record += "argv[" + std::to_string(i) + "]=" + argv[i] + "\n";
    }
    record += "argv[argc]=NULL\n";
    // The path is relative, so it only leads to the bundle's script from a folder directly under
    // the root, such as bin.
    record += "V_RunVL path=../Resources/Presentation/version.vl\n";
    record += "V_Finalize\n";
    return record;
}

TEST(Launcher, DrivesTheHostInOrderWithTheCommandLineUnchanged)
{
    BundleTree tree;
    tree.installHost(hostDouble("complete"));
    const std::string program = (tree.bin() / "launcher").string();
    // Six arguments chosen to show any splitting, dropping or re-encoding: one has a space, one is
    // empty and one holds a two-byte UTF-8 character.
    const std::vector<std::string> argv = {program, "first", "two words", "", "--flag=\xc3\xbc", "-"};

    // The process starts in the root while the record must name bin, so the launcher has to change
    // folder itself. The empty search path leaves PATH as inherited.
    EXPECT_EQ(run(tree, {tree.root(), program, argv, ""}), 0);
    EXPECT_EQ(readFile(tree.recordFile()), normalRecord(tree.bin(), argv));
    EXPECT_EQ(readFile(tree.outputFile()), "");
}

TEST(Launcher, RunsNormallyWhenTheHostLacksOnlyRunString)
{
    BundleTree tree;
    // V_Run_String is the one entry point the launcher can do without; the record must equal that
    // of the complete double.
    tree.installHost(hostDouble("without_V_Run_String"));
    const std::string program = (tree.bin() / "launcher").string();
    const std::vector<std::string> argv = {program, "--script-arg"};

    EXPECT_EQ(run(tree, {tree.root(), program, argv, ""}), 0);
    EXPECT_EQ(readFile(tree.recordFile()), normalRecord(tree.bin(), argv));
}

// A host that cannot be opened: absent, or a file that is not a library.
TEST(Launcher, Exits255SilentlyWhenTheHostCannotBeOpened)
{
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "not a library" : "absent");
        // A new tree for each round, so nothing from the first can satisfy the checks of the
        // second.
        BundleTree tree;
        if (present) {
            std::FILE* file = std::fopen(tree.host().c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fputs("not a shared object\n", file);
            std::fclose(file);
        }
        const std::string program = (tree.bin() / "launcher").string();

        EXPECT_EQ(run(tree, {tree.root(), program, {program}, ""}), 255);
        // Existence is tested directly because readFile gives the same empty string for a missing
        // file and an empty one.
        EXPECT_FALSE(fs::exists(tree.recordFile()));
        EXPECT_EQ(readFile(tree.outputFile()), "");
    }
}

class LauncherWithIncompleteHost : public testing::TestWithParam<const char*> {};

TEST_P(LauncherWithIncompleteHost, Exits255WithoutCallingTheHost)
{
    BundleTree tree;
    tree.installHost(hostDouble(std::string("without_") + GetParam()));
    const std::string program = (tree.bin() / "launcher").string();

    EXPECT_EQ(run(tree, {tree.root(), program, {program, "argument"}, ""}), 255);
    // On failure the record's text is printed, which names the entry points that were called.
    EXPECT_FALSE(fs::exists(tree.recordFile())) << readFile(tree.recordFile());
    EXPECT_EQ(readFile(tree.outputFile()), "");
}

// V_Main is in the list although a normal run never calls it: the launcher must find it before it
// calls anything.
INSTANTIATE_TEST_SUITE_P(RequiredEntryPoints, LauncherWithIncompleteHost,
                         testing::Values("V_Initialize", "V_Finalize", "V_Main", "V_RunVL", "V_SetArg"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// How argument 0 decides the working directory. Folders are relative to the
// bundle root; an empty `expectedFolder` means the host is not found from
// there and the launcher exits 255.
struct StartCase {
    const char* name;
    const char* startFolder;
    const char* program;     // what is executed
    // Passed as argument 0 independently of `program`, so the two may disagree.
    const char* argv0;
    bool searchBin;          // the program is looked up in PATH = <root>/bin
    const char* expectedFolder;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show a parameter by
// its name.
void PrintTo(const StartCase& start, std::ostream* out)
{
    *out << start.name;
}

class LauncherStart : public testing::TestWithParam<StartCase> {};

TEST_P(LauncherStart, ChangesToTheFolderOfArgumentZero)
{
    const StartCase& start = GetParam();
    BundleTree tree;
    tree.installHost(hostDouble("complete"));
    const fs::path startFolder = (tree.root() / start.startFolder).lexically_normal();
    std::string program = start.program;
    // The bundle's folder gets its name at run time, so the table holds this marker and the real
    // path is filled in here.
    if (program == "<absolute>") {
        program = (tree.bin() / "launcher").string();
    }
    const std::vector<std::string> argv = {start.argv0, "x"};
    const Launch launch = {startFolder, program, argv, start.searchBin ? tree.bin().string() : ""};

    const int status = run(tree, launch);

    // BareNameFromOther stays in other/, which lies beside bin, so paths starting with ../ still
    // lead into the bundle and the run succeeds. BareNameFromRoot stays in the root, where the
    // same paths point outside it, hence 255 and no record.
    const std::string expected = start.expectedFolder;
    if (expected.empty()) {
        EXPECT_EQ(status, 255);
        EXPECT_FALSE(fs::exists(tree.recordFile()));
    } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(readFile(tree.recordFile()), normalRecord(tree.root() / expected, argv));
    }
    EXPECT_EQ(readFile(tree.outputFile()), "");
}

INSTANTIATE_TEST_SUITE_P(
    ArgumentZero, LauncherStart,
    testing::Values(
        StartCase{"RelativeFromRoot", ".", "bin/launcher", "bin/launcher", false, "bin"},
        StartCase{"DotSlashFromBin", "bin", "./launcher", "./launcher", false, "bin"},
        StartCase{"ParentRelativeFromOther", "other", "../bin/launcher", "../bin/launcher", false, "bin"},
        // A bare name has "." as its folder: the launcher stays where it started.
        StartCase{"BareNameFromBin", "bin", "launcher", "launcher", true, "bin"},
        StartCase{"BareNameFromOther", "other", "launcher", "launcher", true, "other"},
        StartCase{"BareNameFromRoot", ".", "launcher", "launcher", true, ""},
        // A folder that does not exist: the change fails and is ignored.
        StartCase{"MissingFolderFromOther", "other", "<absolute>", "/no/such/folder/launcher", false, "other"},
        StartCase{"MissingFolderFromRoot", ".", "<absolute>", "/no/such/folder/launcher", false, ""}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
