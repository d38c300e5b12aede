// parse_import_csv on generated exports: 5000 rows of each layout, a 5 MiB
// file (5000 rows with long quoted notes) read whole, and a 5 MiB header
// row of empty cells. Throughput in
// bytes per second; the 5000-row parse should stay well under 20 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "csv_import/csv_format.h"
#include "csv_import/import_file.h"
#include "csv_import/parse_import.h"

namespace quillory::csv_import {
namespace {

// Every layout and the 5 MiB file have this many data rows; each parse check compares rows.size()
// with it, so the header row is not counted.
constexpr std::size_t kRows = 5000;

// Each row gets its own password: the index times 7919 goes into the middle, so row 2 gives
// "Pw-15838x!Q9#zK2&rT".
std::string password_for(std::size_t i) {
  return "Pw-" + std::to_string(i * 7919) + "x!Q9#zK2&rT";
}

// Writes the layout's header line and then `rows` lines with the same cells in the same order.
// Only the Firefox case quotes cells, so the other layouts are parsed without any quoting.
std::string export_of(CsvFormat format, std::size_t rows) {
  std::string text;
  switch (format) {
    case CsvFormat::Apple:
      text = "Title,URL,Username,Password,Notes,OTPAuth\n";
      for (std::size_t i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        // Every fourth row (i % 4 == 0) carries an otpauth URI. The others leave the last cell
        // empty, so every row still has six cells.
        text += "site" + n + ".example.com (user" + n + "),https://site" + n + ".example.com/,user" + n +
                "@mail.example," + password_for(i) + ",," +
                (i % 4 == 0 ? "otpauth://totp/Site:user?secret=JBFHX9CSUMMI2IFV&issuer=Site" : "") + "\n";
      }
      break;
    case CsvFormat::Bitwarden:
      text =
          "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_"
          "totp\n";
      for (std::size_t i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        // Eleven cells per row, matching the header. The one-time secret is filled on every fourth
        // row only, as in the Apple case.
        text += "Work,,login,Site " + n + ",,,0,https://site" + n + ".example.com/login,user" + n + "," +
                password_for(i) + "," + (i % 4 == 0 ? "JBFHX9CSUMMI2IFV" : "") + "\n";
      }
      break;
    case CsvFormat::Firefox:
      // Quoted header cells and CRLF line ends: this layout also covers quote handling and the
      // \r\n terminator. httpRealm is left empty and unquoted in every row.
      text =
          "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
          "\"timeLastUsed\",\"timePasswordChanged\"\r\n";
      for (std::size_t i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        text += "\"https://site" + n + ".example.com\",\"user" + n + "\",\"" + password_for(i) +
                "\",,\"https://site" + n + ".example.com\",\"{6a1c0e1e-" + n +
                "}\",\"1700000000000\",\"1700000000000\",\"1700000000000\"\r\n";
      }
      break;
    case CsvFormat::Chrome:
      // The trailing comma leaves the note cell empty, so each row has five cells like the header.
      text = "name,url,username,password,note\n";
      for (std::size_t i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        text += "site" + n + ".example.com,https://site" + n + ".example.com/,user" + n + "," +
                password_for(i) + ",\n";
      }
      break;
    case CsvFormat::OnePassword:
      text = "Title,Url,Username,Password,Notes\n";
      for (std::size_t i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        text += "Site " + n + ",https://site" + n + ".example.com,user" + n + "," + password_for(i) + ",\n";
      }
      break;
  }
  return text;
}

// 5000 Chrome rows whose quoted notes (line breaks, doubled quotes) fill the
// file to just under the 5 MiB limit, so every byte is read.
std::string five_mib_export() {
  const std::string header = "name,url,username,password,note\n";
  // Integer division rounds down, so 5000 rows of at most per_row bytes plus the 32-byte header
  // stay within kMaxImportFileBytes. With a 5,242,880-byte limit: (5,242,880 - 32) / 5000 = 1048.
  const std::size_t per_row = (kMaxImportFileBytes - header.size()) / kRows;
  std::string text = header;
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    std::string row =
        "Site " + n + ",https://site" + n + ".example.com/,user" + n + "," + password_for(i) + ",\"";
    // The notes open with doubled quotes and a line break inside the quoted cell, so the parser
    // meets both of its escapes in every row.
    std::string notes = "Recovery codes and \"\"security questions\"\"\nfor site " + n + ": ";
    while (row.size() + notes.size() + 3 < per_row) notes += "lorem ipsum dolor sit amet \u00e9t\u00e9, ";
    // The loop above only stops once notes is long enough, so this only cuts. It may cut inside a
    // two-byte character, which the loop below repairs.
    notes.resize(per_row - row.size() - 3, '.');
    // Never end on half a character: the export must stay UTF-8.
    for (auto it = notes.rbegin(); it != notes.rend() && (static_cast<unsigned char>(*it) & 0x80U) != 0;
         ++it) {
      *it = '.';
    }
    text += row + notes + "\"\n";
  }
  return text;
}

// The export is built once, outside the timing. Each iteration parses the whole text and marks the
// run failed unless it gets exactly kRows rows.
void parse_layout(benchmark::State& state, CsvFormat format) {
  const std::string text = export_of(format, kRows);
  for (auto _ : state) {
    auto preview = parse_import_csv(text);
    if (!preview.ok() || preview->rows.size() != kRows) state.SkipWithError("unexpected parse result");
    benchmark::DoNotOptimize(preview);
  }
  // Bytes processed are iterations times the file size, so the report shows throughput in bytes
  // per second.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}

// Registers one benchmark per layout, each named by its second argument.
BENCHMARK_CAPTURE(parse_layout, apple_5000_rows, CsvFormat::Apple)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_layout, bitwarden_5000_rows, CsvFormat::Bitwarden)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_layout, firefox_5000_rows, CsvFormat::Firefox)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_layout, chrome_5000_rows, CsvFormat::Chrome)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_layout, onepassword_5000_rows, CsvFormat::OnePassword)->Unit(benchmark::kMillisecond);

