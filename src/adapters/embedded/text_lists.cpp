#include "embedded/text_lists.h"

#include <toml++/toml.h>

#include "common/failure.h"

namespace tavoline::platform {

void TextLists::load(const std::string& projectRoot, const std::string& language) {
    const std::string path = projectRoot + "/texts/" + language + ".toml";
    toml::table t;
    try {
        t = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        fail(FehlerNr::DateiNichtGefunden, "Text list '" + path + "' cannot be read: " + std::string(e.description()));
    }
    groups_.clear();
    language_ = language;
    rtl_ = t["meta"]["direction"].value_or(std::string("ltr")) == "rtl";
    for (const auto& [g, node] : t) {
        if (g.str() == "meta") continue;
        const toml::table* tab = node.as_table();
        if (!tab) continue;
        for (const auto& [k, v] : *tab) {
            if (auto s = v.value<std::string>()) set(std::string(g.str()), std::string(k.str()), *s);
        }
    }
}

void TextLists::set(const std::string& group, const std::string& key, const std::string& text) {
    groups_[group][key] = text;
}

std::string TextLists::text(const std::string& reference) {
    const std::string ref = !reference.empty() && reference.front() == '@' ? reference.substr(1) : reference;
    const std::size_t dot = ref.find('.');
    if (dot != std::string::npos) {
        auto g = groups_.find(ref.substr(0, dot));
        if (g != groups_.end()) {
            auto k = g->second.find(ref.substr(dot + 1));
            if (k != g->second.end()) return k->second;
        }
    }
    return "@" + ref;
}

}  // namespace tavoline::platform
