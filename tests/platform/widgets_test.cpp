// The widget model: members by name on every widget kind, hit testing and the write counter.
#include <gtest/gtest.h>

#include "support/failures.h"

#include <functional>
#include <optional>

#include "common/failure.h"
#include "platform/siblings.h"
#include "platform/widgets.h"

namespace tavoline::platform {
namespace {

using test::failureOf;

struct ClassCase {
    WidgetClass cls;
    const char* name;                    // the class name as the runtime tells it
    std::vector<const char*> has;        // members the controls use on this kind (besides geometry)
    std::vector<const char*> lacks;      // members it must not offer
};

// What the controls rely on for each kind; "Left", "Top", "Width", "Height" and "Visible" on all.
const std::vector<ClassCase> kClassCases = {
    {WidgetClass::Control, "UserControl", {"Enabled", "BackColor"}, {"Caption", "Value", "Picture"}},
    {WidgetClass::VWSIndex, "VWSIndex", {"Text", "FontClass", "Alignment", "Font.Size"}, {"Caption", "Value", "Picture"}},
    {WidgetClass::VWSVarIn, "VWSVarIn", {"Value", "LowerLimit", "UpperLimit", "ForeColor", "BackColor", "Enabled"},
     {"Caption", "Text", "Picture", "RangeEnd"}},
    {WidgetClass::VWSKey, "VWSKey", {"Caption", "Picture", "PictureLayout", "Enabled", "BackColor", "ForeColor"},
     {"Text", "Value", "LowerLimit"}},
    {WidgetClass::VWSBar, "VWSBar", {"Value", "RangeEnd"}, {"Caption", "Text", "Picture", "ForeColor"}},
    {WidgetClass::VWSPicBox, "VWSPicBox", {"FrameColor1", "FrameColor2", "FrameWidth", "BackColor"},
     {"Caption", "Value", "Picture"}},
    {WidgetClass::VWSLangSelect, "VWSLangSelect", {}, {"Text", "Caption", "Value"}},
    {WidgetClass::Label, "Label", {"Caption", "ForeColor", "Alignment"}, {"Text", "Value", "Picture"}},
    {WidgetClass::Image, "Image", {"Picture"}, {"Caption", "Text", "Value"}},
    {WidgetClass::Line, "Line", {"X1", "Y1", "X2", "Y2", "ForeColor"}, {"Caption", "Picture", "Text"}},
    {WidgetClass::Timer, "Timer", {"Interval", "Enabled"}, {"Caption", "Text", "Value"}},
    {WidgetClass::VelkorHeader, "VelkorHeader", {}, {"Caption", "Value", "Picture"}},
    {WidgetClass::VelkorFusszeile, "VelkorFußzeile", {}, {"Caption", "Value", "Picture"}},
    {WidgetClass::VelkorEingabemaske, "VelkorEingabemaske", {}, {"Caption", "Value", "Text"}},
    {WidgetClass::VelkorIniEingabe, "VelkorIniEingabe", {}, {"Caption", "Value", "Text"}},
    {WidgetClass::VelkorFeld, "VelkorFeld", {}, {"Caption", "Value", "Text"}},
    {WidgetClass::TVL_Expansion, "TVL_Expansion", {}, {"Caption", "Value", "Text"}},
};

// A value to write for each member and what reading it back gives, as text.
struct Sample {
    Value write;
    std::string read;
};
Sample sampleFor(std::string_view m) {
    if (m == "Visible" || m == "Enabled") return {false, "False"};
    if (m == "Text" || m == "Caption" || m == "FontClass") return {"@Tavoline.101", "@Tavoline.101"};
    if (m == "LowerLimit" || m == "UpperLimit") return {"-5", "-5"};
    if (m == "Alignment") return {std::int16_t{4}, "4"};
    if (m == "PictureLayout") return {std::int16_t{7}, "7"};
    if (m == "RangeEnd") return {std::int16_t{0}, "0"};
    if (m == "FrameWidth") return {std::int16_t{1}, "1"};
    if (m == "ForeColor" || m == "BackColor" || m == "FrameColor1" || m == "FrameColor2")
        return {std::int32_t{0x008000}, std::to_string(0x008000)};
    if (m == "Font.Size") return {15.75, "15.75"};
    if (m == "Interval") return {std::int32_t{1000}, "1000"};
    return {1234.0, "1234"};  // geometry, values, line ends
}

TEST(WidgetMembers, EveryKindOffersItsMembersByNameAndRefusesOthersWith438) {
    ASSERT_EQ(kClassCases.size(), static_cast<std::size_t>(WidgetClass::TVL_Expansion) + 1);
    WidgetModel model;
    for (const auto& c : kClassCases) {
        SCOPED_TRACE(c.name);
        Widget& w = model.add(std::string("W") + c.name, std::nullopt, c.cls, nullptr);
        EXPECT_STREQ(w.className(), c.name);
        std::vector<const char*> members = {"Left", "Top", "Width", "Height", "Visible"};
        members.insert(members.end(), c.has.begin(), c.has.end());
        for (const char* m : members) {
            SCOPED_TRACE(m);
            EXPECT_EQ(failureOf([&] { (void)w.get(m); }), std::nullopt);
            if (std::string_view(m) == "Picture") continue;  // pictures are set as pictures
            const Sample s = sampleFor(m);
            EXPECT_EQ(failureOf([&] { w.set(m, s.write); }), std::nullopt);
            EXPECT_EQ(w.get(m).toString(), s.read);
        }
        for (const char* m : c.lacks) {
            SCOPED_TRACE(m);
            EXPECT_EQ(failureOf([&] { (void)w.get(m); }), 438);
            EXPECT_EQ(failureOf([&] { w.set(m, sampleFor(m).write); }), 438);
        }
        EXPECT_EQ(failureOf([&] { (void)w.get("NoSuchMember"); }), 438);
        EXPECT_EQ(failureOf([&] { w.set("NoSuchMember", 1.0); }), 438);
    }
}

TEST(WidgetMembers, WritesThatDoNotConvertFail) {
    WidgetModel model;
    Widget& key = model.add("Taste", 1, WidgetClass::VWSKey, nullptr);
    Widget& field = model.add("SollWert", 1, WidgetClass::VWSVarIn, nullptr);
    struct Case {
        const char* what;
        std::function<void()> write;
        int number;
    };
    const std::vector<Case> cases = {
        {"Visible from text", [&] { key.set("Visible", "vielleicht"); }, 13},
        {"PictureLayout too wide", [&] { key.set("PictureLayout", std::int32_t{70000}); }, 6},
        {"Left from text", [&] { key.set("Left", "links"); }, 13},
        {"Value from an array", [&] { field.set("Value", Value::array(ValueType::Int32, 2)); }, 13},
        {"Caption typed on a value field", [&] { field.setCaption("x"); }, 438},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf(c.write), c.number);
    }
    EXPECT_TRUE(key.visible());  // a failed write changes nothing
    key.set("Visible", "False");
    EXPECT_FALSE(key.visible());
}

TEST(WidgetModelLookup, MissingWidgetsFail) {
    WidgetModel model;
    model.add("Tasten", 1, WidgetClass::VWSKey, nullptr);
    model.add("Header", std::nullopt, WidgetClass::VelkorHeader, nullptr);
    EXPECT_EQ(&model.get("Tasten", 1), model.find("Tasten", 1));
    EXPECT_EQ(failureOf([&] { (void)model.get("Tasten", 31); }), 9);
    EXPECT_EQ(failureOf([&] { (void)model.get("Fehlt"); }), 91);
    EXPECT_EQ(failureOf([&] { (void)model.get("Fehlt", 1); }), 91);
    EXPECT_EQ(model.find("Header", 1), nullptr);
}

class HitTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.counting = false;
        root = &model.add("UserControl", std::nullopt, WidgetClass::Control, nullptr);
        root->design({.left = 500, .top = 500, .width = 19200, .height = 15360});
        box = &model.add("HauptBox", std::nullopt, WidgetClass::VWSPicBox, root);
        box->design({.left = 1000, .top = 1000, .width = 3000, .height = 2000});
        key = &model.add("Tasten", 1, WidgetClass::VWSKey, box);
        key->design({.left = 100, .top = 100, .width = 500, .height = 500});  // 1100..1600 on screen
        over = &model.add("Weiter", 1, WidgetClass::VWSKey, root);
        over->design({.left = 1500, .top = 1500, .width = 400, .height = 400});  // added later: on top
        timer = &model.add("Timer", std::nullopt, WidgetClass::Timer, root);
        timer->design({.left = 0, .top = 0, .width = 19200, .height = 15360});
        line = &model.add("LineZoom", 1, WidgetClass::Line, root);
        line->design({.left = 0, .top = 0, .width = 19200, .height = 15360});
        model.counting = true;
        key->onClick = [this] { ++keyClicks; };
        key->onMouseDown = [this] { ++keyDowns; };
        over->onClick = [this] { ++overClicks; };
        box->onClick = [this] { ++boxClicks; };
    }
    WidgetModel model;
    Widget *root, *box, *key, *over, *timer, *line;
    int keyClicks = 0, keyDowns = 0, overClicks = 0, boxClicks = 0;
};

