// The module loader: a failure names the file and the reason; a module that loads has its
// registration copied and its entry point resolved by the registered name.
#include "halvex/runtime/loader.h"

#include <gtest/gtest.h>

#include <string>

namespace halvex::runtime {
namespace {

std::string LoadFailure(const std::string& path) {
    try {
        LoadedModule::Load(path);
    } catch (const LoadError& error) {
        return error.what();
    }
    return "(loaded)";
}

TEST(Loader, AMissingFileIsNamedWithTheLoadersReason) {
    const std::string message = LoadFailure("/nonexistent/halvex_key.so");
    EXPECT_NE(message.find("load module /nonexistent/halvex_key.so"), std::string::npos) << message;
    EXPECT_NE(message.find("No such file"), std::string::npos) << message;
}

TEST(Loader, ALibraryWithoutTheEntryPointIsNamedWithTheMissingSymbol) {
    // Any shared library that is not an effect: the C math library is always there.
    const std::string message = LoadFailure("libm.so.6");
    EXPECT_NE(message.find("load module libm.so.6"), std::string::npos) << message;
    EXPECT_NE(message.find("no symbol PluginDataEntryFunction"), std::string::npos) << message;
}

#ifdef HALVEX_MODULE_PATH
TEST(Loader, TheEffectModuleRegistersOneEffectAndItsEntryPoint) {
    const LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
    ASSERT_EQ(module.entries().size(), 1u);
    const RegisteredEntry& entry = module.effect_entry();
    EXPECT_EQ(entry.name_key, "$$$/KV/Effect/Name/HalvexKey=Halvex Key");
    EXPECT_EQ(entry.match_name, "QLMR KRV Extract");
    EXPECT_EQ(entry.category_key, "$$$/Framewell/FiltersAndEffects/Category/Keying=Keying");
    EXPECT_EQ(entry.entry_point_name, "FilterMain");
    EXPECT_EQ(entry.kind, uint32_t{kPluginKindEffect});
    EXPECT_EQ(entry.version, 13);
    EXPECT_EQ(entry.sub_version, 28);
    EXPECT_EQ(entry.registration_value, 1);
    EXPECT_NE(module.filter_main(), nullptr);

    // Assigning over a loaded module closes the old one and keeps the new one usable.
    LoadedModule moved = LoadedModule::Load(HALVEX_MODULE_PATH);
    moved = LoadedModule::Load(HALVEX_MODULE_PATH);
    EXPECT_NE(moved.filter_main(), nullptr);
}
#endif

}  // namespace
}  // namespace halvex::runtime
