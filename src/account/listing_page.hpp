#pragma once
// The reader of the object store's listing pages. A large job's listing is read every 15 s, so
// it is read with a fast parser, with the checks every strict reading of ours makes.

#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "sync/object_store.hpp"

namespace kelpo::account {

// Reads listing pages one after another, keeping the parser's memory between them; `release`
// gives it back once a listing is over. One thread at a time.
class ListingPageReader {
 public:
  ListingPageReader();
  ~ListingPageReader();
  ListingPageReader(const ListingPageReader&) = delete;
  ListingPageReader& operator=(const ListingPageReader&) = delete;

  // One listing page's JSON: `items` (objects with text `path` and `etag`), `hasMore` (true or
  // false when present), `next` (text or null when present). Refused as the strict reading of
  // every record refuses (json::sax_parse_strict): a byte-order mark, text that is not valid
  // UTF-8, a NUL byte, anything but one JSON value with blanks around it, nesting deeper than
  // json::kMaxDepth, a number out of a double's range, and a member name given twice in any
  // object, also inside the members it does not read.
  Result<sync::ObjectPage> read(std::string_view body);

  void release();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace kelpo::account