TEST_F(HitTest, TopmostShownWidgetAtAPoint) {
    struct Case {
        double x, y;
        const char* expected;  // widget name, or "" for none
    };
    const std::vector<Case> cases = {
        {1100, 1100, "Tasten"},   {1599, 1599, "Weiter"},  // the later widget lies on top
        {1499, 1499, "Tasten"},   {1600, 1200, "HauptBox"},  // right edge is outside the key
        {1000, 1000, "HauptBox"}, {3999, 2999, "HauptBox"},
        {4000, 3000, ""},         {999, 1000, ""},           // the root control, timer and lines take nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Widget* w = model.hitTest(c.x, c.y);
        EXPECT_EQ(w ? w->name() : std::string(), c.expected);
    }
}

TEST_F(HitTest, AHiddenContainerHidesItsChildren) {
    box->setVisible(false);
    EXPECT_FALSE(model.shownOnScreen(*key));
    EXPECT_EQ(model.hitTest(1200, 1200), nullptr);
    EXPECT_EQ(model.touch(1200, 1200), nullptr);
    EXPECT_EQ(keyClicks, 0);
    key->setVisible(false);
    box->setVisible(true);
    EXPECT_EQ(model.hitTest(1200, 1200), box);
}

TEST_F(HitTest, TouchOnAnEnabledWidgetRaisesMouseDownThenClick) {
    EXPECT_EQ(model.touch(1200, 1200), key);
    EXPECT_EQ(keyDowns, 1);
    EXPECT_EQ(keyClicks, 1);
    EXPECT_EQ(model.touchCentre(*over), over);
    EXPECT_EQ(overClicks, 1);
}

