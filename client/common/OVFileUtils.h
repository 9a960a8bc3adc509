#pragma once
// File helpers of the crash and feedback archives.

#include <optional>
#include <string>
#include <vector>

class OVFileUtils {
public:
    // Every entry below `dir`, at any depth, that is not a directory.
    static std::vector<std::string> filesInDirectory(const std::string& dir);
    // "<the user's temporary directory>/<name>.zip" after deleting whatever is
    // there; nullopt for an empty name or a name with a folder in it.
    static std::optional<std::string> tempZipPathForName(const std::string& name);
    // Deletes a file or folder when it exists; errors are ignored.
    static void removeFile(const std::string& path);
    // Zips `files` (stored by file name) into `zipPath`; false on any failure.
    static bool createZipFileAtPath(const std::string& zipPath, const std::vector<std::string>& files);
};
