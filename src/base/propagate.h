// Error passing for std::expected: return the error of a failed step to the
// caller, converted by the caller's own function where the error types differ.
//
//   KAVLO_TRY(step());                       // void or ignored value
//   KAVLO_TRY_ASSIGN(auto frame, open());    // declares or assigns the value
//   KAVLO_TRY_MAP(step(), to_my_error);      // error converted on the way
//   KAVLO_TRY_ASSIGN_MAP(auto x, step(), to_my_error);
#pragma once

#include <expected>
#include <utility>

#define KAVLO_PROPAGATE_CONCAT_(a, b) a##b
#define KAVLO_PROPAGATE_NAME_(line) KAVLO_PROPAGATE_CONCAT_(kavlo_try_result_, line)

#define KAVLO_TRY(expr)                                                         \
  do {                                                                          \
    if (auto&& kavlo_try_r_ = (expr); !kavlo_try_r_)                            \
      return std::unexpected(std::move(kavlo_try_r_.error()));                  \
  } while (false)

#define KAVLO_TRY_MAP(expr, convert)                                            \
  do {                                                                          \
    if (auto&& kavlo_try_r_ = (expr); !kavlo_try_r_)                            \
      return std::unexpected(convert(std::move(kavlo_try_r_.error())));         \
  } while (false)

#define KAVLO_TRY_ASSIGN_IMPL_(tmp, lhs, expr, convert)                         \
  auto tmp = (expr);                                                            \
  if (!tmp) return std::unexpected(convert(std::move(tmp.error())));            \
  lhs = std::move(*tmp)

#define KAVLO_TRY_ASSIGN(lhs, expr) \
  KAVLO_TRY_ASSIGN_IMPL_(KAVLO_PROPAGATE_NAME_(__LINE__), lhs, expr, ::kavlo::propagate_detail::same)
#define KAVLO_TRY_ASSIGN_MAP(lhs, expr, convert) \
  KAVLO_TRY_ASSIGN_IMPL_(KAVLO_PROPAGATE_NAME_(__LINE__), lhs, expr, convert)

namespace kavlo::propagate_detail {

template <class E>
E&& same(E&& e) {
  return std::forward<E>(e);
}

}  // namespace kavlo::propagate_detail
