#pragma once
// Fixed-size arrays with their own lower bound; an index outside fails with "Subscript out of range".
#include <array>
#include <cstddef>

#include <tavoline/failure.h>

namespace tavoline {

template <class T, int Lo, int Hi>
class Array {
    static_assert(Hi >= Lo);

public:
    static constexpr int lower = Lo;
    static constexpr int upper = Hi;
    static constexpr std::size_t size() { return static_cast<std::size_t>(Hi - Lo + 1); }

    T& operator()(int i) { return d_[index(i)]; }
    const T& operator()(int i) const { return d_[index(i)]; }
    T& operator[](int i) { return d_[index(i)]; }
    const T& operator[](int i) const { return d_[index(i)]; }

    void fill(const T& v) { d_.fill(v); }
    auto begin() { return d_.begin(); }
    auto end() { return d_.end(); }
    auto begin() const { return d_.begin(); }
    auto end() const { return d_.end(); }

private:
    static std::size_t index(int i) {
        if (i < Lo || i > Hi) fail(FehlerNr::IndexAusserhalb);
        return static_cast<std::size_t>(i - Lo);
    }
    std::array<T, size()> d_{};
};

}  // namespace tavoline
