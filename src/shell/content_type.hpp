#pragma once

#include <string_view>

namespace kelpo::shell {

// The content type served for a page file, by its name's extension (case-insensitive).
std::string_view content_type_for(std::string_view file_name);

}  // namespace kelpo::shell