TEST_F(HitTest, ADisabledWidgetTakesTheTouchAndDoesNothing) {
    key->setEnabled(false);
    EXPECT_EQ(model.touch(1200, 1200), key);  // not passed to the box below
    EXPECT_EQ(keyClicks + keyDowns + boxClicks, 0);
    key->setEnabled(true);
    box->setEnabled(false);  // a disabled container disables what it holds
    EXPECT_EQ(model.touch(1200, 1200), key);
    EXPECT_EQ(keyClicks + boxClicks, 0);
}

TEST_F(HitTest, WriteCounterAndDirtyList) {
    model.takeWrites();
    model.takeDirty();
    key->setCaption("= 0");
    over->setEnabled(false);
    key->setVisible(true);  // a write that changes nothing is still a write
    key->set("Left", 200.0);
    EXPECT_EQ(failureOf([&] { over->setText("x"); }), 438);  // refused writes are not counted
    EXPECT_EQ(model.takeWrites(), 4u);
    EXPECT_EQ(model.takeWrites(), 0u);
    const auto dirty = model.takeDirty();
    ASSERT_EQ(dirty.size(), 2u);  // each once, in order of the first write
    EXPECT_EQ(dirty[0], key);
    EXPECT_EQ(dirty[1], over);
    EXPECT_TRUE(model.takeDirty().empty());
    // Design values and writes while counting is off are not the controls' writes.
    const auto total = model.writes();
    key->design({.caption = "x"});
    model.counting = false;
    key->setCaption("y");
    model.counting = true;
    EXPECT_EQ(model.writes(), total);
    EXPECT_TRUE(model.takeDirty().empty());
}

}  // namespace
}  // namespace tavoline::platform
