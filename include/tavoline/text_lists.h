#pragma once
// Language texts: one TOML file per language in the project's texts/ folder, one table per text
// group. A reference without text gives "@" + the reference.
#include <map>
#include <string>

#include <tavoline/runtime.h>

namespace tavoline::platform {

class TextLists : public LanguageTexts {
public:
    // Loads texts/<language>.toml below the project folder; fails with a clear message.
    void load(const std::string& projectRoot, const std::string& language);
    void set(const std::string& group, const std::string& key, const std::string& text);
    void setRightToLeft(bool r) { rtl_ = r; }

    std::string text(const std::string& reference) override;
    bool rightToLeft() const override { return rtl_; }
    std::string language() const override { return language_; }

private:
    std::map<std::string, std::map<std::string, std::string>> groups_;
    bool rtl_ = false;
    std::string language_;
};

}  // namespace tavoline::platform
