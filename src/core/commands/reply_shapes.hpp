#pragma once
// What every command answers and every event carries, member by member: the contract the page's
// command table (page/src/shell/commands.ts) is checked against. A body's JSON writer and its
// shape here change together; the tests check every reply and event they see against it.

#include <span>
#include <string_view>

#include "base/json_shape.hpp"

namespace kelpo::core {

struct EventShape {
  std::string_view name;
  // The window the event is sent to; empty: every window.
  std::string_view window;
  json::Shape payload;
};

// The reply of a command of the table; null for a name that is none.
const json::Shape* reply_shape(std::string_view command);

// Every event the program sends to the page.
std::span<const EventShape> event_shapes();
// The payload of an event; null for a name that is none of them.
const json::Shape* event_shape(std::string_view event);

}  // namespace kelpo::core
