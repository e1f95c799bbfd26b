// Files, pictures and the library's own name.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../platform/gif_bytes.h"
#include "mglobal/files.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace tavoline {
namespace {

class Files : public test::RuntimeTest {
protected:
    void write(const std::string& rel, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = fs::path(root) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void writeText(const std::string& rel, const std::string& text) {
        write(rel, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    std::string full(const std::string& rel) const { return project->root() + "/" + rel; }
};

TEST_F(Files, LadeBildShowsOneMessagePerFailedLoadWithTheFullPath) {
    std::vector<std::uint8_t> gif = test::makeGif({});
    gif.resize(gif.size() / 2);
    write("Tavoline/halb.gif", gif);
    writeText("Tavoline/text.gif", "this is not a picture\n");
    struct Case {
        const char* name;     // as the library passes it
        const char* relPath;  // where it resolves
    };
    const std::vector<Case> cases = {
        {"Tavoline\\fehlt.gif", "Tavoline/fehlt.gif"},
        {"Tavoline\\halb.gif", "Tavoline/halb.gif"},
        {"Tavoline\\text.gif", "Tavoline/text.gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = host.messages().size();
        for (int mal = 1; mal <= 2; ++mal) {
            const platform::Picture bild = LadeBild(rt, c.name);
            EXPECT_TRUE(bild.empty());
            ASSERT_EQ(host.messages().size(), before + static_cast<std::size_t>(mal));  // nothing remembered
            EXPECT_EQ(host.messages().back(), "Picture '" + full(c.relPath) + "' can not be loaded !");
        }
    }
    EXPECT_TRUE(reports.empty());  // handled by itself, never reported
}

TEST_F(Files, LadeBildLoadsAValidGifWithItsSize) {
    test::GifSpec s;
    s.screenW = s.w = 28;
    s.screenH = s.h = 19;
    write("Tavoline/Tavoline_Part0_1280.gif", test::makeGif(s));
    const platform::Picture bild = LadeBild(rt, "TAVOLINE\\tavoline_part0_1280.GIF");  // other letter case
    EXPECT_FALSE(bild.empty());
    EXPECT_EQ(bild.width, 28);
    EXPECT_EQ(bild.height, 19);
    EXPECT_EQ(bild.source, "TAVOLINE\\tavoline_part0_1280.GIF");
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(Files, LadeBildRefusesAnAbsurdStatedSize) {
    test::GifSpec s;
    s.screenW = 60000;
    s.screenH = 60000;
    write("Standard/gross.gif", test::makeGif(s));
    EXPECT_TRUE(LadeBild(rt, "Standard\\gross.gif").empty());
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0], "Picture '" + full("Standard/gross.gif") + "' can not be loaded !");
}

TEST_F(Files, LadeBildOfTheExampleProjectsPictures) {
    // The pictures the example project ships load at their drawn sizes.
    struct Case {
        const char* file;
        int w, h;
    };
    const std::vector<Case> cases = {
        {"Tavoline/Tavoline_Key1_1280.gif", 29, 29}, {"Tavoline/Tavoline_Key2_1280.gif", 41, 25},
        {"Tavoline/Tavoline_Key3_1280.gif", 15, 19}, {"Tavoline/Tavoline_Key4_1280.gif", 27, 18},
        {"Tavoline/Tavoline_Part3_800.gif", 18, 18}, {"Standard/F_Exit_1024.gif", 80, 72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::create_directories((fs::path(root) / c.file).parent_path());
        fs::copy_file(test::examplProject() + "/" + c.file, fs::path(root) / c.file, fs::copy_options::overwrite_existing);
        std::string name = c.file;
        std::replace(name.begin(), name.end(), '/', '\\');
        const platform::Picture bild = LadeBild(rt, name);
        EXPECT_EQ(bild.width, c.w);
        EXPECT_EQ(bild.height, c.h);
    }
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(Files, HoleDateiNamen) {
    writeText("Tavoline/Tavoline.ini", "[Footer]\n");
    fs::create_directories(fs::path(root) / "Tavoline" / "Ordner.mdb");
    writeText("Tavoline/.versteckt.mdb", "x");
    struct Case {
        const char* name;
        const char* relPath;
        bool exists;
    };
    const std::vector<Case> cases = {
        {"Tavoline\\Tavoline.ini", "Tavoline/Tavoline.ini", true},
        {"Tavoline\\TAVOLINE.INI", "Tavoline/Tavoline.ini", true},
        {"Tavoline\\Tavoline.mdb", "Tavoline/Tavoline.mdb", false},
        {"Tavoline\\Ordner.mdb", "Tavoline/Ordner.mdb", false},  // a directory is no file
        {"Tavoline\\.versteckt.mdb", "Tavoline/.versteckt.mdb", false},  // nor is a hidden one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = host.messages().size();
        const std::string got = HoleDateiNamen(rt, c.name);
        if (c.exists) {
            EXPECT_EQ(got, full(c.relPath));
            EXPECT_EQ(host.messages().size(), before);
        } else {
            EXPECT_EQ(got, "");
            ASSERT_EQ(host.messages().size(), before + 1);
            EXPECT_EQ(host.messages().back(), "File '" + full(c.relPath) + "' can not be loaded !");
        }
    }
    EXPECT_TRUE(reports.empty());
}

TEST(LibraryName, IsTheLibraryFileNameWithoutDirectoryAndExtension) {
    EXPECT_EQ(HoleOCXNamen(), "Tavoline");
    EXPECT_STREQ(tavoline_library_name(), "Tavoline");
}

TEST(LibraryName, ARenamedCopyThatIsLoadedReportsItsOwnName) {
    const fs::path dir = fs::temp_directory_path() / ("tavoline-copy-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path copy = dir / "Anders.so";
    fs::copy_file(TAVOLINE_LIBRARY, copy, fs::copy_options::overwrite_existing);
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using NameFn = const char* (*)();
    auto fn = reinterpret_cast<NameFn>(dlsym(handle, "tavoline_library_name"));
    ASSERT_NE(fn, nullptr) << dlerror();
    EXPECT_STREQ(fn(), "Anders");
    EXPECT_STREQ(tavoline_library_name(), "Tavoline");  // the original keeps its own name
    EXPECT_EQ(HoleOCXNamen(), "Tavoline");
    dlclose(handle);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace tavoline
