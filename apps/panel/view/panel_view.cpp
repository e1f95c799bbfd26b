#include "panel_view.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextOption>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "mglobal/scaling.h"
#include "platform/product_texts.h"
#include "platform/runtime.h"
#include "view/wmf_picture.h"

namespace tavoline::panel {

using platform::Widget;
using platform::WidgetClass;

namespace {

QColor rgb(std::uint32_t c) { return QColor(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                            static_cast<int>(c & 0xFF)); }

const QColor kGrau = rgb(platform::kGrau), kDunkel = rgb(platform::kDunkelgrau), kHell = rgb(platform::kWeiss);
// Values kept from before the link was lost.
const QColor kStale(0x90, 0x90, 0x90);

// A frame of `width` pixels: the first colour on the top and left edges, the second on the bottom
// and right ones (dark first: sunken; light first: raised).
void frame(QPainter& p, const QRect& r, QColor topLeft, QColor bottomRight, int width) {
    for (int i = 0; i < width && r.width() > 2 * i && r.height() > 2 * i; ++i) {
        const int w = r.width() - 2 * i, h = r.height() - 2 * i;
        p.fillRect(QRect(r.left() + i, r.top() + i, w, 1), topLeft);
        p.fillRect(QRect(r.left() + i, r.top() + i, 1, h), topLeft);
        p.fillRect(QRect(r.left() + i, r.bottom() - i, w, 1), bottomRight);
        p.fillRect(QRect(r.right() - i, r.top() + i, 1, h), bottomRight);
    }
}

QString numberText(double v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(static_cast<qlonglong>(v));
    return QString::number(v, 'f', 2);
}

// "11LSU" -> 11; 0 when the class carries no size.
double sizeOfFontClass(const std::string& fc) {
    std::size_t i = 0;
    double n = 0;
    while (i < fc.size() && fc[i] >= '0' && fc[i] <= '9') n = n * 10 + (fc[i++] - '0');
    return i > 0 ? n : 0;
}

// Widgets a touch moves the keyboard focus to (a label or a box does not take it).
bool takesFocus(const Widget& w) {
    return w.cls() == WidgetClass::VWSKey || w.cls() == WidgetClass::VWSVarIn || w.cls() == WidgetClass::VelkorFusszeile;
}

}  // namespace

// ---- dialog layouts ----

QRect keypadDisplay(const QRect& d) {
    const int m = std::max(4, d.width() / 20);
    const int h = std::max(20, d.height() * 16 / 100);
    return QRect(d.left() + m, d.top() + m, d.width() - 2 * m, h - m);
}

std::vector<PadButton> keypadLayout(const QRect& d) {
    const int m = std::max(4, d.width() / 20);
    const QRect disp = keypadDisplay(d);
    const int top = disp.bottom() + 1 + m;
    const int rows = 5, cols = 3;
    const int gap = std::max(2, m / 2);
    const int cw = (d.width() - 2 * m - (cols - 1) * gap) / cols;
    const int ch = (d.bottom() - m - top - (rows - 1) * gap) / rows;
    const auto cell = [&](int row, int col, int span = 1) {
        return QRect(d.left() + m + col * (cw + gap), top + row * (ch + gap), cw * span + gap * (span - 1), ch);
    };
    std::vector<PadButton> out;
    const PadKey digits[3][3] = {{PadKey::D7, PadKey::D8, PadKey::D9},
                                 {PadKey::D4, PadKey::D5, PadKey::D6},
                                 {PadKey::D1, PadKey::D2, PadKey::D3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.push_back({cell(r, c), digits[r][c], QString::number(static_cast<int>(digits[r][c]))});
    out.push_back({cell(3, 0), PadKey::Sign, QStringLiteral("\u00B1")});
    out.push_back({cell(3, 1), PadKey::D0, QStringLiteral("0")});
    out.push_back({cell(3, 2), PadKey::Back, QStringLiteral("\u2190")});
    const int half = (d.width() - 2 * m - gap) / 2;
    out.push_back({QRect(d.left() + m, top + 4 * (ch + gap), half, ch), PadKey::Ok, QStringLiteral("OK")});
    out.push_back({QRect(d.left() + m + half + gap, top + 4 * (ch + gap), half, ch), PadKey::Done,
                   QStringLiteral("\u2715")});
    return out;
}

std::vector<LevelButton> levelLayout(const QRect& d) {
    const int m = std::max(4, d.width() / 25);
    const int gap = std::max(2, m / 2);
    const int titleH = d.height() * 28 / 100;
    const int rowH = (d.height() - titleH - 2 * m - gap) / 2;
    const int bw = (d.width() - 2 * m - 5 * gap) / 6;
    std::vector<LevelButton> out;
    for (int l = 0; l <= 5; ++l)
        out.push_back({QRect(d.left() + m + l * (bw + gap), d.top() + titleH, bw, rowH), l});
    const int okW = std::max(bw * 2, d.width() / 3);
    out.push_back({QRect(d.right() - m - okW + 1, d.top() + titleH + rowH + gap, okW, rowH), -1});
    return out;
}

void applyPadKey(platform::InputDialogWidget& d, PadKey key) {
    std::string& b = d.keypadBuffer;
    switch (key) {
        case PadKey::Sign:
            if (!b.empty() && b.front() == '-') b.erase(0, 1);
            else b.insert(0, "-");
            break;
        case PadKey::Back:
            if (!b.empty()) b.pop_back();
            break;
        case PadKey::Ok:
            if (!b.empty() && b != "-") {
                try {
                    if (d.enter(b)) b.clear();
                } catch (...) {
                    // The dialog has no field to edit: nothing to take.
                }
            }
            break;
        case PadKey::Done:
            b.clear();
            try {
                d.finish();
            } catch (...) {
            }
            break;
        default:
            if (b.size() < 11) b += static_cast<char>('0' + static_cast<int>(key));
            break;
    }
}

QFont panelFont(double points, double twipsPerPixel, bool rightToLeft) {
    QFont f;
    // Lucida Sans Unicode is not on Linux: DejaVu Sans Bold carries Latin, Noto Sans Arabic the
    // Arabic script (Arabic texts prefer it).
    if (rightToLeft) f.setFamilies({QStringLiteral("Noto Sans Arabic"), QStringLiteral("DejaVu Sans")});
    else f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans Arabic")});
    f.setWeight(QFont::Bold);
    // A point is 20 twips; pixel sizes keep the panel independent of the screen's DPI.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(points * 20.0 / twipsPerPixel))));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// ---- the view ----

PanelView::PanelView(ModelSource source, QWidget* parent) : QWidget(parent), source_(std::move(source)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    clock = [] { return QDateTime::currentDateTime(); };
    model_ = source_ ? source_() : nullptr;
    const QSize s = panelSize();
    resize(s);
    snapshot();
}

double PanelView::twipsPerPixelX() const {
    const double t = MGlobal().TwipsProPixelX;
    return t > 0 ? t : 15.0;
}
double PanelView::twipsPerPixelY() const {
    const double t = MGlobal().TwipsProPixelY;
    return t > 0 ? t : 15.0;
}

QSize PanelView::panelSize() const {
    platform::WidgetModel* m = source_ ? source_() : nullptr;
    if (!m || m->all().empty()) return QSize(1280, 1024);
    const Widget& c = *m->all().front();
    return QSize(static_cast<int>(std::lround(c.width() / twipsPerPixelX())),
                 static_cast<int>(std::lround(c.height() / twipsPerPixelY())));
}

int PanelView::frameWidth() const { return MGlobal().Aufloesung.value() >= 1280 ? 2 : 1; }

bool PanelView::rightToLeft() const {
    try {
        return rt_ && rt_->texts && rt_->texts->rightToLeft();
    } catch (...) {
        return false;
    }
}

QRect PanelView::pixelRect(const Widget& w) const {
    const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
    if (w.cls() == WidgetClass::Line) {
        const double bx = w.container() ? w.model().absoluteLeft(*w.container()) : 0;
        const double by = w.container() ? w.model().absoluteTop(*w.container()) : 0;
        const int x1 = static_cast<int>(std::lround((bx + std::min(w.x1(), w.x2())) / tx));
        const int x2 = static_cast<int>(std::lround((bx + std::max(w.x1(), w.x2())) / tx));
        const int y1 = static_cast<int>(std::lround((by + std::min(w.y1(), w.y2())) / ty));
        const int y2 = static_cast<int>(std::lround((by + std::max(w.y1(), w.y2())) / ty));
        return QRect(QPoint(x1, y1), QPoint(x2, y2));
    }
    const double l = w.model().absoluteLeft(w), t = w.model().absoluteTop(w);
    const int x1 = static_cast<int>(std::lround(l / tx)), y1 = static_cast<int>(std::lround(t / ty));
    const int x2 = static_cast<int>(std::lround((l + w.width()) / tx));
    const int y2 = static_cast<int>(std::lround((t + w.height()) / ty));
    return QRect(x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1));
}

QPoint PanelView::centreOf(const Widget& w) const {
    const double x = w.model().absoluteLeft(w) + w.width() / 2, y = w.model().absoluteTop(w) + w.height() / 2;
    return origin_ + QPoint(static_cast<int>(std::floor(x / twipsPerPixelX())),
                            static_cast<int>(std::floor(y / twipsPerPixelY())));
}

QRect PanelView::containerClip(const Widget& w) const {
    QRect clip(QPoint(-100000, -100000), QPoint(100000, 100000));
    for (const Widget* c = w.container(); c; c = c->container()) clip &= pixelRect(*c);
    return clip;
}

QString PanelView::productText(const char* reference, const char* english) const {
    if (!rt_) return QString::fromUtf8(english);
    return QString::fromStdString(platform::ProduktText(*rt_, reference, english));
}

QLocale PanelView::locale() const {
    try {
        if (rt_ && rt_->texts) return QLocale(QString::fromStdString(rt_->texts->language()));
    } catch (...) {
    }
    return QLocale(QLocale::English);
}

QString PanelView::levelCaption(int level) const { return productText(platform::kTextStufe, "Level %1").arg(level); }

// In the language's own form: the project's format for it if its texts give one, else the
// language's short date and time.
QString PanelView::clockText() const {
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    const QLocale l = locale();
    const QString format = productText(platform::kTextDatumZeit, "");
    if (!format.isEmpty()) return l.toString(now, format);
    return l.toString(now.date(), QLocale::ShortFormat) + QStringLiteral("  ") + l.toString(now.time(), QLocale::ShortFormat);
}

QString PanelView::designation(const platform::HeaderWidget& h) const {
    if (!h.designation.empty()) return QString::fromStdString(h.designation);
    // The header shows the designation of the panel's machine, as the runtime holds it.
    try {
        if (!rt_ || !rt_->variables) return {};
        const auto machine = rt_->vars().read("Ch-1.intern<.aktuelle_maschine>").toInteger().value();
        return QString::fromStdString(
            rt_->vars().read("parameter<.maschinenbez_" + std::to_string(machine) + ">").toString());
    } catch (...) {
        return {};
    }
}

QString PanelView::headerText() const {
    QString t = clockText();
    if (model_)
        if (auto* h = dynamic_cast<const platform::HeaderWidget*>(model_->find("Header")))
            t += QChar(0x1F) + designation(*h) + QChar(0x1F) + QString::fromStdString(h->linkState);
    return t;
}

void PanelView::snapshot() {
    states_.clear();
    if (!model_) return;
    for (const auto& w : model_->all()) states_[w.get()] = {pixelRect(*w), model_->shownOnScreen(*w)};
    clockShown_ = headerText();
}

void PanelView::refresh() {
    platform::WidgetModel* m = source_ ? source_() : nullptr;
    if (m != model_) {  // the control was created anew: everything is new
        model_ = m;
        if (model_) model_->takeDirty();
        snapshot();
        if (size() != panelSize() && !isFullScreen()) resize(panelSize());
        lastUpdateRects = {rect()};
        update();
        return;
    }
    if (!model_) return;
    const std::vector<Widget*> dirty = model_->takeDirty();
    const std::set<const Widget*> written(dirty.begin(), dirty.end());
    QRegion region;
    for (const auto& up : model_->all()) {
        const Widget* w = up.get();
        const State now{pixelRect(*w), model_->shownOnScreen(*w)};
        State& before = states_[w];
        if (written.count(w) || !(now == before)) {
            if (before.shown) region += before.rect.adjusted(0, 0, 1, 1);
            if (now.shown) region += now.rect.adjusted(0, 0, 1, 1);
            before = now;
        }
    }
    // The header's clock, designation and link state are its own: not model writes.
    if (const QString c = headerText(); c != clockShown_) {
        clockShown_ = c;
        if (Widget* h = model_->find("Header")) region += pixelRect(*h);
    }
    // A dialog that opens starts with an empty keypad.
    platform::InputDialogWidget* in = openInputDialog();
    const bool active = in && in->active;
    if (active && !inputWasActive_) in->keypadBuffer.clear();
    inputWasActive_ = active;

    region &= QRect(QPoint(0, 0), panelSize());
    lastUpdateRects.assign(region.begin(), region.end());
    if (!region.isEmpty()) update(region.translated(origin_));
    if (size() != panelSize() && !isFullScreen() && !parentWidget()) resize(panelSize());
}

QImage PanelView::renderImage() {
    QImage img(panelSize(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    paintPanel(p, QRegion(img.rect()));
    p.end();
    return img;
}

void PanelView::resizeEvent(QResizeEvent*) {
    const QSize s = panelSize();
    origin_ = QPoint(std::max(0, (width() - s.width()) / 2), std::max(0, (height() - s.height()) / 2));
}

void PanelView::paintEvent(QPaintEvent* e) {
    ++paintEvents;
    paintedRegion += e->region();
    QPainter p(this);
    const QRect panel(origin_, panelSize());
    const QRegion outside = QRegion(e->rect()) - panel;
    for (const QRect& r : outside) p.fillRect(r, Qt::black);
    p.translate(origin_);
    paintPanel(p, e->region().translated(-origin_));
}

void PanelView::paintPanel(QPainter& p, const QRegion& clip) {
    platform::WidgetModel* m = source_ ? source_() : nullptr;
    if (!m) {
        p.fillRect(clip.boundingRect(), kGrau);
        return;
    }
    if (m != model_) {
        model_ = m;
        snapshot();
    }
    for (const auto& up : m->all()) {
        const Widget& w = *up;
        if (w.cls() == WidgetClass::Timer || w.cls() == WidgetClass::VWSLangSelect) continue;
        if (!m->shownOnScreen(w)) continue;
        const QRect r = pixelRect(w);
        const QRect bounds = r.adjusted(0, 0, 1, 1);
        if (!clip.intersects(bounds)) continue;
        p.save();
        if (w.container()) p.setClipRect(containerClip(w));
        try {
            paintWidget(p, w, r);
        } catch (...) {
            // A widget that lacks a member it is painted by stays unpainted; the rest goes on.
        }
        p.restore();
    }
}

QFont PanelView::ownFont(double points) {
    const double f = MGlobal().SkalierungY > 0 ? MGlobal().SkalierungY : 1.0;
    return font(points * std::max(0.6, f));
}

QFont PanelView::font(double points) {
    if (points <= 0) points = 12;
    const int key = static_cast<int>(std::lround(points * 100)) * 2 + (rightToLeft() ? 1 : 0);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, panelFont(points, twipsPerPixelY(), rightToLeft())).first;
    return it->second;
}

QString PanelView::resolve(const std::string& text) const {
    if (!text.empty() && text.front() == '@' && rt_ && rt_->texts) {
        try {
            return QString::fromStdString(rt_->txt().text(text));
        } catch (...) {
        }
    }
    return QString::fromStdString(text);
}

// Alignment 0 left, 1 right, 2 centre; 3..5 the same in right-to-left reading, mirrored.
void PanelView::drawText(QPainter& p, const QRect& r, const QString& text, int alignment, const QFont& f, QColor colour) {
    if (text.isEmpty()) return;
    const bool rtl = alignment >= 3 && alignment <= 5;
    const int a = rtl ? alignment - 3 : alignment;
    Qt::Alignment h = Qt::AlignLeft;
    if (a == 1) h = Qt::AlignRight;
    else if (a == 2) h = Qt::AlignHCenter;
    if (rtl && a != 2) h = a == 0 ? Qt::AlignRight : Qt::AlignLeft;
    QTextOption opt(h | Qt::AlignVCenter | Qt::AlignAbsolute);
    opt.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    opt.setWrapMode(QTextOption::NoWrap);
    p.setFont(f);
    p.setPen(colour);
    p.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    p.drawText(QRectF(r), text, opt);
}

const QImage& PanelView::imageOf(const platform::Picture& pic) {
    static const QImage none;
    if (pic.empty()) return none;
    const void* key = pic.pixels.get();
    auto it = images_.find(key);
    if (it == images_.end()) {
        if (images_.size() > 512) images_.clear();
        QImage img(reinterpret_cast<const uchar*>(pic.pixels->data()), pic.width, pic.height,
                   pic.width * 4, QImage::Format_ARGB32);
        it = images_.emplace(key, std::make_pair(pic.pixels, img.copy())).first;
    }
    return it->second.second;
}

void PanelView::drawPicture(QPainter& p, const platform::Picture& pic, const QRect& r, bool enabled) {
    const QImage& img = imageOf(pic);
    if (img.isNull() || r.isEmpty()) return;
    QSize s = img.size();
    if (s.width() > r.width() || s.height() > r.height()) s.scale(r.size(), Qt::KeepAspectRatio);
    const QRect target(r.left() + (r.width() - s.width()) / 2, r.top() + (r.height() - s.height()) / 2, s.width(),
                       s.height());
    if (!enabled) p.setOpacity(0.35);
    p.drawImage(target, img);
    p.setOpacity(1.0);
}

const QImage& PanelView::footerImage(const std::string& name, QSize area) {
    static const QImage none;
    if (name.empty()) return none;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto endsWith = [&lower](const char* ext) {
        const std::size_t n = std::strlen(ext);
        return lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0;
    };
    if (endsWith(".wmf")) {
        // Rendered once for the key's picture area and kept; again only when that area changes.
        auto m = metafileImages_.find(name);
        if (m != metafileImages_.end() && m->second.first == area) return m->second.second;
        QImage img;
        if (rt_ && area.width() > 0 && area.height() > 0) {
            try {
                const WmfPicture pic = loadWmf(rt_->proj().fullPath(name), std::min(area.width(), kMaxWmfSide),
                                               std::min(area.height(), kMaxWmfSide));
                if (!pic.empty())
                    img = QImage(reinterpret_cast<const uchar*>(pic.pixels.data()), pic.width, pic.height,
                                 pic.width * 4, QImage::Format_ARGB32)
                              .copy();
            } catch (...) {
            }
        }
        auto& slot = metafileImages_[name];
        slot = {area, img};
        return slot.second;
    }
    auto it = footerImages_.find(name);
    if (it != footerImages_.end()) return it->second;
    QImage img;
    if (rt_ && endsWith(".gif")) {
        try {
            const platform::Picture pic = rt_->hst().loadPicture(rt_->proj().fullPath(name));
            if (!pic.empty())
                img = QImage(reinterpret_cast<const uchar*>(pic.pixels->data()), pic.width, pic.height, pic.width * 4,
                             QImage::Format_ARGB32)
                          .copy();
        } catch (...) {
        }
    }
    return footerImages_.emplace(name, img).first->second;
}

void PanelView::paintWidget(QPainter& p, const Widget& w, const QRect& r) {
    const int fw = frameWidth();
    switch (w.cls()) {
        case WidgetClass::Control:
            p.fillRect(r, rgb(w.backColor()));
            break;
        case WidgetClass::VWSPicBox: {
            p.fillRect(r, rgb(w.backColor()));
            frame(p, r, rgb(w.frameColour1()), rgb(w.frameColour2()), w.frameWidth());
            break;
        }
        case WidgetClass::VWSIndex: {
            p.fillRect(r, rgb(w.backColor()));
            QRect inner = r;
            if (w.name() == "KopfWert") {  // the header values carry a sunken frame
                frame(p, r, kDunkel, kHell, fw);
                inner = r.adjusted(fw, fw, -fw, -fw);
            }
            const double fc = sizeOfFontClass(w.fontClass());
            if (!(plcNumber(w) && data_ == platform::DataQuality::None))
                drawText(p, inner.adjusted(2, 0, -2, 0), resolve(w.text()), w.alignment(),
                         font(fc > 0 ? fc : w.fontSize()), numberColour(w, rgb(w.foreColor())));
            break;
        }
        case WidgetClass::VWSVarIn: {
            p.fillRect(r, rgb(w.backColor()));
            frame(p, r, kDunkel, kHell, fw);
            const QColor colour = numberColour(w, w.enabled() ? rgb(w.foreColor()) : kDunkel);
            if (!(plcNumber(w) && data_ == platform::DataQuality::None))
                drawText(p, r.adjusted(fw + 2, fw, -fw - 2, -fw), numberText(w.value()), 2, font(w.fontSize()), colour);
            break;
        }
        case WidgetClass::VWSKey: {
            p.fillRect(r, rgb(w.backColor()));
            frame(p, r, kHell, kDunkel, fw);
            const QRect inner = r.adjusted(fw + 1, fw + 1, -fw - 1, -fw - 1);
            const QColor colour = w.enabled() ? rgb(w.foreColor()) : kDunkel;
            const platform::Picture& pic = w.picture();
            if (w.pictureLayout() == 7 || (w.caption().empty() && !pic.empty())) {
                drawPicture(p, pic, inner, w.enabled());
            } else if (!pic.empty()) {
                const int side = std::min(inner.height(), inner.width() / 2);
                drawPicture(p, pic, QRect(inner.left(), inner.top() + (inner.height() - side) / 2, side, side), w.enabled());
                drawText(p, inner.adjusted(side + 2, 0, 0, 0), resolve(w.caption()), 2, font(w.fontSize()), colour);
            } else {
                drawText(p, inner, resolve(w.caption()), 2, font(w.fontSize()), colour);
            }
            break;
        }
        case WidgetClass::VWSBar: {
            p.fillRect(r, kGrau);
            frame(p, r, kDunkel, kHell, fw);
            const QRect inner = r.adjusted(fw, fw, -fw, -fw);
            if (w.rangeEnd() != 0 && inner.width() > 0 && data_ != platform::DataQuality::None) {
                const bool stale = data_ == platform::DataQuality::Stale;
                double part = w.value() / w.rangeEnd();
                if (!std::isfinite(part)) part = 0;
                part = std::clamp(part, 0.0, 1.0);
                const int filled = static_cast<int>(std::lround(inner.width() * part));
                const int greenEnd = static_cast<int>(std::lround(inner.width() * 0.8));
                const int green = std::min(filled, greenEnd);
                p.fillRect(QRect(inner.left(), inner.top(), green, inner.height()),
                           stale ? kStale : rgb(platform::kGruen));
                if (filled > greenEnd)
                    p.fillRect(QRect(inner.left() + greenEnd, inner.top(), filled - greenEnd, inner.height()),
                               stale ? kStale : rgb(platform::kRot));
            }
            break;
        }
        case WidgetClass::Image:
            drawPicture(p, w.picture(), r, true);
            break;
        case WidgetClass::Line:
            p.setPen(QPen(rgb(w.foreColor()), 1));
            p.drawLine(r.topLeft(), r.bottomRight());
            break;
        case WidgetClass::Label: {
            const int a = w.alignment();
            if (!(plcNumber(w) && data_ == platform::DataQuality::None))
                drawText(p, r, resolve(w.caption()), a, font(w.fontSize()), numberColour(w, rgb(w.foreColor())));
            break;
        }
        case WidgetClass::VelkorHeader:
            if (auto* s = dynamic_cast<const platform::HeaderWidget*>(&w)) paintHeader(p, *s, r);
            break;
        case WidgetClass::VelkorFusszeile:
            if (auto* s = dynamic_cast<const platform::FooterWidget*>(&w)) paintFooter(p, *s, r);
            break;
        case WidgetClass::VelkorEingabemaske:
            if (auto* s = dynamic_cast<const platform::InputDialogWidget*>(&w)) paintInputDialog(p, *s, r);
            break;
        case WidgetClass::VelkorIniEingabe:
            if (auto* s = dynamic_cast<const platform::SettingsDialogWidget*>(&w)) paintSettingsDialog(p, *s, r);
            break;
        case WidgetClass::VelkorFeld:
            p.fillRect(r, kGrau);
            frame(p, r, kDunkel, kHell, 1);
            break;
        case WidgetClass::TVL_Expansion:
            p.fillRect(r, rgb(w.backColor()));
            frame(p, r, kHell, Qt::black, 1);
            break;
        default:
            break;
    }
}

void PanelView::paintHeader(QPainter& p, const platform::HeaderWidget& h, const QRect& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0x2A, 0x4A, 0x78));
    g.setColorAt(1, QColor(0x14, 0x28, 0x48));
    p.fillRect(r, g);
    p.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), kDunkel);
    const int m = std::max(6, r.height() / 6);
    const bool rtl = rightToLeft();
    const QRect inner = r.adjusted(m, m / 2, -m, -m / 2);
    const QRect top(inner.left(), inner.top(), inner.width(), inner.height() * 6 / 10);
    const QRect bottom(inner.left(), top.bottom() + 1, inner.width(), inner.height() - top.height());
    drawText(p, top, designation(h), rtl ? 3 : 0, ownFont(20), Qt::white);
    drawText(p, top, clockText(), rtl ? 4 : 1, ownFont(14), Qt::white);
    if (!h.linkState.empty())
        drawText(p, bottom, QString::fromStdString(h.linkState), rtl ? 3 : 0, ownFont(12), QColor(0xFF, 0xD0, 0x40));
    if (busy_) {
        // Waiting for the PLC's answer: a dot beside the clock.
        const int d = std::max(6, bottom.height() / 2);
        const QRect dot(rtl ? bottom.left() : bottom.right() - d, bottom.top() + (bottom.height() - d) / 2, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xD0, 0x40));
        p.drawEllipse(dot);
        p.setBrush(Qt::NoBrush);
    }
}

