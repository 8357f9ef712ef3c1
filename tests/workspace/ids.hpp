#pragma once
// The company and the order most of the workspace's tests use: ids of the shape the program
// checks before it names a file after one.

namespace kelpo::workspace {

inline constexpr const char* kTenant = "7d0e6b1c-2f3a-4b5c-8d9e-0a1b2c3d4e5f";
inline constexpr const char* kJob = "0f8fad5b-d9cb-469f-a165-70867728950e";

}  // namespace kelpo::workspace
