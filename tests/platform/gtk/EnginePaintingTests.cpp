/*
 * Tests how painting is chosen by giving the code a temporary folder in place of the device folder
 * and a map in place of the environment, so the machine's own GPU and variables play no part. Each
 * table row builds a fresh FakeSystem, fills its folder and map, and passes View() to the function
 * under test. The first test checks only the detection of software OpenGL; the second also reads
 * the map afterwards to see what Choose wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/platform/gtk/EnginePainting.h"
#include "support/TempDir.h"

namespace {

using launcher::platform::gtk::EnginePainting;
using launcher::tests::TempDir;
namespace fs = std::filesystem;

// A device folder and an environment of the test's own.
struct FakeSystem {
    TempDir devices;
    std::map<std::string, std::string> variables;

    // The two lambdas hold this, so the FakeSystem must outlive the returned System and must not
    // move. Every view shares the one map, which is how a test sees what was set through
    // SetVariable.
    EnginePainting::System View() {
        EnginePainting::System system;
        system.DeviceFolder = devices.path();
        // An unset name gives nullopt, while a name set to an empty text gives that text. The last
        // row of the Choose test depends on this difference.
        system.Variable = [this](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
        system.SetVariable = [this](const std::string& name, const std::string& value) { variables[name] = value; };
        return system;
    }
};

enum class Node { File, Unopenable };

TEST(EnginePaintingTest, SoftwareOpenGlOnlyWithoutARenderNodeThatOpens) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Node>> nodes;
        std::optional<std::string> alwaysSoftware;
        bool software;
    };
    const std::vector<Case> cases = {
        {"no devices at all", {}, std::nullopt, true},
        {"a display device only (simple framebuffer)", {{"card0", Node::File}}, std::nullopt, true},
        {"a render node", {{"card0", Node::File}, {"renderD128", Node::File}}, std::nullopt, false},
        {"a render node that does not open", {{"renderD128", Node::Unopenable}}, std::nullopt, true},
        {"one of two render nodes opens", {{"renderD128", Node::Unopenable}, {"renderD129", Node::File}}, std::nullopt,
         false},
        {"Mesa told to render in software", {{"renderD128", Node::File}}, "1", true},
        {"... in Mesa's other spellings", {{"renderD128", Node::File}}, "Yes", true},
        {"... or told not to", {{"renderD128", Node::File}}, "0", false},
    };
    for (const auto& c : cases) {
        FakeSystem system;
        for (const auto& [name, kind] : c.nodes) {
            // A folder stands for a node this process may not open (root opens any file).
            if (kind == Node::Unopenable) fs::create_directory(system.devices / name);
            else launcher::tests::WriteText(system.devices / name, "");
        }
        if (c.alwaysSoftware) system.variables["LIBGL_ALWAYS_SOFTWARE"] = *c.alwaysSoftware;
        EXPECT_EQ(EnginePainting::SoftwareOpenGlOnly(system.View()), c.software) << c.name;
    }
    // Here the folder itself is missing: "dri" is never created under the temporary folder. The
    // answer must be the same as for a folder without nodes. noFolder stays alive because the
    // lambdas in missing point to it.
    FakeSystem noFolder;
    EnginePainting::System missing = noFolder.View();
    missing.DeviceFolder = noFolder.devices / "dri";
    EXPECT_TRUE(EnginePainting::SoftwareOpenGlOnly(missing));
}

TEST(EnginePaintingTest, ChooseSetsCpuPaintingOnlyForSoftwareOpenGlAndKeepsTheUsersValue) {
    struct Case {
        const char* name;
        bool renderNode;
        std::optional<std::string> given;
        bool cpu;
        // nullopt means that the variable must still be unset afterwards, so a row with a GPU also
        // proves that Choose wrote nothing.
        std::optional<std::string> after;
    };
    const std::vector<Case> cases = {
        {"software OpenGL: CPU painting", false, std::nullopt, true, "1"},
        {"a GPU: the engine's own choice", true, std::nullopt, false, std::nullopt},
        {"the user's 0 stays with software OpenGL", false, "0", false, "0"},
        {"the user's 1 stays with a GPU", true, "1", true, "1"},
        {"any other value of the user's means on", true, "", true, ""},
    };
    for (const auto& c : cases) {
        FakeSystem system;
        if (c.renderNode) launcher::tests::WriteText(system.devices / "renderD128", "");
        if (c.given) system.variables[EnginePainting::CpuRenderingVariable] = *c.given;
        EXPECT_EQ(EnginePainting::Choose(system.View()), c.cpu) << c.name;
        // Looks the name up with find, because operator[] would insert an empty entry and an unset
        // variable would then look like one set to "".
        const auto found = system.variables.find(EnginePainting::CpuRenderingVariable);
        const std::optional<std::string> after =
            found == system.variables.end() ? std::nullopt : std::optional<std::string>(found->second);
        EXPECT_EQ(after, c.after) << c.name;
    }
}

}  // namespace