void PanelView::paintFooter(QPainter& p, const platform::FooterWidget& f, const QRect& r) {
    p.fillRect(r, kGrau);
    const double tx = twipsPerPixelX();
    const double left = f.model().absoluteLeft(f);
    const int fw = frameWidth();
    for (int k = 1; k <= platform::FooterWidget::kKeys; ++k) {
        const auto& key = f.key(k);
        const int x1 = static_cast<int>(std::lround((left + f.keyLeft(k)) / tx));
        const int x2 = static_cast<int>(std::lround((left + f.keyLeft(k) + f.keyWidth()) / tx));
        const QRect kr(x1 + 1, r.top() + 2, x2 - x1 - 2, r.height() - 4);
        p.fillRect(kr, rgb(key.colour));
        frame(p, kr, kHell, kDunkel, fw);
        const QRect inner = kr.adjusted(fw + 2, fw + 2, -fw - 2, -fw - 2);
        QString text;
        if (key.textNumber != 0) {
            std::string t;
            try {
                if (rt_) t = rt_->txt().text("Standard." + std::to_string(key.textNumber));
            } catch (...) {
            }
            text = t.empty() || t.front() == '@' ? QString::number(key.textNumber) : QString::fromStdString(t);
        }
        const QColor colour = key.enabled ? Qt::black : kDunkel;
        const int textH = text.isEmpty() ? 0 : inner.height() * 3 / 10;
        const QRect picArea(inner.left(), inner.top(), inner.width(), inner.height() - textH);
        const QImage& img = footerImage(key.picture, picArea.size());
        if (!img.isNull()) {
            QSize s = img.size();
            if (s.width() > picArea.width() || s.height() > picArea.height()) s.scale(picArea.size(), Qt::KeepAspectRatio);
            const QRect target(picArea.left() + (picArea.width() - s.width()) / 2,
                               picArea.top() + (picArea.height() - s.height()) / 2, s.width(), s.height());
            if (!key.enabled) p.setOpacity(0.35);
            p.drawImage(target, img);
            p.setOpacity(1.0);
            drawText(p, QRect(inner.left(), inner.bottom() - textH + 1, inner.width(), textH), text, 2, ownFont(10), colour);
        } else {
            drawText(p, inner, text, 2, ownFont(12), colour);
        }
    }
}

