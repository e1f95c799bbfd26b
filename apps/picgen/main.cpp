// tavoline-picgen: draws the example project's pictures (simple geometric icons of our own) and
// writes them as GIF files for the three panel resolutions, and the footer's OK and ESC pictures as
// placeable Windows metafiles (a tick and a cross of polygons, pens and brushes).
//
//   tavoline-picgen <project folder> [settings file]
//
// Every icon is described in unit coordinates (0..1 across its width and height) and rasterised at
// the size that the resolution gives, so the same drawing serves 800, 1024 and 1280 pixel panels.
// When a settings file is given, the footer pictures that its [Footer] section names are drawn too.
#include <gif_lib.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Palette index 0 is the transparent background.
struct Rgb {
    std::uint8_t r, g, b;
};
const std::array<Rgb, 16> kPalette = {{
    {255, 255, 255},  // 0 background (transparent)
    {0, 0, 0},        // 1 black
    {255, 255, 255},  // 2 white
    {0x20, 0x4E, 0x9A},  // 3 dark blue
    {0x00, 0x99, 0xDD},  // 4 light blue
    {0x2E, 0x8B, 0x2E},  // 5 green
    {0xE0, 0x70, 0x00},  // 6 orange
    {0xC0, 0x20, 0x20},  // 7 red
    {0xF0, 0xC0, 0x00},  // 8 yellow
    {0x60, 0x60, 0x60},  // 9 dark grey
    {0xC0, 0xC0, 0xC0},  // 10 light grey
    {0x80, 0x40, 0xA0},  // 11 violet
    {0xE8, 0xE8, 0xE8},  // 12 pale grey
    {0x8B, 0x5A, 0x2B},  // 13 brown
    {0xF5, 0xD0, 0xA0},  // 14 wood
    {0x10, 0x30, 0x60},  // 15 navy
}};
enum Colour : std::uint8_t {
    Clear = 0, Black, White, DarkBlue, LightBlue, Green, Orange, Red, Yellow, DarkGrey, LightGrey, Violet,
    PaleGrey, Brown, Wood, Navy
};

// A shape answers whether the unit-coordinate point (x right, y down) is inside it.
using Shape = std::function<bool(double, double)>;

class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), Clear) {}
    int width() const { return w_; }
    int height() const { return h_; }
    const std::vector<std::uint8_t>& pixels() const { return px_; }

    // A pixel takes the colour when most of its 4x4 sample points lie inside the shape.
    void fill(const Shape& s, Colour c) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        if (s((x + (sx + 0.5) / 4.0) / w_, (y + (sy + 0.5) / 4.0) / h_)) ++hits;
                if (hits >= 8) px_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)] = c;
            }
    }
    // Aspect ratio (width / height) so that circles stay round on non-square pictures.
    double aspect() const { return static_cast<double>(w_) / h_; }

private:
    int w_, h_;
    std::vector<std::uint8_t> px_;
};

// --- shapes -------------------------------------------------------------------------------------

Shape rect(double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}
// Ellipse in unit coordinates; with the canvas aspect passed in it becomes a circle of radius r
// (r in units of the height).
Shape disc(double cx, double cy, double r, double aspect) {
    return [=](double x, double y) {
        const double dx = (x - cx) * aspect, dy = y - cy;
        return dx * dx + dy * dy <= r * r;
    };
}
Shape ring(double cx, double cy, double r0, double r1, double aspect) {
    return [=](double x, double y) {
        const double dx = (x - cx) * aspect, dy = y - cy, d = dx * dx + dy * dy;
        return d <= r1 * r1 && d >= r0 * r0;
    };
}
// Arc of a ring from angle a0 to a1 (radians, 0 = right, counter-clockwise on screen).
Shape arc(double cx, double cy, double r0, double r1, double a0, double a1, double aspect) {
    return [=](double x, double y) {
        const double dx = (x - cx) * aspect, dy = y - cy, d = dx * dx + dy * dy;
        if (d > r1 * r1 || d < r0 * r0) return false;
        double a = std::atan2(-dy, dx);
        if (a < 0) a += 2 * kPi;
        return a >= a0 && a <= a1;
    };
}
// Thick line from (x0,y0) to (x1,y1); thickness in units of the height.
Shape line(double x0, double y0, double x1, double y1, double t, double aspect) {
    return [=](double x, double y) {
        const double ax = x0 * aspect, bx = x1 * aspect, px = x * aspect;
        const double vx = bx - ax, vy = y1 - y0;
        const double len2 = vx * vx + vy * vy;
        double k = len2 > 0 ? ((px - ax) * vx + (y - y0) * vy) / len2 : 0;
        k = std::clamp(k, 0.0, 1.0);
        const double dx = px - (ax + k * vx), dy = y - (y0 + k * vy);
        return dx * dx + dy * dy <= (t / 2) * (t / 2);
    };
}
Shape polygon(std::vector<std::pair<double, double>> pts) {
    return [pts = std::move(pts)](double x, double y) {
        bool in = false;
        for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const auto [xi, yi] = pts[i];
            const auto [xj, yj] = pts[j];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    };
}

