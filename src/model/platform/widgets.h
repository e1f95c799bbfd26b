#pragma once
// The retained widget model: the single truth of the screen. The controls write properties, the
// panel paints them, a touch is hit-tested in twips and delivered as the widget's event. Every
// property write goes through Widget::noteWrite, which counts it and marks the widget dirty.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/picture.h"
#include "platform/value.h"

namespace tavoline::platform {

enum class WidgetClass : std::uint8_t {
    Control, VWSIndex, VWSVarIn, VWSKey, VWSBar, VWSPicBox, VWSLangSelect,
    Label, Image, Line, Timer,
    VelkorHeader, VelkorFusszeile, VelkorEingabemaske, VelkorIniEingabe, VelkorFeld, TVL_Expansion,
};
const char* className(WidgetClass c);  // "VWSKey", "VelkorFußzeile", ...

enum class Member : std::uint8_t {
    Left, Top, Width, Height, Visible, Enabled,
    Text, Caption, Value, ForeColor, BackColor, Picture, PictureLayout,
    FontSize, FontClass, Alignment, RangeEnd, FrameColour1, FrameColour2, FrameWidth,
    LowerLimit, UpperLimit, X1, Y1, X2, Y2, Interval,
    SiblingState,  // a sibling control's own state (footer keys, dialog flags): counted, not by name
    Count
};
// Member names as reached by name ("Left", "Font.Size", "FontClass", ...); null if unknown.
std::optional<Member> memberByName(std::string_view name);
const char* memberName(Member m);

enum class Alignment : std::int16_t { Left = 0, Right = 1, Center = 2 };  // +3: right-to-left

inline constexpr std::uint32_t kGrau = 0xC0C0C0, kDunkelgrau = 0x808080, kWeiss = 0xFFFFFF,
                               kSchwarz = 0x000000, kGruen = 0x00FF00, kDunkelgruen = 0x008000,
                               kRot = 0xFF0000;

class WidgetModel;

class Widget {
public:
    Widget(WidgetModel& model, std::string name, std::optional<int> index, WidgetClass cls, Widget* container);
    virtual ~Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    const std::string& name() const { return name_; }
    std::optional<int> index() const { return index_; }
    WidgetClass cls() const { return cls_; }
    const char* className() const { return platform::className(cls_); }
    Widget* container() const { return container_; }
    WidgetModel& model() const { return model_; }

    bool has(Member m) const { return (mask_ >> static_cast<unsigned>(m)) & 1u; }

    // Generic member access, by member or by name: a member the class lacks fails with 438.
    Value get(Member m) const;
    void set(Member m, const Value& v);
    Value get(std::string_view memberName) const;
    void set(std::string_view memberName, const Value& v);

    // Typed access; each checks that the class has the member.
    double left() const { return need(Member::Left), left_; }
    double top() const { return need(Member::Top), top_; }
    double width() const { return need(Member::Width), width_; }
    double height() const { return need(Member::Height), height_; }
    bool visible() const { return need(Member::Visible), visible_; }
    bool enabled() const { return need(Member::Enabled), enabled_; }
    const std::string& text() const { return need(Member::Text), text_; }
    const std::string& caption() const { return need(Member::Caption), caption_; }
    double value() const { return need(Member::Value), value_; }
    std::uint32_t foreColor() const { return need(Member::ForeColor), foreColor_; }
    std::uint32_t backColor() const { return need(Member::BackColor), backColor_; }
    const Picture& picture() const { return need(Member::Picture), picture_; }
    std::int16_t pictureLayout() const { return need(Member::PictureLayout), pictureLayout_; }
    double fontSize() const { return need(Member::FontSize), fontSize_; }
    const std::string& fontClass() const { return need(Member::FontClass), fontClass_; }
    std::int16_t alignment() const { return need(Member::Alignment), alignment_; }
    std::int16_t rangeEnd() const { return need(Member::RangeEnd), rangeEnd_; }
    std::uint32_t frameColour1() const { return need(Member::FrameColour1), frame1_; }
    std::uint32_t frameColour2() const { return need(Member::FrameColour2), frame2_; }
    std::int16_t frameWidth() const { return need(Member::FrameWidth), frameWidth_; }
    const std::string& lowerLimit() const { return need(Member::LowerLimit), lowerLimit_; }
    const std::string& upperLimit() const { return need(Member::UpperLimit), upperLimit_; }
    double x1() const { return need(Member::X1), x1_; }
    double y1() const { return need(Member::Y1), y1_; }
    double x2() const { return need(Member::X2), x2_; }
    double y2() const { return need(Member::Y2), y2_; }
    std::int32_t interval() const { return need(Member::Interval), interval_; }