void PanelView::paintInputDialog(QPainter& p, const platform::InputDialogWidget& d, const QRect& r) {
    p.fillRect(r, kGrau);
    frame(p, r, kHell, kDunkel, 2);
    const QRect disp = keypadDisplay(r);
    p.fillRect(disp, Qt::white);
    frame(p, disp, kDunkel, kHell, 2);
    QString shown = QString::fromStdString(d.keypadBuffer);
    QColor colour = Qt::black;
    QString limits;
    if (d.editedField) {
        try {
            if (shown.isEmpty()) {
                shown = numberText(d.editedField->value());
                colour = kDunkel;
            }
            const std::string lo = d.editedField->lowerLimit(), hi = d.editedField->upperLimit();
            if (!lo.empty() || !hi.empty())
                limits = QString::fromStdString(lo) + QStringLiteral(" \u2026 ") + QString::fromStdString(hi);
        } catch (...) {
        }
    }
    const QRect valueRect = disp.adjusted(6, 2, -6, limits.isEmpty() ? -2 : -disp.height() / 3);
    QFont big = ownFont(18);
    drawText(p, valueRect, shown, 1, big, colour);
    if (!limits.isEmpty())
        drawText(p, QRect(disp.left() + 6, disp.bottom() - disp.height() / 3, disp.width() - 12, disp.height() / 3 - 2),
                 limits, 1, ownFont(8), kDunkel);
    for (const PadButton& b : keypadLayout(r)) {
        const QColor back = b.key == PadKey::Ok ? QColor(0x60, 0xC0, 0x60) : kGrau;
        p.fillRect(b.rect, back);
        frame(p, b.rect, kHell, kDunkel, 2);
        drawText(p, b.rect, b.label, 2, ownFont(16), Qt::black);
    }
}

