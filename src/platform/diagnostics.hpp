#pragma once
// The diagnostics log: one English line per event in "diagnostics.log" of the data folder. Every
// domain may append; a message never carries a secret.

#include <string_view>

#include "platform/data_folder.hpp"

namespace kelpo::platform {

// Appends "<UTC time> <message>\n". Never fails to its caller, and writes nothing without a
// data folder; lines from several threads are serialised so none is lost or mixed. The file is
// cut to its newer half once it grows past 65,536 bytes.
void append_diagnostic(const DataFolder& data, std::string_view message);

}  // namespace kelpo::platform