// Seven-segment digit in the box (x0,y0)-(x1,y1).
void digit(Canvas& c, int d, double x0, double y0, double x1, double y1, Colour col) {
    static const std::array<std::uint8_t, 10> seg = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const double w = x1 - x0, h = y1 - y0, t = std::min(w * c.aspect(), h) * 0.2, ym = (y0 + y1) / 2;
    const double a = c.aspect();
    const std::uint8_t m = seg[static_cast<std::size_t>(d % 10)];
    if (m & 0x01) c.fill(line(x0, y0, x1, y0, t, a), col);
    if (m & 0x02) c.fill(line(x1, y0, x1, ym, t, a), col);
    if (m & 0x04) c.fill(line(x1, ym, x1, y1, t, a), col);
    if (m & 0x08) c.fill(line(x0, y1, x1, y1, t, a), col);
    if (m & 0x10) c.fill(line(x0, ym, x0, y1, t, a), col);
    if (m & 0x20) c.fill(line(x0, y0, x0, ym, t, a), col);
    if (m & 0x40) c.fill(line(x0, ym, x1, ym, t, a), col);
}

// --- icons --------------------------------------------------------------------------------------

using Drawing = std::function<void(Canvas&)>;

void bars(Canvas& c) {
    c.fill(rect(0.08, 0.12, 0.92, 0.30), Green);
    c.fill(rect(0.08, 0.41, 0.62, 0.59), Orange);
    c.fill(rect(0.08, 0.70, 0.80, 0.88), Green);
}
// Circular arrow: the reset symbol. The ring is open at the upper right; the head at its right end
// points up into the gap, along the turn.
void resetArrow(Canvas& c, Colour col) {
    const double a = c.aspect(), cx = 0.5, cy = 0.5;
    c.fill(arc(cx, cy, 0.27, 0.41, 0.0, 1.62 * kPi, a), col);
    c.fill(polygon({{cx + 0.14 / a, cy + 0.02}, {cx + 0.54 / a, cy + 0.02}, {cx + 0.34 / a, cy - 0.30}}), col);
}
void resetKey(Canvas& c) { resetArrow(c, DarkBlue); }
void rowReset(Canvas& c) { resetArrow(c, Green); }
// A pencil lying diagonally: the interval entry.
void pencil(Canvas& c) {
    // Work in a square frame centred in the picture.
    const double a = c.aspect();
    auto P = [&](double u, double v) { return std::pair<double, double>{0.5 + (u - 0.5) / a, v}; };
    c.fill(polygon({P(0.80, 0.05), P(0.98, 0.20), P(0.35, 0.82), P(0.18, 0.66)}), Yellow);
    c.fill(polygon({P(0.80, 0.05), P(0.98, 0.20), P(0.88, 0.30), P(0.70, 0.14)}), Red);
    c.fill(polygon({P(0.18, 0.66), P(0.35, 0.82), P(0.02, 0.98)}), Wood);
    c.fill(polygon({P(0.08, 0.86), P(0.14, 0.92), P(0.02, 0.98)}), Black);
}
void infoSymbol(Canvas& c, Colour back) {
    const double a = c.aspect();
    c.fill(disc(0.5, 0.5, 0.47, a), back);
    c.fill(disc(0.5, 0.25, 0.08, a), White);
    c.fill(rect(0.5 - 0.07 / a, 0.40, 0.5 + 0.07 / a, 0.78), White);
}
void info(Canvas& c) { infoSymbol(c, DarkBlue); }
void zoomKey(Canvas& c, bool plus) {
    const double a = c.aspect();
    c.fill(disc(0.5, 0.5, 0.46, a), DarkBlue);
    c.fill(rect(0.22, 0.43, 0.78, 0.57), White);
    if (plus) c.fill(rect(0.43, 0.22, 0.57, 0.78), White);
}
void clockSymbol(Canvas& c) {
    const double a = c.aspect();
    c.fill(disc(0.5, 0.5, 0.46, a), DarkBlue);
    c.fill(disc(0.5, 0.5, 0.36, a), White);
    c.fill(line(0.5, 0.5, 0.5, 0.22, 0.09, a), Black);
    c.fill(line(0.5, 0.5, 0.72, 0.55, 0.09, a), Black);
}
void gearSymbol(Canvas& c, Colour col) {
    const double a = c.aspect();
    c.fill(disc(0.5, 0.5, 0.33, a), col);
    for (int i = 0; i < 8; ++i) {
        const double ang = i * kPi / 4;
        c.fill(line(0.5, 0.5, 0.5 + 0.44 * std::cos(ang) / a, 0.5 - 0.44 * std::sin(ang), 0.16, a), col);
    }
    c.fill(disc(0.5, 0.5, 0.13, a), Clear);
}
void gear(Canvas& c) { gearSymbol(c, Orange); }
void drop(Canvas& c) {
    const double a = c.aspect();
    c.fill(disc(0.5, 0.64, 0.30, a), LightBlue);
    c.fill(polygon({{0.5, 0.04}, {0.5 - 0.28 / a, 0.56}, {0.5 + 0.28 / a, 0.56}}), LightBlue);
}
// An odometer: three number cells in a green case.
void counter(Canvas& c) {
    c.fill(rect(0.04, 0.22, 0.96, 0.78), Green);
    for (double x0 : {0.10, 0.38, 0.66}) {
        c.fill(rect(x0, 0.30, x0 + 0.24, 0.70), White);
        c.fill(rect(x0 + 0.04, 0.46, x0 + 0.20, 0.54), Black);
    }
}

