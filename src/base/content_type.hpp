#pragma once
// The content type of a page file, chosen by the embedding tool when the page is built into the
// executable.

#include <string_view>

namespace kelpo {

// The content type served for a page file, by its name's extension (case-insensitive).
std::string_view content_type_for(std::string_view file_name);

}  // namespace kelpo
