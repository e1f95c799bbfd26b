#pragma once
// The failure convention: a procedure runs its steps one at a time; a failing step is reported
// through FehlerMelden with the procedure's name and the procedure goes on with its next step.
//
//   Procedure p("WerteLesen");
//   p([&] { kopf = read("Ch1.T_tvl<.tvl_kopf>"); });      // a step
//   if (p.test([&] { return a > b; })) { ... }            // a conditional whose failing test passes
//
// A failing step leaves what it was to produce at its previous value.
#include <exception>
#include <string_view>
#include <utility>

namespace tavoline {

// Reports the exception in flight for the named procedure; never throws.
void reportCurrentFailure(std::string_view procedure) noexcept;

class Procedure {
public:
    explicit Procedure(std::string_view name) : name_(name) {}
    Procedure(const Procedure&) = delete;
    Procedure& operator=(const Procedure&) = delete;

    std::string_view name() const { return name_; }

    // One step.
    template <class F>
    void operator()(F&& step) noexcept {
        try {
            std::forward<F>(step)();
        } catch (...) {
            reportCurrentFailure(name_);
        }
    }

    // The test of a conditional: a failing test is reported and counts as passed, so the guarded
    // steps run next.
    template <class F>
    bool test(F&& condition) noexcept {
        try {
            return static_cast<bool>(std::forward<F>(condition)());
        } catch (...) {
            reportCurrentFailure(name_);
            return true;
        }
    }

private:
    std::string_view name_;
};

}  // namespace tavoline
