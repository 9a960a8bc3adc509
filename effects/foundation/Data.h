#pragma once
// The owned byte buffer through which every resource reaches its reader, with
// a read cursor in the manner of an input stream. The bytes come from malloc
// so that a buffer can be handed out (takeBuffer) or adopted (fastSet).
//
// read and readLine throw std::runtime_error past the end; every caller
// inside the effects module catches it, nothing lets it leave the module.

#include <cstdint>
#include <string>
#include <vector>

namespace SaffraFilter {

class Data {
public:
    static const Data Null;

    Data();
    Data(const Data& other);
    Data(Data&& other) noexcept;
    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;
    ~Data();

    void move(Data& other);
    void clear();
    void copy(const unsigned char* bytes, unsigned long long n);
    // Adopts a malloc'ed array without copying; the previous bytes are not
    // released (the caller already disposed of them, e.g. through realloc).
    void fastSet(unsigned char* bytes, unsigned long long n);
    unsigned char* takeBuffer(unsigned long long* outSize);

    bool isNull() const { return bytes_ == nullptr || size_ == 0; }
    unsigned char* getBytes() const { return bytes_; }
    unsigned long long getSize() const { return size_; }

    bool eof() const { return pos_ >= size_; }
    bool good() const { return pos_ < size_; }
    unsigned long long tellg() const { return pos_; }
    unsigned long long gcount() const { return lastRead_; }
    bool seekg(unsigned long long offset, int whence);
    void read(char* dst, unsigned long len);
    void read(std::string& dst, uint32_t len);
    void readLine(char* dst, unsigned long len);

private:
    void release();
    bool canRead(unsigned long long len) const;

    unsigned char* bytes_ = nullptr;
    unsigned long long size_ = 0;
    unsigned long long pos_ = 0;
    unsigned long long lastRead_ = 0;
};

// Path helpers over resource paths.
void PathJoin(char* dir, const char* name);
void PathJoin(char* out, const char* dir, const char* name);
void PathJoin(std::string& out, const std::string& dir, const std::string& name);
bool GetParentPath(const char* path, char* out);
bool GetParentPath(const std::string& path, std::string& out);
std::string GetFileExtension(const std::string& path);
std::string GetPathWithoutFileExtension(const std::string& path);
bool TraverseFiles(std::string dir, int& count);
bool FindSpecifiedExtensionFilesPath(std::string dir, std::vector<std::string> paths, std::string extension);

}  // namespace SaffraFilter
