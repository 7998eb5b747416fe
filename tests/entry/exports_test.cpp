// The module shows the host exactly its two entry points: any other exported function could
// clash with a symbol of the host or of another module loaded into the same process.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// The module's defined dynamic symbols that are functions, as nm lists them.
std::set<std::string> ExportedFunctions(const std::string& module_path) {
    const std::string command = "nm -D --defined-only '" + module_path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) ADD_FAILURE() << "cannot run " << command;
    std::set<std::string> functions;
    if (pipe == nullptr) return functions;

    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        // Text (global or local), weak function, indirect function.
        if (type == "T" || type == "t" || type == "W" || type == "i") functions.insert(name);
    }
    EXPECT_EQ(pclose(pipe), 0) << command << " failed";
    return functions;
}

TEST(ModuleExports, OnlyTheTwoEntryPointsWithCLinkage) {
    const std::set<std::string> expected = {"FilterMain", "PluginDataEntryFunction"};
    EXPECT_EQ(ExportedFunctions(HALVEX_MODULE_PATH), expected);
}

}  // namespace
