#pragma once
// The sibling controls on the screen: footer, input dialog, settings dialog, header, divider.
// Model objects with the behaviour the controls rely on; the panel paints them like any widget.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/widgets.h"

namespace tavoline::platform {

class Host;
class LanguageTexts;

// Footer with eleven keys, numbered 1..11. A disabled key ignores touches.
class FooterWidget : public Widget {
public:
    static constexpr int kKeys = 11;
    struct Key {
        bool enabled = false;
        std::uint32_t colour = kGrau;
        std::int16_t textNumber = 0;
        std::string picture;  // project-relative picture name
    };
    using Widget::Widget;

    void setKeyEnabled(std::uint8_t key, bool enabled);
    void setKeyColour(std::uint8_t key, std::uint32_t colour);
    std::uint32_t keyColour(std::int16_t key) const;
    void setKeyTextNumber(std::uint8_t key, std::int16_t number);
    void setKeyPicture(std::uint8_t key, const std::string& picture);
    const Key& key(int key) const;

    // A touch of key k: raises onKeyClick once if the key is enabled.
    void pressKey(int key);
    std::function<void(std::int16_t)> onKeyClick;

    void touchAt(double x, double y) override;  // the touched key by position
    double keyLeft(int key) const;              // within the footer, in twips
    double keyWidth() const;

private:
    Key& keyRef(int key);
    std::array<Key, kKeys> keys_{};
};

// The input dialog: an on-screen numeric entry for the handed-over value field.
class InputDialogWidget : public Widget {
public:
    using Widget::Widget;
    bool active = false;          // the active flag
    Widget* editedField = nullptr;  // a VWSVarIn value field
    Host* host = nullptr;           // where a refused value is told
    LanguageTexts* texts = nullptr;  // the language of that message

    void setActive(bool a) { noteWrite(Member::SiblingState), active = a; }
    void setEditedField(Widget* f) { noteWrite(Member::SiblingState), editedField = f; }
    // The operator types a value and confirms it: within the field's limits it is written into the
    // field (marked #008000) and the change event is raised; outside them a message says so and
    // the old value stays. Returns whether the value was taken.
    bool enter(const std::string& typed);
    void finish();  // the operator leaves the dialog: the finished event
    std::string keypadBuffer;  // what the on-screen keypad holds (panel)

    std::function<void()> onChange;
    std::function<void()> onFinished;
};

// The settings dialog: edits a password level 0..5.
class SettingsDialogWidget : public Widget {
public:
    using Widget::Widget;
    bool active = false;
    Widget* editedField = nullptr;
    std::int16_t level = 0;
    std::string parameter1, parameter2;
    bool hasFocus = false;
    bool passwort = true;   // design settings
    bool grenzen = false;
    Host* host = nullptr;   // where a refused level is told
    LanguageTexts* texts = nullptr;

    void setActive(bool a) { noteWrite(Member::SiblingState), active = a; }
    void setEditedField(Widget* f) { noteWrite(Member::SiblingState), editedField = f; }
    void setLevel(std::int16_t l) { noteWrite(Member::SiblingState), level = l; }
    void setParameterNames(std::string a, std::string b);
    void requestFocus() { noteWrite(Member::SiblingState), hasFocus = true; }
    // The operator picks a level; outside 0..5 a message says so and the level stays.
    bool chooseLevel(int l);
    void finish();
    void loseFocus();  // focus moves elsewhere: the lost-focus event

    std::function<void()> onFinished;
    std::function<void()> onLostFocus;
};

// The page header: the machine designation, date and time (the clock is the header's own).
class HeaderWidget : public Widget {
public:
    using Widget::Widget;
    std::string designation;
    std::string linkState;  // the PLC link's state, when there is something to say
};

// A divider strip.
class DividerWidget : public Widget {
public:
    using Widget::Widget;
    bool links = true, rechts = true, oben = true, unten = true;
};

}  // namespace tavoline::platform
