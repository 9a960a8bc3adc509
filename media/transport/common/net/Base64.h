#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class IFile;

// Base64 with the standard alphabet and "=" padding. Nothing is rejected:
// characters outside the alphabet decode as 0 bits.
class Base64 {
public:
    static const char bstr[];
    static const unsigned char rstr[128];

    // With lineBreak set, a "\n" goes in before a group whenever a positive
    // multiple of 76 characters has been written.
    void encode(const std::string& in, std::string& out, bool lineBreak = true) const;
    void encode(const char* in, size_t len, std::string& out, bool lineBreak = true) const;
    void encode(const unsigned char* in, size_t len, std::string& out, bool lineBreak = true) const;
    // Reads the stream three bytes at a time until a read returns nothing.
    void encode(FILE* in, std::string& out, bool lineBreak = true) const;
    // The same over a file abstraction, three bytes a read.
    void encode(IFile* in, std::string& out, bool lineBreak = true) const;

    void decode(const std::string& in, std::string& out) const;
    // Writes to buf (when not null) and stores the count in len.
    void decode(const std::string& in, unsigned char* buf, size_t& len) const;
    // Decoded size predicted from the text alone.
    size_t decode_length(const std::string& in) const;
};
