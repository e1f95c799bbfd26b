// The panel's own texts in the project's language: the level picker's caption and the header's
// date and time; English where a project's lists lack them.
#include <filesystem>
#include <fstream>
#include <regex>

#include "panel_fixture.h"

namespace tavoline::test {
namespace {

class PanelTexts : public PanelTest {
protected:
    void SetUp() override {}  // each case opens its own panel
    void open(const char* language) {
        language_ = language;
        PanelTest::SetUp();
    }
    scenario::PanelOptions options() const override {
        scenario::PanelOptions o;
        o.language = language_;
        return o;
    }
    // The project's own texts taken out of a language's list.
    void withoutOwnTexts(const char* language) {
        const std::string path = project.file(std::string("texts/") + language + ".toml");
        std::ifstream in(path);
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        s = std::regex_replace(s, std::regex("\"(WriteFailed|LevelCaption|HeaderDateTime)\" = [^\n]*\n"), "");
        std::ofstream(path, std::ios::trunc) << s;
    }
    std::string language_ = "en";
};

TEST_F(PanelTexts, LevelCaptionAndDateInTheLanguage) {
    const struct {
        const char* language;
        bool ownTexts;
        QString caption, clock;
    } cases[] = {
        {"en", true, "Level 4", "06 May 2024  07:30"},
        {"de", true, "Stufe 4", "06.05.2024  07:30"},
        {"ar", true, QString::fromUtf8("المستوى 4"), QString::fromUtf8("٠٦/٠٥/٢٠٢٤  ٠٧:٣٠")},  // Arabic-Indic digits
        {"de", false, "Level 4", "06.05.24  07:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.ownTexts ? "" : ", lists without the panel's texts"));
        if (!c.ownTexts) withoutOwnTexts(c.language);
        open(c.language);
        EXPECT_EQ(view->levelCaption(4), c.caption);
        EXPECT_EQ(view->clockText(), c.clock);
        TearDown();
        session.reset();
    }
}

}  // namespace
}  // namespace tavoline::test