void PanelView::paintSettingsDialog(QPainter& p, const platform::SettingsDialogWidget& d, const QRect& r) {
    p.fillRect(r, kGrau);
    frame(p, r, kHell, kDunkel, 2);
    const int titleH = r.height() * 28 / 100;
    const QRect title(r.left() + 8, r.top() + 4, r.width() - 16, titleH - 8);
    drawText(p, title, levelCaption(d.level), rightToLeft() ? 3 : 0, ownFont(16), Qt::black);
    for (const LevelButton& b : levelLayout(r)) {
        const bool chosen = b.level == d.level;
        p.fillRect(b.rect, b.level < 0 ? QColor(0x60, 0xC0, 0x60) : (chosen ? QColor(0xFF, 0xFF, 0x80) : kGrau));
        if (chosen) frame(p, b.rect, kDunkel, kHell, 2);
        else frame(p, b.rect, kHell, kDunkel, 2);
        drawText(p, b.rect, b.level < 0 ? QStringLiteral("OK") : QString::number(b.level), 2, ownFont(18), Qt::black);
    }
}

platform::InputDialogWidget* PanelView::openInputDialog() const {
    if (!model_) return nullptr;
    for (const auto& w : model_->all())
        if (w->cls() == WidgetClass::VelkorEingabemaske && model_->shownOnScreen(*w))
            return dynamic_cast<platform::InputDialogWidget*>(w.get());
    return nullptr;
}