// The same check as parse_layout, on the file of long quoted multi-line notes.
void parse_import_csv_5mib(benchmark::State& state) {
  const std::string text = five_mib_export();
  for (auto _ : state) {
    auto preview = parse_import_csv(text);
    if (!preview.ok() || preview->rows.size() != kRows) state.SkipWithError("unexpected parse result");
    benchmark::DoNotOptimize(preview);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(parse_import_csv_5mib)->Unit(benchmark::kMillisecond);

// A 5 MiB file of commas: one header row of 5,242,880 cells (no line end),
// none of them a known column, answered with importUnknownFormat and the
// count.
void parse_import_csv_5mib_of_commas(benchmark::State& state) {
  // 5 << 20 is 5,242,880. The text is one byte shorter: n commas split into n + 1 empty cells, so
  // the expected column count is kFileBytes itself.
  constexpr std::size_t kFileBytes = std::size_t{5} << 20;
  const std::string text(kFileBytes - 1, ',');
  for (auto _ : state) {
    auto preview = parse_import_csv(text);
    // Here a parse that succeeds is the failure. The run expects the error, with every cell of the
    // header counted.
    if (preview.ok() || preview.error().column_count() != kFileBytes) {
      state.SkipWithError("expected importUnknownFormat with every cell counted");
    }
    benchmark::DoNotOptimize(preview);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(parse_import_csv_5mib_of_commas)->Unit(benchmark::kMillisecond);

// The command's whole path from the file's bytes: UTF-8 check, then parse.
void parse_import_bytes_5mib(benchmark::State& state) {
  const std::string text = five_mib_export();
  for (auto _ : state) {
    // parse_import_bytes takes its bytes by move, so each iteration needs a fresh copy. The copy
    // is made untimed, leaving only the check and the parse in the figure.
    state.PauseTiming();
    SecureBytes bytes = secure_bytes_from(text);
    state.ResumeTiming();
    auto preview = parse_import_bytes(std::move(bytes));
    if (!preview.ok() || preview->rows.size() != kRows) state.SkipWithError("unexpected parse result");
    benchmark::DoNotOptimize(preview);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(parse_import_bytes_5mib)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillory::csv_import
