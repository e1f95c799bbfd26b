// The input dialog's on-screen keypad and keyboard entry, and the settings dialog's level keys.
#include "panel_fixture.h"

namespace tavoline::test {
namespace {

class PanelDialogs : public PanelTest {
protected:
    // Opens the input dialog on a value field, as the row logic does, with counting events.
    platform::InputDialogWidget& openInput(int row, const char* lo, const char* hi) {
        auto& d = tvl().Eingabemaske();
        auto& field = tvl().SollWert(row);
        field.setVisible(true);
        field.setLowerLimit(lo);
        field.setUpperLimit(hi);
        field.setValue(5);
        d.onChange = [this] { ++changes; };
        d.onFinished = [this] { ++finished; };
        d.setEditedField(&field);
        d.setActive(true);
        d.setLeft(tvl().Control().width() - d.width());
        d.setVisible(true);
        settle();
        return d;
    }
    void press(panel::PadKey key) {
        const QRect dialog = view->pixelRect(tvl().Eingabemaske());
        for (const auto& b : panel::keypadLayout(dialog))
            if (b.key == key) QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->origin() + b.rect.center());
    }
    int changes = 0, finished = 0;
};

TEST_F(PanelDialogs, KeypadEntersTheTypedValue) {
    auto& d = openInput(3, "0", "5000");
    using panel::PadKey;
    for (PadKey k : {PadKey::D1, PadKey::D2, PadKey::D7, PadKey::Back, PadKey::D5}) press(k);
    EXPECT_EQ(d.keypadBuffer, "125");
    press(PadKey::Ok);
    EXPECT_EQ(tvl().SollWert(3).value(), 125);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(d.keypadBuffer.empty());
    press(PadKey::Done);
    EXPECT_EQ(finished, 1);
}

TEST_F(PanelDialogs, ValueOutsideTheLimitsIsRefusedAndStays) {
    auto& d = openInput(4, "0", "100");
    using panel::PadKey;
    for (PadKey k : {PadKey::D5, PadKey::Sign}) press(k);
    EXPECT_EQ(d.keypadBuffer, "-5");
    press(PadKey::Ok);
    EXPECT_EQ(tvl().SollWert(4).value(), 5);
    EXPECT_EQ(changes, 0);
    ASSERT_FALSE(session->host().messages().empty());
}

TEST_F(PanelDialogs, KeyboardEntryWorksLikeTheKeypad) {
    openInput(5, "0", "5000");
    QTest::keyClicks(view.get(), "340");
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(tvl().SollWert(5).value(), 34);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(finished, 1);
}

TEST_F(PanelDialogs, SettingsDialogLevelKeysAndOk) {
    auto& s = tvl().IniEingabe();
    int done = 0;
    s.onFinished = [&] { ++done; };
    s.setActive(true);
    s.setLevel(2);
    s.setLeft(0);
    s.setVisible(true);
    settle();
    const QRect dialog = view->pixelRect(s);
    for (const auto& b : panel::levelLayout(dialog)) {
        if (b.level != 4) continue;
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->origin() + b.rect.center());
    }
    EXPECT_EQ(s.level, 4);
    EXPECT_EQ(done, 0);
    for (const auto& b : panel::levelLayout(dialog))
        if (b.level < 0) QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->origin() + b.rect.center());
    EXPECT_EQ(done, 1);
}

TEST_F(PanelDialogs, TouchOnAKeyTakesTheFocusFromTheSettingsDialogATouchOnALabelDoesNot) {
    auto& s = tvl().IniEingabe();
    int lost = 0, clicked = 0;
    s.onLostFocus = [&] { ++lost; };
    tvl().Weiter(20).onClick = [&] { ++clicked; };
    s.setActive(true);
    s.setLeft(0);
    s.setVisible(true);
    s.requestFocus();
    settle();
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->centreOf(tvl().Überschrift()));
    EXPECT_EQ(lost, 0);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->centreOf(tvl().Weiter(20)));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(clicked, 1);  // the touch itself is delivered as well
}

}  // namespace
}  // namespace tavoline::test
