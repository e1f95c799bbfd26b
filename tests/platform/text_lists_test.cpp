// Language texts: references with and without "@", missing texts, the text direction.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/failure.h"
#include "embedded/text_lists.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace tavoline::platform {
namespace {

class Texts : public test::RuntimeTest {
protected:
    void language(const std::string& name, const std::string& toml) {
        fs::create_directories(fs::path(root) / "texts");
        std::ofstream(fs::path(root) / "texts" / (name + ".toml")) << toml;
    }
};

TEST_F(Texts, ReferencesResolveWithAndWithoutAt) {
    language("xx", "[meta]\ndirection = \"ltr\"\n[Tavoline]\n\"101\" = \"Oil filter\"\n\"M7.1\" = \"Press\"\n"
                   "[Standard]\n\"15000\" = \"Change requested\"\n");
    TextLists t;
    t.load(root, "xx");
    struct Case {
        const char* ref;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"@Tavoline.101", "Oil filter"},  {"Tavoline.101", "Oil filter"},
        {"@Tavoline.M7.1", "Press"},      {"Standard.15000", "Change requested"},
        {"@Tavoline.102", "@Tavoline.102"}, {"Tavoline.102", "@Tavoline.102"},
        {"@Fremd.101", "@Fremd.101"},     {"Tavoline", "@Tavoline"},
        {"", "@"},                        {"@tavoline.101", "@tavoline.101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        const std::string got = t.text(c.ref);
        EXPECT_EQ(got, c.text);
        if (std::string(c.text).front() == '@') EXPECT_EQ(got.front(), '@');
    }
    EXPECT_FALSE(t.rightToLeft());
    EXPECT_EQ(t.language(), "xx");
}

TEST_F(Texts, DirectionComesFromTheLanguageFile) {
    language("rt", "[meta]\ndirection = \"rtl\"\n[Tavoline]\n\"0\" = \"x\"\n");
    language("nm", "[Tavoline]\n\"0\" = \"y\"\n");
    TextLists t;
    t.load(root, "rt");
    EXPECT_TRUE(t.rightToLeft());
    t.load(root, "nm");  // no direction given: left to right, and the old texts are gone
    EXPECT_FALSE(t.rightToLeft());
    EXPECT_EQ(t.text("@Tavoline.0"), "y");
}

TEST_F(Texts, AMissingOrBrokenLanguageFileFailsClearly) {
    language("kaputt", "[Tavoline\n\"0\" = \n");
    TextLists t;
    for (const char* lang : {"fehlt", "kaputt"}) {
        SCOPED_TRACE(lang);
        try {
            t.load(root, lang);
            ADD_FAILURE() << "loaded";
        } catch (const Failure& f) {
            EXPECT_NE(f.description().find(std::string(lang) + ".toml"), std::string::npos) << f.description();
        }
    }
}

class TextDirection : public test::SessionTest {};

TEST_F(TextDirection, TheRuntimeVariableReflectsTheLanguage) {
    struct Case {
        const char* language;
        int arabisch;
    };
    for (const Case c : {Case{"ar", 1}, Case{"en", 0}, Case{"de", 0}}) {
        SCOPED_TRACE(c.language);
        scenario::PanelOptions o;
        o.language = c.language;
        auto s = open(o);
        EXPECT_EQ(s->variables().read("Ch-1.param_client<.arabisch>").toInteger().value(), c.arabisch);
        EXPECT_EQ(s->texts().rightToLeft(), c.arabisch == 1);
    }
}

}  // namespace
}  // namespace tavoline::platform