// Footer keys: a grey key face with the symbol in its middle.
void footerFace(Canvas& c) {
    c.fill(rect(0.0, 0.0, 1.0, 1.0), LightGrey);
    c.fill(rect(0.04, 0.05, 0.96, 0.95), PaleGrey);
}
// Draws a symbol into the square area centred on the key face.
void inSquare(Canvas& c, const std::function<void(double, double, double, double)>& f) {
    const double a = c.aspect(), side = 0.70, half = side / 2;
    f(0.5 - half / a, 0.5 - half, side / a, side);  // x0, y0, width, height in unit coordinates
}
void exitKey(Canvas& c) {
    footerFace(c);
    const double a = c.aspect();
    inSquare(c, [&](double x0, double y0, double w, double h) {
        auto X = [&](double u) { return x0 + u * w; };
        auto Y = [&](double v) { return y0 + v * h; };
        c.fill(rect(X(0.05), Y(0.0), X(0.55), Y(1.0)), Brown);                       // door
        c.fill(rect(X(0.12), Y(0.08), X(0.48), Y(0.92)), Wood);
        c.fill(line(X(0.45), Y(0.5), X(0.85), Y(0.5), 0.10 * h, a), Red);            // arrow shaft
        c.fill(polygon({{X(1.0), Y(0.5)}, {X(0.78), Y(0.30)}, {X(0.78), Y(0.70)}}), Red);
    });
}
void engineKey(Canvas& c) {
    footerFace(c);
    const double a = c.aspect();
    inSquare(c, [&](double x0, double y0, double w, double h) {
        const double cx = x0 + w / 2, cy = y0 + h / 2;
        c.fill(disc(cx, cy, 0.28 * h, a), DarkGrey);
        for (int i = 0; i < 8; ++i) {
            const double ang = i * kPi / 4;
            c.fill(line(cx, cy, cx + 0.46 * h * std::cos(ang) / a, cy - 0.46 * h * std::sin(ang), 0.14 * h, a),
                   DarkGrey);
        }
        c.fill(disc(cx, cy, 0.12 * h, a), PaleGrey);
    });
}
void emptyKey(Canvas& c) { footerFace(c); }
void homeKey(Canvas& c) {
    footerFace(c);
    inSquare(c, [&](double x0, double y0, double w, double h) {
        auto X = [&](double u) { return x0 + u * w; };
        auto Y = [&](double v) { return y0 + v * h; };
        c.fill(polygon({{X(0.5), Y(0.02)}, {X(0.0), Y(0.48)}, {X(1.0), Y(0.48)}}), Red);
        c.fill(rect(X(0.14), Y(0.46), X(0.86), Y(0.98)), DarkBlue);
        c.fill(rect(X(0.40), Y(0.62), X(0.60), Y(0.98)), Wood);
    });
}
void alarmKey(Canvas& c) {
    footerFace(c);
    inSquare(c, [&](double x0, double y0, double w, double h) {
        auto X = [&](double u) { return x0 + u * w; };
        auto Y = [&](double v) { return y0 + v * h; };
        c.fill(polygon({{X(0.5), Y(0.02)}, {X(0.0), Y(0.95)}, {X(1.0), Y(0.95)}}), Red);
        c.fill(polygon({{X(0.5), Y(0.20)}, {X(0.15), Y(0.85)}, {X(0.85), Y(0.85)}}), Yellow);
        c.fill(rect(X(0.45), Y(0.36), X(0.55), Y(0.66)), Black);
        c.fill(rect(X(0.45), Y(0.71), X(0.55), Y(0.79)), Black);
    });
}
void printKey(Canvas& c) {
    footerFace(c);
    inSquare(c, [&](double x0, double y0, double w, double h) {
        auto X = [&](double u) { return x0 + u * w; };
        auto Y = [&](double v) { return y0 + v * h; };
        c.fill(rect(X(0.22), Y(0.02), X(0.78), Y(0.35)), White);                     // paper in
        c.fill(rect(X(0.0), Y(0.32), X(1.0), Y(0.72)), DarkGrey);                     // body
        c.fill(rect(X(0.80), Y(0.40), X(0.90), Y(0.48)), Green);                      // lamp
        c.fill(rect(X(0.22), Y(0.60), X(0.78), Y(0.98)), White);                      // paper out
        c.fill(rect(X(0.30), Y(0.72), X(0.70), Y(0.76)), Black);
        c.fill(rect(X(0.30), Y(0.84), X(0.64), Y(0.88)), Black);
    });
}
void helpKey(Canvas& c) {
    footerFace(c);
    const double a = c.aspect();
    inSquare(c, [&](double x0, double y0, double w, double h) {
        const double cx = x0 + w / 2;
        c.fill(disc(cx, y0 + h / 2, 0.5 * h, a), DarkBlue);
        c.fill(arc(cx, y0 + 0.36 * h, 0.12 * h, 0.22 * h, -0.0001, 1.0 * kPi, a), White);
        c.fill(arc(cx, y0 + 0.36 * h, 0.12 * h, 0.22 * h, 1.5 * kPi, 2.0 * kPi, a), White);
        c.fill(rect(cx - 0.05 * w, y0 + 0.45 * h, cx + 0.05 * w, y0 + 0.66 * h), White);
        c.fill(disc(cx, y0 + 0.80 * h, 0.065 * h, a), White);
    });
}
// A line chart on two axes: the trend.
void trendKey(Canvas& c) {
    footerFace(c);
    const double a = c.aspect();
    inSquare(c, [&](double x0, double y0, double w, double h) {
        auto X = [&](double u) { return x0 + u * w; };
        auto Y = [&](double v) { return y0 + v * h; };
        c.fill(rect(X(0.04), Y(0.02), X(0.12), Y(0.98)), DarkGrey);  // value axis
        c.fill(rect(X(0.04), Y(0.90), X(1.0), Y(0.98)), DarkGrey);   // time axis
        const std::array<std::pair<double, double>, 5> pts = {{{0.18, 0.72}, {0.38, 0.48}, {0.56, 0.60}, {0.76, 0.26}, {0.96, 0.12}}};
        for (std::size_t i = 0; i + 1 < pts.size(); ++i)
            c.fill(line(X(pts[i].first), Y(pts[i].second), X(pts[i + 1].first), Y(pts[i + 1].second), 0.10 * h, a), DarkBlue);
    });
}
void infoKey(Canvas& c) {
    footerFace(c);
    const double a = c.aspect();
    inSquare(c, [&](double x0, double y0, double w, double h) {
        const double cx = x0 + w / 2;
        c.fill(disc(cx, y0 + h / 2, 0.5 * h, a), DarkBlue);
        c.fill(disc(cx, y0 + 0.24 * h, 0.08 * h, a), White);
        c.fill(rect(cx - 0.07 * w, y0 + 0.40 * h, cx + 0.07 * w, y0 + 0.80 * h), White);
    });
}
// A wrench: the service.
void serviceKey(Canvas& c) {
    footerFace(c);
    const double a = c.aspect();
    inSquare(c, [&](double x0, double y0, double w, double h) {
        auto X = [&](double u) { return x0 + u * w; };
        auto Y = [&](double v) { return y0 + v * h; };
        c.fill(line(X(0.12), Y(0.88), X(0.62), Y(0.38), 0.18 * h, a), DarkGrey);
        c.fill(disc(X(0.70), Y(0.30), 0.28 * h, a), DarkGrey);
        c.fill(polygon({{X(0.70), Y(0.30)}, {X(0.78), Y(-0.05)}, {X(1.05), Y(0.22)}}), PaleGrey);  // the jaw
        c.fill(disc(X(0.70), Y(0.30), 0.09 * h, a), PaleGrey);
    });
}
// A raised hand: manual operation.
void manualKey(Canvas& c) {
    footerFace(c);
    const double a = c.aspect();
    inSquare(c, [&](double x0, double y0, double w, double h) {
        auto X = [&](double u) { return x0 + u * w; };
        auto Y = [&](double v) { return y0 + v * h; };
        const std::array<std::array<double, 4>, 5> fingers = {{
            {0.30, 0.55, 0.30, 0.14}, {0.45, 0.55, 0.45, 0.04}, {0.60, 0.55, 0.60, 0.08},
            {0.74, 0.58, 0.74, 0.20}, {0.22, 0.80, 0.08, 0.52},  // the last is the thumb
        }};
        for (const auto& [fx0, fy0, fx1, fy1] : fingers) c.fill(line(X(fx0), Y(fy0), X(fx1), Y(fy1), 0.15 * h, a), Brown);
        c.fill(rect(X(0.22), Y(0.45), X(0.82), Y(0.98)), Brown);
        for (const auto& [fx0, fy0, fx1, fy1] : fingers) c.fill(line(X(fx0), Y(fy0), X(fx1), Y(fy1), 0.08 * h, a), Wood);
        c.fill(rect(X(0.26), Y(0.50), X(0.78), Y(0.93)), Wood);
    });
}
// Footer key 3: a key symbol and the password level it was drawn for.
void levelKey(Canvas& c, int level) {
    footerFace(c);
    const double a = c.aspect();
    inSquare(c, [&](double x0, double y0, double w, double h) {
        auto X = [&](double u) { return x0 + u * w; };
        auto Y = [&](double v) { return y0 + v * h; };
        c.fill(ring(X(0.20), Y(0.30), 0.08 * h, 0.20 * h, a), Orange);
        c.fill(rect(X(0.18), Y(0.26), X(0.62), Y(0.34)), Orange);
        c.fill(rect(X(0.50), Y(0.26), X(0.56), Y(0.46)), Orange);
        digit(c, level, X(0.62), Y(0.45), X(0.98), Y(0.98), DarkBlue);
    });
}
// A key whose name the generator does not know: a neutral face with a dot.
void genericKey(Canvas& c) {
    footerFace(c);
    c.fill(disc(0.5, 0.5, 0.18, c.aspect()), DarkGrey);
}

