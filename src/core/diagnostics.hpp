#pragma once
// The diagnostics log: one English line per event in "diagnostics.log" of the data folder.

#include <string_view>

namespace kelpo::core {

// Appends "<UTC time> <message>\n". Never fails to its caller; lines from several threads are
// serialised so none is lost or mixed. The file is cut to its newer half once it grows past
// 65,536 bytes.
void append_diagnostic(std::string_view message);

}  // namespace kelpo::core
