// The sibling controls: footer keys, the input dialog and the settings dialog.
#include <gtest/gtest.h>

#include "common/failure.h"
#include "platform/siblings.h"
#include "support/fixtures.h"

namespace tavoline::platform {
namespace {

class Siblings : public test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        model.counting = false;
        root = &model.add("UserControl", std::nullopt, WidgetClass::Control, nullptr);
        root->design({.left = 0, .top = 0, .width = 19200, .height = 15360});
        footer = &model.add<FooterWidget>("Fußzeile", std::nullopt, WidgetClass::VelkorFusszeile, root);
        footer->design({.left = 100, .top = 14000, .width = 11000, .height = 1350});  // keys 1000 wide
        field = &model.add("SollWert", 1, WidgetClass::VWSVarIn, root);
        field->design({.left = 0, .top = 0, .width = 1000, .height = 300});
        input = &model.add<InputDialogWidget>("Eingabemaske", std::nullopt, WidgetClass::VelkorEingabemaske, root);
        settings = &model.add<SettingsDialogWidget>("IniEingabe", std::nullopt, WidgetClass::VelkorIniEingabe, root);
        input->host = &host;
        settings->host = &host;
        model.counting = true;
        footer->onKeyClick = [this](std::int16_t k) { pressed.push_back(k); };
    }
    WidgetModel model;
    Widget* root = nullptr;
    FooterWidget* footer = nullptr;
    Widget* field = nullptr;
    InputDialogWidget* input = nullptr;
    SettingsDialogWidget* settings = nullptr;
    std::vector<std::int16_t> pressed;
};

TEST_F(Siblings, FooterTouchPositionGivesTheKeyNumberAndDisabledKeysIgnoreIt) {
    for (int k = 1; k <= 11; ++k) footer->setKeyEnabled(static_cast<std::uint8_t>(k), k != 4);
    struct Case {
        double x;                        // screen position in twips
        std::optional<std::int16_t> key;  // raised key, if any
    };
    const std::vector<Case> cases = {
        {100, 1},  {1099, 1}, {1100, 2},  {3099, 3},  {3100, std::nullopt} /* key 4 */,
        {4099, std::nullopt}, {4100, 5}, {10100, 11}, {11099, 11}, {11100, std::nullopt} /* past the footer */,
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        pressed.clear();
        model.touch(c.x, 14500);
        if (c.key)
            EXPECT_EQ(pressed, std::vector<std::int16_t>{*c.key});
        else
            EXPECT_TRUE(pressed.empty());
    }
    pressed.clear();
    footer->pressKey(4);
    footer->pressKey(0);
    footer->pressKey(12);
    EXPECT_TRUE(pressed.empty());
    footer->pressKey(10);
    EXPECT_EQ(pressed, std::vector<std::int16_t>{10});
}

TEST_F(Siblings, FooterKeysHoldColourTextNumberAndPicture) {
    footer->setKeyColour(10, 0x1C0C0C0);  // only 24 bits are a colour
    footer->setKeyTextNumber(10, 10000);
    footer->setKeyPicture(10, "Standard\\OK.wmf");
    EXPECT_EQ(footer->keyColour(std::int16_t{10}), 0xC0C0C0u);
    EXPECT_EQ(footer->key(10).textNumber, 10000);
    EXPECT_EQ(footer->key(10).picture, "Standard\\OK.wmf");
    EXPECT_THROW(footer->setKeyEnabled(0, true), Failure);
    EXPECT_THROW(footer->setKeyPicture(12, "x"), Failure);
    EXPECT_THROW((void)footer->keyColour(std::int16_t{-1}), Failure);
    model.takeWrites();
    footer->setKeyEnabled(1, true);
    EXPECT_EQ(model.takeWrites(), 1u);  // the footer's writes are counted like any widget's
}

TEST_F(Siblings, InputDialogTakesValuesWithinTheLimitsOnly) {
    field->setLowerLimit("0");
    field->setUpperLimit("1000");
    field->setValue(5);
    input->setEditedField(field);
    int changes = 0;
    input->onChange = [&] { ++changes; };
    struct Case {
        const char* typed;
        bool taken;
        double valueAfter;
        int changesAfter;
    };
    const std::vector<Case> cases = {
        {"500", true, 500, 1},    {"500", true, 500, 1} /* same value: no change */,
        {"1000", true, 1000, 2},  {"0", true, 0, 3},
        {"1001", false, 0, 3},    {"-1", false, 0, 3},
        {"12.5", false, 0, 3},    {"abc", false, 0, 3},
        {" 7 ", true, 7, 4},
    };
    std::size_t messages = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(input->enter(c.typed), c.taken);
        EXPECT_EQ(field->value(), c.valueAfter);
        EXPECT_EQ(changes, c.changesAfter);
        if (!c.taken) {
            ASSERT_EQ(host.messages().size(), ++messages);
            EXPECT_EQ(host.messages().back(), "Value must be a whole number between 0 and 1000 !");
        }
    }
    EXPECT_EQ(field->foreColor(), kDunkelgruen);
    EXPECT_EQ(colourText(field->foreColor()), "#008000");
}

TEST_F(Siblings, InputDialogWithoutLimitsKeepsTheFieldsWidth) {
    field->setValue(1);
    input->setEditedField(field);
    EXPECT_TRUE(input->enter("2147483647"));
    EXPECT_FALSE(input->enter("2147483648"));
    EXPECT_FALSE(input->enter("1e12"));
    EXPECT_EQ(field->value(), 2147483647);
    EXPECT_EQ(host.messages().back(), "Value must be a whole number between -2147483648 and 2147483647 !");
}

TEST_F(Siblings, InputDialogMarksOnlyAChangedValue) {
    field->setValue(42);
    field->setForeColor(kSchwarz);
    input->setEditedField(field);
    EXPECT_TRUE(input->enter("42"));
    EXPECT_EQ(field->foreColor(), kSchwarz);  // unchanged value: not marked
    bool finished = false;
    input->onFinished = [&] { finished = true; };
    input->finish();
    EXPECT_TRUE(finished);
}

TEST_F(Siblings, InputDialogWithoutFieldFails) {
    EXPECT_THROW(input->enter("1"), Failure);
}

TEST_F(Siblings, SettingsDialogLevelsZeroToFive) {
    settings->setLevel(3);
    for (int l = -1; l <= 6; ++l) {
        SCOPED_TRACE(l);
        const std::size_t before = host.messages().size();
        const bool ok = settings->chooseLevel(l);
        EXPECT_EQ(ok, l >= 0 && l <= 5);
        if (ok) {
            EXPECT_EQ(settings->level, l);
            EXPECT_EQ(host.messages().size(), before);
        } else {
            EXPECT_EQ(settings->level, l < 0 ? 3 : 5);  // the level stays
            ASSERT_EQ(host.messages().size(), before + 1);
            EXPECT_EQ(host.messages().back(), "The level must be between 0 and 5 !");
        }
    }
    int finished = 0, lost = 0;
    settings->onFinished = [&] { ++finished; };
    settings->onLostFocus = [&] { ++lost; };
    settings->requestFocus();
    EXPECT_TRUE(settings->hasFocus);
    settings->loseFocus();
    EXPECT_FALSE(settings->hasFocus);
    settings->finish();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(lost, 1);
    settings->setParameterNames("param_i1", "param_i2");
    EXPECT_EQ(settings->parameter1, "param_i1");
    EXPECT_EQ(settings->parameter2, "param_i2");
}

}  // namespace
}  // namespace tavoline::platform