platform::SettingsDialogWidget* PanelView::openSettingsDialog() const {
    if (!model_) return nullptr;
    for (const auto& w : model_->all())
        if (w->cls() == WidgetClass::VelkorIniEingabe && model_->shownOnScreen(*w))
            return dynamic_cast<platform::SettingsDialogWidget*>(w.get());
    return nullptr;
}

Widget* PanelView::pressAt(QPoint pt) {
    platform::WidgetModel* m = source_ ? source_() : nullptr;
    if (m != model_) refresh();
    if (!model_) return nullptr;
    Widget* delivered = nullptr;
    bool handled = false;
    if (platform::InputDialogWidget* d = openInputDialog(); d && pixelRect(*d).contains(pt)) {
        for (const PadButton& b : keypadLayout(pixelRect(*d)))
            if (b.rect.contains(pt)) applyPadKey(*d, b.key);
        handled = true;
    } else if (platform::SettingsDialogWidget* s = openSettingsDialog(); s && pixelRect(*s).contains(pt)) {
        for (const LevelButton& b : levelLayout(pixelRect(*s))) {
            if (!b.rect.contains(pt)) continue;
            try {
                if (b.level < 0) s->finish();
                else s->chooseLevel(b.level);
            } catch (...) {
            }
        }
        handled = true;
    }
    if (!handled) {
        // Twips of the pixel's middle.
        const double x = (pt.x() + 0.5) * twipsPerPixelX(), y = (pt.y() + 0.5) * twipsPerPixelY();
        if (platform::SettingsDialogWidget* s = openSettingsDialog(); s && s->hasFocus) {
            Widget* target = model_->hitTest(x, y);
            if (target && takesFocus(*target)) {
                try {
                    s->loseFocus();
                } catch (...) {
                }
            }
        }
        try {
            delivered = model_->touch(x, y);
        } catch (...) {
        }
    }
    refresh();
    if (afterInput) afterInput();
    return delivered;
}