    void setLeft(double v) { w(Member::Left), left_ = v; }
    void setTop(double v) { w(Member::Top), top_ = v; }
    void setWidth(double v) { w(Member::Width), resize(width_, v); }
    void setHeight(double v) { w(Member::Height), resize(height_, v); }
    void setVisible(bool v) { w(Member::Visible), visible_ = v; }
    void setEnabled(bool v) { w(Member::Enabled), enabled_ = v; }
    void setText(std::string v) { w(Member::Text), text_ = std::move(v); }
    void setCaption(std::string v) { w(Member::Caption), caption_ = std::move(v); }
    void setValue(double v) { w(Member::Value), value_ = v; }
    void setForeColor(std::uint32_t v) { w(Member::ForeColor), foreColor_ = v & 0xFFFFFF; }
    void setBackColor(std::uint32_t v) { w(Member::BackColor), backColor_ = v & 0xFFFFFF; }
    void setPicture(Picture v) { w(Member::Picture), picture_ = std::move(v); }
    void setPictureLayout(std::int16_t v) { w(Member::PictureLayout), pictureLayout_ = v; }
    void setFontSize(double v) { w(Member::FontSize), fontSize_ = v; }
    void setFontClass(std::string v) { w(Member::FontClass), fontClass_ = std::move(v); }
    void setAlignment(std::int16_t v) { w(Member::Alignment), alignment_ = v; }
    void setRangeEnd(std::int16_t v) { w(Member::RangeEnd), rangeEnd_ = v; }
    void setFrameColour1(std::uint32_t v) { w(Member::FrameColour1), frame1_ = v & 0xFFFFFF; }
    void setFrameColour2(std::uint32_t v) { w(Member::FrameColour2), frame2_ = v & 0xFFFFFF; }
    void setFrameWidth(std::int16_t v) { w(Member::FrameWidth), frameWidth_ = v; }
    void setLowerLimit(std::string v) { w(Member::LowerLimit), lowerLimit_ = std::move(v); }
    void setUpperLimit(std::string v) { w(Member::UpperLimit), upperLimit_ = std::move(v); }
    void setX1(double v) { w(Member::X1), x1_ = v; }
    void setY1(double v) { w(Member::Y1), y1_ = v; }
    void setX2(double v) { w(Member::X2), x2_ = v; }
    void setY2(double v) { w(Member::Y2), y2_ = v; }
    void setInterval(std::int32_t v) { w(Member::Interval), interval_ = v; }

    // Design values set while the screen is composed: not counted as writes of the controls.
    struct Design;
    Widget& design(const Design& d);

    // Events. A touch raises mouseDown, then click, on an enabled widget.
    std::function<void()> onMouseDown;
    std::function<void()> onClick;
    // Raised after the width or height changed, whoever set it (a control's Resize event).
    std::function<void()> onResize;

    // Hook for widgets with behaviour of their own (sibling controls); default: mouseDown, click.
    virtual void touchAt(double xInWidget, double yInWidget);