// --- output -------------------------------------------------------------------------------------

bool writeGif(const fs::path& path, const Canvas& c) {
    fs::create_directories(path.parent_path());
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.string().c_str(), false, &err);
    if (!gif) {
        std::cerr << "cannot write " << path << ": " << GifErrorString(err) << "\n";
        return false;
    }
    std::array<GifColorType, 16> colours{};
    for (std::size_t i = 0; i < kPalette.size(); ++i) colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
    ColorMapObject* map = GifMakeMapObject(16, colours.data());
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, c.width(), c.height(), 4, 0, map) == GIF_OK;
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    gcb.DelayTime = 0;
    gcb.TransparentColor = Clear;
    GifByteType ext[4];
    const std::size_t n = EGifGCBToExtension(&gcb, ext);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
    ok = ok && EGifPutImageDesc(gif, 0, 0, c.width(), c.height(), false, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(static_cast<std::size_t>(c.width()));
    for (int y = 0; ok && y < c.height(); ++y) {
        std::copy_n(c.pixels().begin() + static_cast<std::ptrdiff_t>(y) * c.width(), c.width(), row.begin());
        ok = EGifPutLine(gif, row.data(), c.width()) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
    if (!ok) std::cerr << "failed writing " << path << "\n";
    return ok;
}

void put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& b, unsigned long v) {
    put16(b, static_cast<unsigned>(v & 0xFFFF));
    put16(b, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

// A placeable Windows metafile built record by record. Objects (pens, brushes) take the lowest free
// slot of the object table, as a player assigns them; the header states the largest table used.
class Metafile {
public:
    Metafile(int width, int height) : w_(width), h_(height) {
        record(0x020B, {0, 0});                                                  // SetWindowOrg(y, x)
        record(0x020C, {static_cast<unsigned>(h_), static_cast<unsigned>(w_)});  // SetWindowExt(y, x)
        record(0x0106, {2});                                                     // SetPolyFillMode(WINDING)
    }
    // A pen of the given width in logical units; style 0 is solid, 5 draws nothing.
    int pen(unsigned style, unsigned width, Rgb colour) {
        return create(0x02FA, {style, width, 0, colourLow(colour), colour.b});
    }
    int brush(Rgb colour) { return create(0x02FC, {0, colourLow(colour), colour.b, 0}); }
    void select(int object) { record(0x012D, {static_cast<unsigned>(object)}); }
    void remove(int object) {
        record(0x01F0, {static_cast<unsigned>(object)});
        slots_[static_cast<std::size_t>(object)] = false;
    }
    void rectangle(int left, int top, int right, int bottom) {
        record(0x041B, {u(bottom), u(right), u(top), u(left)});
    }
    void polygon(const std::vector<std::pair<int, int>>& pts) { poly(0x0324, pts); }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> b;
        put32(b, 0x9AC6CDD7UL);  // placeable key
        put16(b, 0);             // handle
        put16(b, 0);             // bounding box left, top, right, bottom
        put16(b, 0);
        put16(b, static_cast<unsigned>(w_));
        put16(b, static_cast<unsigned>(h_));
        put16(b, 1440);  // units per inch
        put32(b, 0);     // reserved
        unsigned sum = 0;
        for (std::size_t i = 0; i < 20; i += 2) sum ^= static_cast<unsigned>(b[i] | (b[i + 1] << 8));
        put16(b, sum);

        std::vector<std::vector<unsigned>> all = records_;
        all.push_back({0x0000});  // end of file
        unsigned long words = 9, maxRecord = 0;
        for (const auto& r : all) {
            const unsigned long size = 2 + r.size();  // size (2 words) + function + parameters
            words += size;
            maxRecord = std::max(maxRecord, size);
        }
        put16(b, 1);       // metafile type: in memory
        put16(b, 9);       // header size in words
        put16(b, 0x0300);  // version
        put32(b, words);
        put16(b, static_cast<unsigned>(maxObjects_));
        put32(b, maxRecord);
        put16(b, 0);
        for (const auto& r : all) {
            put32(b, 2 + r.size());
            for (unsigned v : r) put16(b, v);
        }
        return b;
    }

private:
    static unsigned u(int v) { return static_cast<unsigned>(v) & 0xFFFF; }
    static unsigned colourLow(Rgb c) { return static_cast<unsigned>(c.r) | (static_cast<unsigned>(c.g) << 8); }
    void record(unsigned function, std::vector<unsigned> params) {
        params.insert(params.begin(), function);
        records_.push_back(std::move(params));
    }
    int create(unsigned function, std::vector<unsigned> params) {
        record(function, std::move(params));
        std::size_t slot = 0;
        while (slot < slots_.size() && slots_[slot]) ++slot;
        if (slot == slots_.size()) slots_.push_back(false);
        slots_[slot] = true;
        maxObjects_ = std::max(maxObjects_, slots_.size());
        return static_cast<int>(slot);
    }
    void poly(unsigned function, const std::vector<std::pair<int, int>>& pts) {
        std::vector<unsigned> params = {static_cast<unsigned>(pts.size())};
        for (const auto& [x, y] : pts) {
            params.push_back(u(x));
            params.push_back(u(y));
        }
        record(function, std::move(params));
    }

    int w_, h_;
    std::vector<std::vector<unsigned>> records_;
    std::vector<bool> slots_;
    std::size_t maxObjects_ = 0;
};

// The footer key face of the GIF pictures (a light grey rim round a pale face), then a symbol in
// the square in its middle: points in unit coordinates of that square, filled with `fill` and
// outlined with a pen of `edge`.
std::vector<std::uint8_t> footerMetafile(const std::vector<std::pair<double, double>>& symbol, Rgb fill, Rgb edge) {
    constexpr int W = 1000, H = 900;  // the footer pictures' 100:90
    Metafile m(W, H);
    const int none = m.pen(5, 0, kPalette[Black]);
    m.select(none);
    const int rim = m.brush(kPalette[LightGrey]);
    m.select(rim);
    m.rectangle(0, 0, W, H);
    const int face = m.brush(kPalette[PaleGrey]);
    m.select(face);
    m.rectangle(W * 4 / 100, H * 5 / 100, W * 96 / 100, H * 95 / 100);
    m.remove(rim);
    m.remove(face);

    const int side = H * 70 / 100, x0 = (W - side) / 2, y0 = (H - side) / 2;
    std::vector<std::pair<int, int>> pts;
    for (const auto& [u, v] : symbol)
        pts.emplace_back(x0 + static_cast<int>(std::lround(u * side)), y0 + static_cast<int>(std::lround(v * side)));
    const int outline = m.pen(0, 12, edge);
    const int inside = m.brush(fill);
    m.select(outline);
    m.select(inside);
    m.polygon(pts);
    m.select(none);
    m.remove(outline);
    m.remove(inside);
    m.remove(none);
    return m.bytes();
}

// OK: a green tick. ESC: a red cross.
const std::vector<std::pair<double, double>> kTick = {{0.02, 0.56}, {0.18, 0.40}, {0.40, 0.62}, {0.82, 0.10},
                                                      {0.98, 0.26}, {0.40, 0.92}};
const std::vector<std::pair<double, double>> kCross = {{0.08, 0.22}, {0.22, 0.08}, {0.50, 0.36}, {0.78, 0.08},
                                                       {0.92, 0.22}, {0.64, 0.50}, {0.92, 0.78}, {0.78, 0.92},
                                                       {0.50, 0.64}, {0.22, 0.92}, {0.08, 0.78}, {0.36, 0.50}};

bool writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) std::cerr << "failed writing " << path << "\n";
    return static_cast<bool>(f);
}