void PanelView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (busy_) {
        heldPresses_.push_back(e->position().toPoint() - origin_);
        return;
    }
    pressAt(e->position().toPoint() - origin_);
}

bool PanelView::plcNumber(const platform::Widget& w) const {
    const std::string& n = w.name();
    const auto endsWith = [&](const char* s) {
        const std::size_t k = std::char_traits<char>::length(s);
        return n.size() >= k && n.compare(n.size() - k, k, s) == 0;
    };
    return endsWith("KopfWert") || endsWith("SollWert") || endsWith("LabelWartung") || endsWith("Anzeige");
}

QColor PanelView::numberColour(const platform::Widget& w, QColor normal) const {
    return data_ == platform::DataQuality::Stale && plcNumber(w) ? kStale : normal;
}

void PanelView::setDataQuality(platform::DataQuality q) {
    if (q == data_) return;
    data_ = q;
    update();  // every value on screen changes its look
}

platform::PlcChannel::Waiter PanelView::waiter() {
    return [this](const std::function<bool()>& finished) {
        if (finished()) return;
        busy_ = true;
        update();
        // Paint and timers go on; touches are held (the loop leaves user input queued, and
        // presses delivered directly are kept) until the answer is in.
        QEventLoop loop;
        QTimer check;
        check.setInterval(5);
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (finished()) loop.quit();
        });
        check.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        busy_ = false;
        update();
        std::vector<QPoint> held;
        held.swap(heldPresses_);
        for (const QPoint& at : held) QTimer::singleShot(0, this, [this, at] { pressAt(at); });
    };
}

