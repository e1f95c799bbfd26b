#include "platform/product_texts.h"

namespace tavoline::platform {

std::string ProduktText(LanguageTexts* texts, const std::string& referenz, const std::string& englisch) {
    if (!texts) return englisch;
    try {
        std::string t = texts->text(referenz);
        // A reference without a text comes back as "@" + the reference.
        if (t.empty() || t.front() == '@') return englisch;
        return t;
    } catch (...) {
        return englisch;
    }
}

std::string TextMit(std::string text, std::initializer_list<std::string> werte) {
    int n = 1;
    for (const std::string& w : werte) {
        const std::string marke = "%" + std::to_string(n++);
        if (const auto i = text.find(marke); i != std::string::npos) text.replace(i, marke.size(), w);
    }
    return text;
}

}  // namespace tavoline::platform
