// The messages the control and its dialogs add (a failed PLC write, a refused value, a refused
// level) in the panel's language; English where a project's lists lack them.
#include <filesystem>
#include <fstream>
#include <regex>

#include "support/fixtures.h"

namespace tavoline {
namespace {

class ProductTexts : public test::SessionTest {
protected:
    void withoutOwnTexts(const std::string& language) {
        const std::string path = project.file("texts/" + language + ".toml");
        std::ifstream in(path);
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        s = std::regex_replace(s, std::regex("\"(WriteFailed|LevelRange|ValueRange)\" = [^\n]*\n"), "");
        std::ofstream(path, std::ios::trunc) << s;
    }
    const std::string& lastMessage() {
        static const std::string none;
        const auto& m = session->host().messages();
        return m.empty() ? none : m.back();
    }
};

TEST_F(ProductTexts, MessagesInTheLanguage) {
    const struct {
        const char* language;
        bool ownTexts;
        const char *writeFailed, *valueRange, *levelRange;
    } cases[] = {
        {"en", true, "Values could not be written to the PLC !", "Value must be a whole number between 0 and 99999999 !",
         "The level must be between 0 and 5 !"},
        {"de", true, "Die Werte konnten nicht in die SPS geschrieben werden !",
         "Der Wert muss eine ganze Zahl zwischen 0 und 99999999 sein !", "Die Stufe muss zwischen 0 und 5 liegen !"},
        {"ar", true, "تعذّرت كتابة القيم في وحدة التحكم !", "يجب أن تكون القيمة عددًا صحيحًا بين 0 و 99999999 !",
         "يجب أن يكون المستوى بين 0 و 5 !"},
        {"de", false, "Values could not be written to the PLC !", "Value must be a whole number between 0 and 99999999 !",
         "The level must be between 0 and 5 !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.ownTexts ? "" : ", lists without them"));
        if (!c.ownTexts) withoutOwnTexts(c.language);
        scenario::PanelOptions o;
        o.language = c.language;
        o.password = 5;
        startStill(o);
        sim().failWrites["tvl_bits"] = true;
        run("touch TasteAnzeige 2\ntouch Tasten 3\nfooter 10");
        EXPECT_EQ(lastMessage(), c.writeFailed);
        run("footer 11\ntouch TasteAnzeige 3\ntouch SollWert 3\nenter -5");
        EXPECT_EQ(lastMessage(), c.valueRange);
        run("finish\nfooter 11\nfooter 4\ntouch SollWert 3\nlevel 7");
        EXPECT_EQ(lastMessage(), c.levelRange);
        session.reset();
    }
}

}  // namespace
}  // namespace tavoline
