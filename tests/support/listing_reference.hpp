#pragma once
// The listing page reader the program had before its fast one: the strict reading every record
// of ours gets (json::sax_parse_strict), with the page's rules in its handler. Kept as the
// reference the fast reader is held to, on the same inputs, by the tests and a fuzz target.

#include <string_view>

#include "base/error.hpp"
#include "sync/object_store.hpp"

namespace kelpo::test {

Result<sync::ObjectPage> read_object_page_reference(std::string_view body);

}  // namespace kelpo::test