bool PanelView::handleKey(int key, const QString& text) {
    if (platform::InputDialogWidget* d = openInputDialog()) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) applyPadKey(*d, static_cast<PadKey>(key - Qt::Key_0));
        else if (key == Qt::Key_Minus || key == Qt::Key_Plus) applyPadKey(*d, PadKey::Sign);
        else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) applyPadKey(*d, PadKey::Back);
        else if (key == Qt::Key_Return || key == Qt::Key_Enter) applyPadKey(*d, PadKey::Ok);
        else if (key == Qt::Key_Escape) applyPadKey(*d, PadKey::Done);
        else return false;
        return true;
    }
    if (platform::SettingsDialogWidget* s = openSettingsDialog()) {
        try {
            if (key >= Qt::Key_0 && key <= Qt::Key_5) s->chooseLevel(key - Qt::Key_0);
            else if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) s->finish();
            else return false;
        } catch (...) {
        }
        return true;
    }
    // F1..F11: the footer keys.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F11 && model_) {
        for (const auto& w : model_->all()) {
            if (w->cls() != WidgetClass::VelkorFusszeile || !model_->shownOnScreen(*w)) continue;
            try {
                if (auto* f = dynamic_cast<platform::FooterWidget*>(w.get())) f->pressKey(key - Qt::Key_F1 + 1);
            } catch (...) {
            }
            return true;
        }
    }
    (void)text;
    return false;
}

void PanelView::keyPressEvent(QKeyEvent* e) {
    if (busy_) return;  // the control is in the middle of an action that waits for the PLC
    if (!handleKey(e->key(), e->text())) {
        QWidget::keyPressEvent(e);
        return;
    }
    refresh();
    if (afterInput) afterInput();
}

}  // namespace tavoline::panel