    // Records a write of member m: counts it and marks the widget dirty.
    void noteWrite(Member m);

protected:
    void need(Member m) const;
    void w(Member m) {
        need(m);
        noteWrite(m);
    }
    void resize(double& side, double v) {
        if (side == v) return;
        side = v;
        if (onResize) onResize();
    }

private:
    WidgetModel& model_;
    std::string name_;
    std::optional<int> index_;
    WidgetClass cls_;
    Widget* container_;
    std::uint32_t mask_;

    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true, enabled_ = true;
    std::string text_, caption_;
    double value_ = 0;
    std::uint32_t foreColor_ = kSchwarz, backColor_ = kGrau;
    Picture picture_;
    std::int16_t pictureLayout_ = 1;
    double fontSize_ = 0;
    std::string fontClass_;
    std::int16_t alignment_ = 0;
    std::int16_t rangeEnd_ = 100;
    std::uint32_t frame1_ = kDunkelgrau, frame2_ = kWeiss;
    std::int16_t frameWidth_ = 2;
    std::string lowerLimit_, upperLimit_;
    double x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
    std::int32_t interval_ = 0;

    friend class WidgetModel;
};

// Design values of a widget (all optional), applied while composing the screen.
struct Widget::Design {
    std::optional<double> left{}, top{}, width{}, height{};
    std::optional<bool> visible{}, enabled{};
    std::optional<std::string> text{}, caption{};
    std::optional<std::uint32_t> foreColor{}, backColor{};
    std::optional<double> fontSize{};
    std::optional<std::int16_t> alignment{}, pictureLayout{}, rangeEnd{}, frameWidth{};
    std::optional<std::uint32_t> frame1{}, frame2{};
    std::optional<double> x1{}, y1{}, x2{}, y2{};
    std::optional<std::int32_t> interval{};
};

class WidgetModel {
public:
    WidgetModel() = default;
    WidgetModel(const WidgetModel&) = delete;
    WidgetModel& operator=(const WidgetModel&) = delete;

    template <class T = Widget, class... Args>
    T& add(std::string name, std::optional<int> index, WidgetClass cls, Widget* container, Args&&... args) {
        auto w = std::make_unique<T>(*this, std::move(name), index, cls, container, std::forward<Args>(args)...);
        T& ref = *w;
        insert(std::move(w));
        return ref;
    }

    // The widget by name and index; a missing one fails ("Object variable ... not set", or
    // "Subscript out of range" for a missing index of an existing array).
    Widget& get(std::string_view name, std::optional<int> index = std::nullopt) const;
    Widget* find(std::string_view name, std::optional<int> index = std::nullopt) const;
    const std::vector<std::unique_ptr<Widget>>& all() const { return widgets_; }

    // Absolute position in twips (sum of the containers' positions).
    double absoluteLeft(const Widget& w) const;
    double absoluteTop(const Widget& w) const;
    bool shownOnScreen(const Widget& w) const;  // it and every container visible
    // The topmost shown widget at a point of the screen, in twips; null if none.
    Widget* hitTest(double x, double y) const;
    // A touch at a point: delivered to the topmost widget if it and its containers are enabled.
    Widget* touch(double x, double y);
    // A touch in the middle of a widget, hit-tested like a real touch.
    Widget* touchCentre(const Widget& w);

    std::uint64_t writes() const { return writes_; }
    std::uint64_t takeWrites();  // writes since the last call
    // Widgets written since the last call, in order of their first write.
    std::vector<Widget*> takeDirty();
    bool counting = true;  // off while the screen is composed

    void noteWrite(Widget& w, Member m);

private:
    void insert(std::unique_ptr<Widget> w);
    std::vector<std::unique_ptr<Widget>> widgets_;
    std::unordered_map<std::string, Widget*> byKey_;
    std::unordered_map<std::string, bool> arrays_;
    std::uint64_t writes_ = 0, writesAtTake_ = 0;
    std::vector<Widget*> dirty_;
    std::unordered_map<const Widget*, bool> dirtySet_;
};

std::string colourText(std::uint32_t rgb);  // "#RRGGBB"

}  // namespace tavoline::platform
