#include "platform/widgets.h"

#include <array>
#include <cstdio>

#include "common/failure.h"

namespace tavoline::platform {

namespace {

constexpr std::uint32_t bit(Member m) { return 1u << static_cast<unsigned>(m); }
constexpr std::uint32_t kGeometry = bit(Member::Left) | bit(Member::Top) | bit(Member::Width) |
                                    bit(Member::Height) | bit(Member::Visible) | bit(Member::Enabled);

struct ClassInfo {
    WidgetClass cls;
    const char* name;
    std::uint32_t members;
};

// Which members each widget class has: the one table that member access by name consults.
constexpr std::array kClasses{
    ClassInfo{WidgetClass::Control, "UserControl", kGeometry | bit(Member::BackColor)},
    ClassInfo{WidgetClass::VWSIndex, "VWSIndex",
              kGeometry | bit(Member::Text) | bit(Member::FontClass) | bit(Member::Alignment) |
                  bit(Member::BackColor) | bit(Member::ForeColor) | bit(Member::FontSize)},
    ClassInfo{WidgetClass::VWSVarIn, "VWSVarIn",
              kGeometry | bit(Member::Value) | bit(Member::LowerLimit) | bit(Member::UpperLimit) |
                  bit(Member::ForeColor) | bit(Member::BackColor) | bit(Member::FontSize)},
    ClassInfo{WidgetClass::VWSKey, "VWSKey",
              kGeometry | bit(Member::Caption) | bit(Member::Picture) | bit(Member::PictureLayout) |
                  bit(Member::BackColor) | bit(Member::ForeColor) | bit(Member::FontSize)},
    ClassInfo{WidgetClass::VWSBar, "VWSBar", kGeometry | bit(Member::Value) | bit(Member::RangeEnd)},
    ClassInfo{WidgetClass::VWSPicBox, "VWSPicBox",
              kGeometry | bit(Member::FrameColour1) | bit(Member::FrameColour2) | bit(Member::FrameWidth) |
                  bit(Member::BackColor)},
    ClassInfo{WidgetClass::VWSLangSelect, "VWSLangSelect", kGeometry},
    ClassInfo{WidgetClass::Label, "Label",
              kGeometry | bit(Member::Caption) | bit(Member::ForeColor) | bit(Member::BackColor) |
                  bit(Member::FontSize) | bit(Member::Alignment)},
    ClassInfo{WidgetClass::Image, "Image", kGeometry | bit(Member::Picture)},
    ClassInfo{WidgetClass::Line, "Line",
              kGeometry | bit(Member::X1) | bit(Member::Y1) | bit(Member::X2) | bit(Member::Y2) |
                  bit(Member::ForeColor)},
    ClassInfo{WidgetClass::Timer, "Timer", kGeometry | bit(Member::Interval)},
    ClassInfo{WidgetClass::VelkorHeader, "VelkorHeader", kGeometry | bit(Member::SiblingState)},
    ClassInfo{WidgetClass::VelkorFusszeile, "VelkorFußzeile", kGeometry | bit(Member::SiblingState)},
    ClassInfo{WidgetClass::VelkorEingabemaske, "VelkorEingabemaske", kGeometry | bit(Member::SiblingState)},
    ClassInfo{WidgetClass::VelkorIniEingabe, "VelkorIniEingabe", kGeometry | bit(Member::SiblingState)},
    ClassInfo{WidgetClass::VelkorFeld, "VelkorFeld", kGeometry},
    ClassInfo{WidgetClass::TVL_Expansion, "TVL_Expansion", kGeometry | bit(Member::BackColor)},
};

const ClassInfo& info(WidgetClass c) { return kClasses[static_cast<std::size_t>(c)]; }

struct MemberInfo {
    const char* name;
    Member member;
};
constexpr std::array kMemberNames{
    MemberInfo{"Left", Member::Left},           MemberInfo{"Top", Member::Top},
    MemberInfo{"Width", Member::Width},         MemberInfo{"Height", Member::Height},
    MemberInfo{"Visible", Member::Visible},     MemberInfo{"Enabled", Member::Enabled},
    MemberInfo{"Text", Member::Text},           MemberInfo{"Caption", Member::Caption},
    MemberInfo{"Value", Member::Value},         MemberInfo{"ForeColor", Member::ForeColor},
    MemberInfo{"BackColor", Member::BackColor}, MemberInfo{"Picture", Member::Picture},
    MemberInfo{"PictureLayout", Member::PictureLayout}, MemberInfo{"Font.Size", Member::FontSize},
    MemberInfo{"FontClass", Member::FontClass}, MemberInfo{"Alignment", Member::Alignment},
    MemberInfo{"RangeEnd", Member::RangeEnd},   MemberInfo{"FrameColor1", Member::FrameColour1},
    MemberInfo{"FrameColor2", Member::FrameColour2}, MemberInfo{"FrameWidth", Member::FrameWidth},
    MemberInfo{"LowerLimit", Member::LowerLimit}, MemberInfo{"UpperLimit", Member::UpperLimit},
    MemberInfo{"X1", Member::X1}, MemberInfo{"Y1", Member::Y1}, MemberInfo{"X2", Member::X2},
    MemberInfo{"Y2", Member::Y2}, MemberInfo{"Interval", Member::Interval},
};

std::string key(std::string_view name, std::optional<int> index) {
    std::string k(name);
    if (index) k += "#" + std::to_string(*index);
    return k;
}

}  // namespace

static_assert(kClasses.size() == static_cast<std::size_t>(WidgetClass::TVL_Expansion) + 1);

const char* className(WidgetClass c) { return info(c).name; }

std::optional<Member> memberByName(std::string_view name) {
    for (const auto& m : kMemberNames)
        if (name == m.name) return m.member;
    return std::nullopt;
}

const char* memberName(Member m) {
    for (const auto& i : kMemberNames)
        if (i.member == m) return i.name;
    return "?";
}

std::string colourText(std::uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

Widget::Widget(WidgetModel& model, std::string name, std::optional<int> index, WidgetClass cls, Widget* container)
    : model_(model), name_(std::move(name)), index_(index), cls_(cls), container_(container),
      mask_(info(cls).members) {}

void Widget::need(Member m) const {
    if (!has(m))
        fail(FehlerNr::MemberFehlt, "Object doesn't support this property or method (" + std::string(className()) +
                                        "." + memberName(m) + ")");
}

void Widget::noteWrite(Member m) { model_.noteWrite(*this, m); }

Value Widget::get(Member m) const {
    need(m);
    switch (m) {
        case Member::Left: return left_;
        case Member::Top: return top_;
        case Member::Width: return width_;
        case Member::Height: return height_;
        case Member::Visible: return visible_;
        case Member::Enabled: return enabled_;
        case Member::Text: return text_;
        case Member::Caption: return caption_;
        case Member::Value: return value_;
        case Member::ForeColor: return static_cast<std::int32_t>(foreColor_);
        case Member::BackColor: return static_cast<std::int32_t>(backColor_);
        case Member::Picture: return picture_.source;
        case Member::PictureLayout: return pictureLayout_;
        case Member::FontSize: return fontSize_;
        case Member::FontClass: return fontClass_;
        case Member::Alignment: return alignment_;
        case Member::RangeEnd: return rangeEnd_;
        case Member::FrameColour1: return static_cast<std::int32_t>(frame1_);
        case Member::FrameColour2: return static_cast<std::int32_t>(frame2_);
        case Member::FrameWidth: return frameWidth_;
        case Member::LowerLimit: return lowerLimit_;
        case Member::UpperLimit: return upperLimit_;
        case Member::X1: return x1_;
        case Member::Y1: return y1_;
        case Member::X2: return x2_;
        case Member::Y2: return y2_;
        case Member::Interval: return interval_;
        default: fail(FehlerNr::MemberFehlt);
    }
}

void Widget::set(Member m, const Value& v) {
    switch (m) {
        case Member::Left: setLeft(v.toDouble()); break;
        case Member::Top: setTop(v.toDouble()); break;
        case Member::Width: setWidth(v.toDouble()); break;
        case Member::Height: setHeight(v.toDouble()); break;
        case Member::Visible: setVisible(v.toBool()); break;
        case Member::Enabled: setEnabled(v.toBool()); break;
        case Member::Text: setText(v.toString()); break;
        case Member::Caption: setCaption(v.toString()); break;
        case Member::Value: setValue(v.toDouble()); break;
        case Member::ForeColor: setForeColor(static_cast<std::uint32_t>(v.toLong().value())); break;
        case Member::BackColor: setBackColor(static_cast<std::uint32_t>(v.toLong().value())); break;
        case Member::PictureLayout: setPictureLayout(v.toInteger()); break;
        case Member::FontSize: setFontSize(v.toDouble()); break;
        case Member::FontClass: setFontClass(v.toString()); break;
        case Member::Alignment: setAlignment(v.toInteger()); break;
        case Member::RangeEnd: setRangeEnd(v.toInteger()); break;
        case Member::FrameColour1: setFrameColour1(static_cast<std::uint32_t>(v.toLong().value())); break;
        case Member::FrameColour2: setFrameColour2(static_cast<std::uint32_t>(v.toLong().value())); break;
        case Member::FrameWidth: setFrameWidth(v.toInteger()); break;
        case Member::LowerLimit: setLowerLimit(v.toString()); break;
        case Member::UpperLimit: setUpperLimit(v.toString()); break;
        case Member::X1: setX1(v.toDouble()); break;
        case Member::Y1: setY1(v.toDouble()); break;
        case Member::X2: setX2(v.toDouble()); break;
        case Member::Y2: setY2(v.toDouble()); break;
        case Member::Interval: setInterval(v.toLong()); break;
        default: fail(FehlerNr::MemberFehlt);  // pictures are set as pictures, not by name
    }
}

Value Widget::get(std::string_view n) const {
    auto m = memberByName(n);
    if (!m) fail(FehlerNr::MemberFehlt, "Object doesn't support this property or method (" + std::string(n) + ")");
    return get(*m);
}

void Widget::set(std::string_view n, const Value& v) {
    auto m = memberByName(n);
    if (!m) fail(FehlerNr::MemberFehlt, "Object doesn't support this property or method (" + std::string(n) + ")");
    set(*m, v);
}

Widget& Widget::design(const Design& d) {
    if (d.left) left_ = *d.left;
    if (d.top) top_ = *d.top;
    if (d.width) width_ = *d.width;
    if (d.height) height_ = *d.height;
    if (d.visible) visible_ = *d.visible;
    if (d.enabled) enabled_ = *d.enabled;
    if (d.text) text_ = *d.text;
    if (d.caption) caption_ = *d.caption;
    if (d.foreColor) foreColor_ = *d.foreColor;
    if (d.backColor) backColor_ = *d.backColor;
    if (d.fontSize) fontSize_ = *d.fontSize;
    if (d.alignment) alignment_ = *d.alignment;
    if (d.pictureLayout) pictureLayout_ = *d.pictureLayout;
    if (d.rangeEnd) rangeEnd_ = *d.rangeEnd;
    if (d.frameWidth) frameWidth_ = *d.frameWidth;
    if (d.frame1) frame1_ = *d.frame1;
    if (d.frame2) frame2_ = *d.frame2;
    if (d.x1) x1_ = *d.x1;
    if (d.y1) y1_ = *d.y1;
    if (d.x2) x2_ = *d.x2;
    if (d.y2) y2_ = *d.y2;
    if (d.interval) interval_ = *d.interval;
    return *this;
}

void Widget::touchAt(double, double) {
    if (onMouseDown) onMouseDown();
    if (onClick) onClick();
}

void WidgetModel::insert(std::unique_ptr<Widget> w) {
    byKey_[key(w->name(), w->index())] = w.get();
    if (w->index()) arrays_[w->name()] = true;
    widgets_.push_back(std::move(w));
}

Widget* WidgetModel::find(std::string_view name, std::optional<int> index) const {
    auto it = byKey_.find(key(name, index));
    return it == byKey_.end() ? nullptr : it->second;
}

Widget& WidgetModel::get(std::string_view name, std::optional<int> index) const {
    if (Widget* w = find(name, index)) return *w;
    if (index && arrays_.count(std::string(name))) fail(FehlerNr::IndexAusserhalb);
    fail(FehlerNr::ObjektFehlt, "Object variable or With block variable not set (" + std::string(name) + ")");
}

double WidgetModel::absoluteLeft(const Widget& w) const {
    double x = 0;
    for (const Widget* p = &w; p && p->cls() != WidgetClass::Control; p = p->container()) x += p->left_;
    return x;
}

double WidgetModel::absoluteTop(const Widget& w) const {
    double y = 0;
    for (const Widget* p = &w; p && p->cls() != WidgetClass::Control; p = p->container()) y += p->top_;
    return y;
}

bool WidgetModel::shownOnScreen(const Widget& w) const {
    for (const Widget* p = &w; p; p = p->container())
        if (!p->visible_) return false;
    return true;
}

Widget* WidgetModel::hitTest(double x, double y) const {
    for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it) {
        Widget& w = **it;
        if (w.cls() == WidgetClass::Control || w.cls() == WidgetClass::Timer || w.cls() == WidgetClass::Line ||
            w.cls() == WidgetClass::VWSLangSelect)
            continue;
        if (!shownOnScreen(w)) continue;
        const double l = absoluteLeft(w), t = absoluteTop(w);
        if (x >= l && x < l + w.width_ && y >= t && y < t + w.height_) return &w;
    }
    return nullptr;
}

Widget* WidgetModel::touch(double x, double y) {
    Widget* w = hitTest(x, y);
    if (!w) return nullptr;
    for (const Widget* p = w; p; p = p->container())
        if (!p->enabled_) return w;  // a disabled widget takes the touch and does nothing
    w->touchAt(x - absoluteLeft(*w), y - absoluteTop(*w));
    return w;
}

Widget* WidgetModel::touchCentre(const Widget& w) {
    return touch(absoluteLeft(w) + w.width_ / 2, absoluteTop(w) + w.height_ / 2);
}

void WidgetModel::noteWrite(Widget& w, Member) {
    if (!counting) return;
    ++writes_;
    if (!dirtySet_[&w]) {
        dirtySet_[&w] = true;
        dirty_.push_back(&w);
    }
}

std::uint64_t WidgetModel::takeWrites() {
    const std::uint64_t n = writes_ - writesAtTake_;
    writesAtTake_ = writes_;
    return n;
}

std::vector<Widget*> WidgetModel::takeDirty() {
    std::vector<Widget*> out;
    out.swap(dirty_);
    dirtySet_.clear();
    return out;
}

}  // namespace tavoline::platform
