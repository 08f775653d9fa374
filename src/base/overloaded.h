// A visitor made of several lambdas, one overload each, for std::visit.
#pragma once

namespace kavlo::base {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers that do not deduce aggregate arguments (clang 16).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace kavlo::base
