#pragma once
// Command lines inside the desktop's files: the string values and Exec keys of Desktop Entry
// files (autostart entries, Dolphin's service menus, Nemo's actions) and the words of a small
// sh script (GNOME Files' scripts). Writers quote every argument so that a program path with
// blanks, quotes, '$', '%', backslashes or any other letter reaches the program unchanged; the
// readers take back exactly what the writers write, and the program uses them to recognise its
// own files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::platform {

// A text as a string value of a Desktop Entry file: a backslash doubled, line feed, tab and
// carriage return as \n, \t and \r, a blank at the start as \s.
std::string entry_value(std::string_view text);
// The text of a raw string value; none for a backslash that starts no escape of the format.
std::optional<std::string> entry_value_text(std::string_view raw);

// One argument of an Exec key (the text before entry_value): in double quotes, with '"', '`',
// '$' and '\' escaped by a backslash, and '%' written "%%" as the field codes require.
std::string exec_argument(std::string_view argument);
// The same quoting for Nemo, which has no field codes of the format: a '%' is followed by a
// closing and an opening quote ("%\"\""), so that no '%' in it starts one of Nemo's own codes.
std::string nemo_exec_argument(std::string_view argument);

// The arguments of an Exec key's text (after entry_value_text): "%%" as '%' (any other field
// code: none), then the words as command_words splits them.
std::optional<std::vector<std::string>> exec_arguments(std::string_view exec);

// One word of an sh command line: in single quotes, each single quote as '\''.
std::string shell_word(std::string_view word);

// The words of a command line as sh splits it when it only quotes: blanks and tabs separate,
// '...' is taken as it stands, "..." with a backslash before '"', '\', '$', '`' or a line feed
// taken as that character, and a backslash outside quotes takes the next character. None for an
// unclosed quote or an unquoted character that sh or a file manager would read as more than a
// letter ($ ` ; & | < > ( ) * ? [ ] # ~ line feed).
std::optional<std::vector<std::string>> command_words(std::string_view line);

}  // namespace kelpo::platform
