#include "platform/siblings.h"

#include <cmath>
#include <cstdlib>

#include "common/failure.h"
#include "platform/product_texts.h"
#include "platform/runtime.h"

namespace tavoline::platform {

FooterWidget::Key& FooterWidget::keyRef(int k) {
    if (k < 1 || k > kKeys) fail(FehlerNr::IndexAusserhalb);
    return keys_[static_cast<std::size_t>(k - 1)];
}

const FooterWidget::Key& FooterWidget::key(int k) const {
    if (k < 1 || k > kKeys) fail(FehlerNr::IndexAusserhalb);
    return keys_[static_cast<std::size_t>(k - 1)];
}

void FooterWidget::setKeyEnabled(std::uint8_t k, bool e) {
    Key& key = keyRef(k);
    noteWrite(Member::SiblingState);
    key.enabled = e;
}
void FooterWidget::setKeyColour(std::uint8_t k, std::uint32_t c) {
    Key& key = keyRef(k);
    noteWrite(Member::SiblingState);
    key.colour = c & 0xFFFFFF;
}
std::uint32_t FooterWidget::keyColour(std::int16_t k) const { return key(k).colour; }
void FooterWidget::setKeyTextNumber(std::uint8_t k, std::int16_t n) {
    Key& key = keyRef(k);
    noteWrite(Member::SiblingState);
    key.textNumber = n;
}
void FooterWidget::setKeyPicture(std::uint8_t k, const std::string& p) {
    Key& key = keyRef(k);
    noteWrite(Member::SiblingState);
    key.picture = p;
}

void FooterWidget::pressKey(int k) {
    if (k < 1 || k > kKeys) return;
    if (!keys_[static_cast<std::size_t>(k - 1)].enabled) return;
    if (onKeyClick) onKeyClick(static_cast<std::int16_t>(k));
}

double FooterWidget::keyWidth() const { return width() / kKeys; }
double FooterWidget::keyLeft(int k) const { return keyWidth() * (k - 1); }

void FooterWidget::touchAt(double x, double) {
    const double kw = keyWidth();
    if (kw <= 0) return;
    const int k = static_cast<int>(std::floor(x / kw)) + 1;
    pressKey(k);
}

bool InputDialogWidget::enter(const std::string& typed) {
    if (!editedField) fail(FehlerNr::ObjektFehlt);
    const std::string lo = editedField->lowerLimit(), hi = editedField->upperLimit();
    // The field holds a 32-bit value: without limits of its own, that range is the limit. Typed
    // text that is no number is refused like a value outside the limits.
    double v = 0;
    bool zahl = true;
    try {
        v = Value(typed).toDouble();
    } catch (const Failure&) {
        zahl = false;
    }
    const double unten = lo.empty() ? -2147483648.0 : Value(lo).toDouble();
    const double oben = hi.empty() ? 2147483647.0 : Value(hi).toDouble();
    if (!zahl || v < unten || v > oben || v < -2147483648.0 || v > 2147483647.0 || v != std::floor(v)) {
        if (!host) fail(FehlerNr::ObjektFehlt);
        host->messageBox(TextMit(ProduktText(texts, kTextWertGrenzen, "Value must be a whole number between %1 and %2 !"),
                                 {lo.empty() ? std::string("-2147483648") : lo, hi.empty() ? std::string("2147483647") : hi}));
        return false;
    }
    if (editedField->value() != v) {
        editedField->setValue(v);
        editedField->setForeColor(kDunkelgruen);
        if (onChange) onChange();
    }
    return true;
}

void InputDialogWidget::finish() {
    if (onFinished) onFinished();
}

void SettingsDialogWidget::setParameterNames(std::string a, std::string b) {
    noteWrite(Member::SiblingState);
    parameter1 = std::move(a);
    parameter2 = std::move(b);
}

bool SettingsDialogWidget::chooseLevel(int l) {
    if (l < 0 || l > 5) {
        if (!host) fail(FehlerNr::ObjektFehlt);
        host->messageBox(ProduktText(texts, kTextStufeGrenzen, "The level must be between 0 and 5 !"));
        return false;
    }
    setLevel(static_cast<std::int16_t>(l));
    return true;
}

void SettingsDialogWidget::finish() {
    if (onFinished) onFinished();
}

void SettingsDialogWidget::loseFocus() {
    hasFocus = false;
    if (onLostFocus) onLostFocus();
}

}  // namespace tavoline::platform
