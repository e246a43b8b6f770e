// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop launcher as a packager installs it: the .desktop entry valid,
// the icons in their hicolor folders at their sizes, the AppStream entry a
// software centre takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// An unset variable reads as an empty one, because building a std::string from a null pointer is
// undefined.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs a shell command; its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    // popen hands the command to a shell, so paths need quoting by the caller. Joining stderr to
    // stdout puts a tool's complaints into the text that the tests print on failure.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code, so it is unpacked first. A shell ended by a
    // signal counts as -1, which no caller takes for success.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A file that cannot be opened gives an empty string, so the checks on its text fail without an
// exception.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A PNG's width and height from its IHDR chunk.
std::pair<int, int> pngSize(const std::string& png) {
    // The 24 bytes are the 8-byte signature, the chunk's length and type, then width and height at
    // offsets 16 and 20. Anything else gives {0, 0}, which equals no expected size.
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    const auto be32 = [&](std::size_t at) {
        int v = 0;
        // The highest byte comes first: 00 00 01 00 gives 256. Without the cast, a byte from 0x80
        // up could be negative where char is signed and spoil the bits above it.
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// Each test gets its own fresh install of the build tree, removed again afterwards.
class DesktopInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip returns before prefix is set, so the test body does not run and TearDown finds
        // nothing to remove.
        if (env("RD_BUILD_DIR").empty()) GTEST_SKIP() << "RD_BUILD_DIR is not set (run through ctest)";
        // The process id keeps tests running in parallel processes out of each other's folder.
        prefix = fs::temp_directory_path() / ("rd-desktop-test-" + std::to_string(::getpid()));
        const auto [status, output] = run("cmake --install '" + env("RD_BUILD_DIR") + "' --prefix '" + prefix.string() + "'");
        ASSERT_EQ(status, 0) << output;
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ignored;
        if (!prefix.empty()) fs::remove_all(prefix, ignored);
    }
    fs::path prefix;
};

TEST_F(DesktopInstall, InstallsTheIconInEveryHicolorSize) {
    for (const int size : {32, 64, 128, 256}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path icon = prefix / "share/icons/hicolor" / folder / "apps/rattledash.png";
        ASSERT_TRUE(fs::exists(icon)) << icon;
        EXPECT_EQ(pngSize(readFile(icon)), std::make_pair(size, size)) << icon;
    }
    const std::string svg = readFile(prefix / "share/icons/hicolor/scalable/apps/rattledash.svg");
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

// A tool the test needs: there in CI, or the test skips saying which.
#define NEED_TOOL(tool, package)                                                        \
    if (run("command -v " tool).first != 0) {                                           \
        if (env("CI") == "true") FAIL() << tool " (" package ") is missing in CI";     \
        GTEST_SKIP() << tool " is not installed (package " package ")";                 \
    }

TEST_F(DesktopInstall, InstallsAnAppStreamEntryThatValidates) {
    const fs::path entry = prefix / "share/metainfo/example.rattledash.game.metainfo.xml";
    ASSERT_TRUE(fs::exists(entry));
    const std::string text = readFile(entry);
    for (const char* part : {"<launchable type=\"desktop-id\">rattledash.desktop</launchable>",
                             "<project_license>GPL-2.0-or-later</project_license>", "<summary xml:lang=\"es\">",
                             "<content_rating type=\"oars-1.1\"", "<release version=\"" RD_VERSION "\""}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    // This may return from the test, so it comes after the text checks, which need no tool.
    NEED_TOOL("appstreamcli", "appstream")
    const auto [status, output] = run("appstreamcli validate --no-net --pedantic '" + entry.string() + "'");
    EXPECT_EQ(status, 0) << output;
}

TEST_F(DesktopInstall, InstallsAValidDesktopEntryThatOpensTheWindow) {
    const fs::path entry = prefix / "share/applications/rattledash.desktop";
    ASSERT_TRUE(fs::exists(entry));
    const std::string text = readFile(entry);
    // The newline ends each value: an Exec line with a further argument would not match.
    for (const char* line : {"Type=Application\n", "Name=RATTLEDASH\n", "Exec=rattledash --window\n", "Icon=rattledash\n",
                             "Terminal=false\n", "Categories=Game;ArcadeGame;\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    NEED_TOOL("desktop-file-validate", "desktop-file-utils")
    const auto [status, output] = run("desktop-file-validate '" + entry.string() + "'");
    EXPECT_EQ(status, 0) << output;
    // Even a remark printed with exit status 0 fails the test.
    EXPECT_EQ(output, "");
}

}  // namespace
