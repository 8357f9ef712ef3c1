/*
 * Converts between plain text and the nested quoting of desktop files and sh lines. For an Exec
 * key the argument quoting goes on first and entry_value last; reading peels them off in the
 * opposite order, entry_value_text and then exec_arguments, which folds "%%" and leaves the
 * splitting to command_words. The functions share no state, and a reader answers none for text it
 * cannot take apart exactly.
 */
#include "platform/desktop_entry.hpp"

#include <utility>

namespace kelpo::platform {

std::string entry_value(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        // Only a blank at the very start would be lost after the '=', so two blanks and an "a"
        // become "\s a".
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> entry_value_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out.push_back(raw[i]);
      continue;
    }
    if (++i == raw.size()) return std::nullopt;
    switch (raw[i]) {
      case '\\':
        out.push_back('\\');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 's':
        out.push_back(' ');
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

namespace {

std::string double_quoted(std::string_view argument, std::string_view percent) {
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '%') {
      out += percent;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// Stricter than sh: '#' and '~' count inside a word too, so a#b is refused although sh would keep
// it.
bool special_unquoted(char c) {
  switch (c) {
    case '$':
    case '`':
    case ';':
    case '&':
    case '|':
    case '<':
    case '>':
    case '(':
    case ')':
    case '*':
    case '?':
    case '[':
    case ']':
    case '#':
    case '~':
    case '\n':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string exec_argument(std::string_view argument) { return double_quoted(argument, "%%"); }

// 50%f becomes "50%""f": two quoted pieces with no blank between, which command_words joins into
// one word again.
std::string nemo_exec_argument(std::string_view argument) { return double_quoted(argument, "%\"\""); }

std::optional<std::vector<std::string>> exec_arguments(std::string_view exec) {
  std::string line;
  line.reserve(exec.size());
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '%') {
      line.push_back(exec[i]);
      continue;
    }
    // A Nemo line with a '%' ends here too, since a quote follows the sign; command_words takes
    // such a line directly.
    if (i + 1 == exec.size() || exec[i + 1] != '%') return std::nullopt;
    line.push_back('%');
    ++i;
  }
  return command_words(line);
}

std::string shell_word(std::string_view word) {
  std::string out = "'";
  for (const char c : word) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::optional<std::vector<std::string>> command_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word`, because '' starts a word that stays empty and must still be returned
  // as an argument.
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::exchange(word, {}));
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word.append(line.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == line.size()) return std::nullopt;
        const char d = line[i];
        if (d == '"') break;
        // Before any other letter the backslash is kept as it is, so "a\b" stays a\b.
        if (d == '\\' && i + 1 < line.size()) {
          const char e = line[i + 1];
          if (e == '"' || e == '\\' || e == '$' || e == '`' || e == '\n') {
            // A backslash with a line feed vanishes whole, and the word goes on.
            if (e != '\n') word.push_back(e);
            ++i;
            continue;
          }
        }
        // '$' and '`' inside double quotes would still be expanded by sh.
        if (d == '$' || d == '`') return std::nullopt;
        word.push_back(d);
      }
    } else if (c == '\\') {
      if (++i == line.size()) return std::nullopt;
      if (line[i] != '\n') word.push_back(line[i]);
    } else if (special_unquoted(c)) {
      return std::nullopt;
    } else {
      word.push_back(c);
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace kelpo::platform
