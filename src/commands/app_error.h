// AppError: the one error object that every failing command answers with,
// {"code": <camelCase code>, "message": <English sentence>}, the two
// members in that order and nothing else.
//
// Every subsystem keeps its failures in one table of codes and messages.
// app_error() turns a value of any of them into the object: a plain table
// value through the error_code() and error_message() functions found next to
// its enumeration, or an error that carries a value of its own (the CSV
// import's column count) through its code() and message() members.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::commands {

template <class E>
concept ErrorTableValue = requires(E e) {
  { error_code(e) } -> std::convertible_to<std::string_view>;
  { error_message(e) } -> std::convertible_to<std::string_view>;
};

template <class E>
concept ErrorWithMembers = requires(const E& e) {
  { e.code() } -> std::convertible_to<std::string_view>;
  { e.message() } -> std::convertible_to<std::string_view>;
};

[[nodiscard]] inline nlohmann::json app_error_object(std::string_view code, std::string_view message) {
  // The tree keeps object members in name order, which puts "code" before
  // "message" as the object's form requires.
  nlohmann::json object = nlohmann::json::object();
  object["code"] = std::string(code);
  object["message"] = std::string(message);
  return object;
}

template <ErrorTableValue E>
[[nodiscard]] nlohmann::json app_error(E e) {
  return app_error_object(error_code(e), error_message(e));
}

template <ErrorWithMembers E>
requires(!ErrorTableValue<E>) [[nodiscard]] nlohmann::json app_error(const E& e) {
  const auto message = e.message();
  return app_error_object(e.code(), message);
}

}  // namespace quillory::commands
