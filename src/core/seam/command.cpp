/*
 * Gives argument kinds and modes their text names and turns a command's failure into the page's
 * answer. failure_answer splits an Error in two: a non-empty detail causes one line on standard
 * error, and the text alone goes into the answer.
 */
#include "core/seam/command.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace kelpo::core {

std::string_view arg_kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::text:
      return "text";
    case ArgKind::optional_text:
      return "optional_text";
    case ArgKind::boolean:
      return "bool";
    case ArgKind::optional_bool:
      return "optional_bool";
    case ArgKind::optional_u32:
      return "optional_u32";
    case ArgKind::text_list:
      return "text_list";
    case ArgKind::storage_mode:
      return "storage_mode";
    case ArgKind::record:
      return "record";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

std::string_view mode_name(Mode mode) { return mode == Mode::sync ? "sync" : "async"; }

Answer failure_answer(std::string_view command, const Error& error) {
  // One write per line, so lines of tasks failing together do not mix.
  if (!error.detail.empty()) {
    const std::string line = fmt::format("kelpodesktop: {}: {}\n", command, error.describe());
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return std::unexpected(error.text);
}

}  // namespace kelpo::core
