#pragma once
// Checked 16-bit (Integer) and 32-bit (Long) integers: a result outside the width fails the step
// with "Overflow" instead of wrapping, as the controls' arithmetic requires.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>

#include <tavoline/failure.h>

namespace tavoline {

template <std::signed_integral T>
class Checked {
public:
    using value_type = T;
    constexpr Checked() = default;
    constexpr Checked(T v) : v_(v) {}  // NOLINT: a plain value of the same width always fits

    // From any wider integer: fails when it does not fit.
    static Checked from(std::int64_t v) {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) fail(FehlerNr::Ueberlauf);
        return Checked(static_cast<T>(v));
    }
    // From a floating value: rounded half to even, then checked.
    static Checked fromDouble(double d) {
        if (!std::isfinite(d)) fail(FehlerNr::Ueberlauf);
        const double r = std::nearbyint(d);  // default rounding mode: half to even
        if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
            r > static_cast<double>(std::numeric_limits<T>::max()))
            fail(FehlerNr::Ueberlauf);
        return Checked(static_cast<T>(r));
    }

    constexpr T value() const { return v_; }
    constexpr operator T() const { return v_; }  // NOLINT: reads as the plain value

    friend Checked operator+(Checked a, Checked b) { return from(std::int64_t{a.v_} + b.v_); }
    friend Checked operator-(Checked a, Checked b) { return from(std::int64_t{a.v_} - b.v_); }
    friend Checked operator*(Checked a, Checked b) { return from(std::int64_t{a.v_} * b.v_); }
    friend Checked operator+(Checked a, int b) { return from(std::int64_t{a.v_} + b); }
    friend Checked operator-(Checked a, int b) { return from(std::int64_t{a.v_} - b); }
    friend Checked operator*(Checked a, int b) { return from(std::int64_t{a.v_} * b); }
    friend Checked operator+(int a, Checked b) { return from(a + std::int64_t{b.v_}); }
    friend Checked operator-(int a, Checked b) { return from(a - std::int64_t{b.v_}); }
    friend Checked operator*(int a, Checked b) { return from(a * std::int64_t{b.v_}); }
    Checked operator-() const { return from(-std::int64_t{v_}); }
    Checked& operator+=(Checked b) { return *this = *this + b; }
    Checked& operator-=(Checked b) { return *this = *this - b; }


private:
    T v_{0};
};

using Integer = Checked<std::int16_t>;
using Long = Checked<std::int32_t>;

// Mixed widths widen to Long, as the runtime's arithmetic does.
inline Long operator+(Long a, Integer b) { return a + Long(b.value()); }
inline Long operator+(Integer a, Long b) { return Long(a.value()) + b; }
inline Long operator-(Long a, Integer b) { return a - Long(b.value()); }
inline Long operator*(Long a, Integer b) { return a * Long(b.value()); }

inline Integer CInt(double d) { return Integer::fromDouble(d); }
inline Long CLng(double d) { return Long::fromDouble(d); }

// Decimal text without spaces, "-" for negatives.
inline std::string text(Integer v) { return std::to_string(v.value()); }
inline std::string text(Long v) { return std::to_string(v.value()); }

}  // namespace tavoline
