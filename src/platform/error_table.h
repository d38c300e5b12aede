// ErrorRow and the lookups every subsystem's error table is built from.
//
// A subsystem writes its failures once, as a constexpr array with one row
// per enumeration value in the enumeration's order, and checks that order
// with rows_in_value_order() in a static_assert beside the array; its
// error_code() and error_message() then find a value's row by its index.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillory {

template <class E>
struct ErrorRow {
  E value;
  std::string_view name;  // diagnostic name
  std::string_view code;  // camelCase, what the page tells failures apart by
  std::string_view message;
};

// True when row i describes value i. Works for any row with a `value`
// member, so a table whose rows carry more than ErrorRow can use it too.
template <class Row, std::size_t N>
constexpr bool rows_in_value_order(const Row (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(rows[i].value) != i) return false;
  }
  return true;
}

// The row of `e`; the table must be in value order (see above).
template <class Row, std::size_t N, class E>
constexpr const Row& error_row(const Row (&rows)[N], E e) {
  return rows[static_cast<std::size_t>(e)];
}

}  // namespace quillory
