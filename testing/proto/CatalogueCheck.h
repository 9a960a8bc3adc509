#pragma once

// Test helpers for a protocol-buffers catalogue: compare the generated
// descriptor pool with a transcribed table of messages and enumerations, and
// check messages against hand-encoded wire bytes.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/message.h>

namespace catalogue_check {

// Table lines, continuation lines start with white space:
//   <full message name>: <number> <name> <type>; ...
//   enum <full enum name>: <number> <NAME>; ...
// A type is a scalar type ("uint64", "bytes", ...), the short name of a
// message or enumeration, "repeated <type>" or "map<key,value>".
// Checks that each message and enumeration exists with exactly those fields or
// values, that the files holding them are proto3 and define nothing that the
// table lacks. Returns one line per mismatch.
std::vector<std::string> compareWithPool(std::string_view table);

// Number of messages and enumerations in the table.
size_t countEntries(std::string_view table);

std::string fromHex(std::string_view hex);  // "0a 01 ff" -> bytes
std::string toHex(std::string_view bytes);

// A new generated message of the given full name; nullptr when unknown.
std::unique_ptr<google::protobuf::Message> newMessage(std::string_view fullName);

}  // namespace catalogue_check
