#pragma once

#include <optional>
#include <string>

// Helpers that turn a declared property type ("NSArray<Foo *> *") into a
// class name ("FooArray"). The cursor advances over what was read.
bool ATHReadChar(const char*& cursor, char c);
bool ATHReadString(const char*& cursor, const char* s);
void ATHSkipWhitespace(const char*& cursor);
bool ATHIsIdentifierHead(char c);
bool ATHIsIdentifierTail(char c);
bool ATHParseSelectorIdentifier(const char*& cursor, std::string& out);
bool ATHParseArgumentIdentifier(const char*& cursor, std::string& out);
std::optional<std::string> ATHParseType(const char*& cursor);