int scaled(int designPixels, int resolution) {
    return std::max(1, static_cast<int>(std::lround(designPixels * resolution / 1280.0)));
}

// Turns a project-relative name with "\" into a path below the project folder.
fs::path projectPath(const fs::path& project, std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return project / name;
}

std::string lower(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Footer pictures by name: the symbol follows a word in the file name.
Drawing footerDrawing(const std::string& name) {
    const std::string n = lower(name);
    if (n.find("exit") != std::string::npos) return exitKey;
    if (n.find("engine") != std::string::npos) return engineKey;
    if (n.find("empty") != std::string::npos) return emptyKey;
    if (n.find("home") != std::string::npos) return homeKey;
    if (n.find("alarm") != std::string::npos) return alarmKey;
    if (n.find("print") != std::string::npos) return printKey;
    if (n.find("help") != std::string::npos) return helpKey;
    if (n.find("trend") != std::string::npos) return trendKey;
    if (n.find("info") != std::string::npos) return infoKey;
    if (n.find("service") != std::string::npos) return serviceKey;
    if (n.find("manual") != std::string::npos) return manualKey;
    return genericKey;
}

// Reads the [Footer] section of a settings file: key name -> value.
std::map<std::string, std::string> footerEntries(const fs::path& ini) {
    std::map<std::string, std::string> out;
    std::ifstream f(ini);
    std::string line, section;
    while (std::getline(f, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            section = lower(line.substr(1, line.find(']') - 1));
            continue;
        }
        const auto eq = line.find('=');
        if (section != "footer" || eq == std::string::npos) continue;
        out[lower(line.substr(0, eq))] = line.substr(eq + 1);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string projectArg, settings;
    CLI::App app{"Draws the example project's pictures: the library's and the footer's GIF pictures at 800, 1024 "
                 "and 1280 pixels, and the footer's OK and ESC metafiles"};
    app.set_version_flag("--version", TAVOLINE_VERSION);
    app.add_option("project", projectArg, "Project folder to write the pictures into")->required();
    app.add_option("settings", settings, "Settings file whose [Footer] pictures are drawn too")
        ->check(CLI::ExistingFile);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end well; every other parse error is a usage error.
        return app.exit(e) == 0 ? 0 : 2;
    }
    const fs::path project = projectArg;
    const std::string lib = "Tavoline";
    int written = 0;
    bool ok = true;
    auto emit = [&](const fs::path& p, int w, int h, const Drawing& d) {
        Canvas c(w, h);
        d(c);
        ok = writeGif(p, c) && ok;
        ++written;
    };

    struct Icon {
        std::string piece;  // between library + "_" and "_" + resolution
        int w, h;           // pixels at 1280
        Drawing draw;
    };
    const std::vector<Icon> libraryIcons = {
        {"Key1", 29, 29, bars},
        {"Key2", 41, 25, resetKey},
        {"Key3", 15, 19, pencil},
        {"Key4", 27, 18, info},
        {"Key0", 24, 24, rowReset},
        {"Info", 24, 24, info},
        {"+", 48, 48, [](Canvas& c) { zoomKey(c, true); }},
        {"-", 48, 48, [](Canvas& c) { zoomKey(c, false); }},
        {"Part0", 28, 28, clockSymbol},
        {"Part1", 28, 28, gear},
        {"Part2", 28, 28, drop},
        {"Part3", 28, 28, counter},
    };
    constexpr int kFooterW = 100, kFooterH = 90;

    // Footer pictures: the fixed ones, then those the settings file names.
    std::map<std::string, Drawing> footer = {  // front part of the name, before the resolution
        {"Standard\\F_Exit_", exitKey},   {"Standard\\F_engine_", engineKey}, {"Standard\\empty_", emptyKey},
        {"Standard\\F_Home_", homeKey},   {"Standard\\F_Alarm_", alarmKey},   {"Standard\\F_Print_", printKey},
        {"Standard\\F_Help_", helpKey},   {"Standard\\F_Trend_", trendKey}, {"Standard\\F_Info_", infoKey},
        {"Standard\\F_Service_", serviceKey}, {"Standard\\F_Manual_", manualKey},
    };
    std::string key3Front = "Standard\\F_Key3_";
    if (!settings.empty()) {
        for (const auto& [key, value] : footerEntries(settings)) {
            if (key == "f3") {
                if (!value.empty()) key3Front = value;
                continue;
            }
            // "Standard\F_Home_1280.gif": the part before the resolution names every size.
            static const std::array<std::string, 3> suffixes = {"_1280.gif", "_1024.gif", "_800.gif"};
            bool done = false;
            for (const auto& s : suffixes)
                if (value.size() > s.size() && lower(value.substr(value.size() - s.size())) == lower(s)) {
                    footer[value.substr(0, value.size() - s.size() + 1)] = footerDrawing(value);
                    done = true;
                }
            if (!done && lower(fs::path(value).extension().string()) == ".gif")
                emit(projectPath(project, value), kFooterW, kFooterH, footerDrawing(value));
        }
    }

    for (int r : {800, 1024, 1280}) {
        const std::string res = std::to_string(r);
        for (const auto& i : libraryIcons)
            emit(project / lib / (lib + "_" + i.piece + "_" + res + ".gif"), scaled(i.w, r), scaled(i.h, r), i.draw);
        for (const auto& [front, draw] : footer)
            emit(projectPath(project, front + res + ".gif"), scaled(kFooterW, r), scaled(kFooterH, r), draw);
        for (int level = 0; level <= 5; ++level)
            emit(projectPath(project, key3Front + std::to_string(level) + "_" + res + ".gif"), scaled(kFooterW, r),
                 scaled(kFooterH, r), [level](Canvas& c) { levelKey(c, level); });
    }
    ok = writeFile(project / "Standard" / "OK.wmf", footerMetafile(kTick, kPalette[Green], {0x1A, 0x5C, 0x1A})) && ok;
    ok = writeFile(project / "Standard" / "ESC.wmf", footerMetafile(kCross, kPalette[Red], {0x80, 0x10, 0x10})) && ok;
    std::cout << written << " pictures and 2 WMF files written below " << project.string() << "\n";
    return ok ? 0 : 1;
}
