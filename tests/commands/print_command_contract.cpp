// print-command-contract: prints the native side's half of the contract
// with the page as one JSON object, for the page's test that compares it
// with its own tables (ui/src/commandContract.contract.ts):
//
//   {"commands": [{"name": ..., "arguments": [key, ...]}, ...],
//    "errors": {"vault": [{"code": ..., "message": ...}, ...], ...}}
//
// The commands and their argument keys come from the dispatcher's table,
// the codes and messages from each subsystem's error table.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "commands/error_tables.h"

int main() {
  using nlohmann::json;
  json commands = json::array();
  for (const quillory::commands::CommandEntry& command : quillory::commands::command_table()) {
    json arguments = json::array();
    for (std::string_view key : command.arguments) arguments.push_back(std::string(key));
    commands.push_back({{"name", std::string(command.name)}, {"arguments", std::move(arguments)}});
  }
  json errors = json::object();
  for (const auto& table : quillory::commands::testing::native_error_tables()) {
    json rows = json::array();
    for (const auto& row : table.rows) rows.push_back({{"code", row.code}, {"message", row.message}});
    errors[std::string(table.name)] = std::move(rows);
  }
  std::cout << json{{"commands", std::move(commands)}, {"errors", std::move(errors)}}.dump() << '\n';
  return std::cout.good() ? 0 : 1;
}
