#pragma once
// Log lines carry user ids, meeting ids and server addresses, so log folders
// and files are the user's alone: folders 0700, files 0600, whatever the
// process's umask, and older ones of looser modes are tightened when used.

#include <string>
#include <system_error>

// Creates `path` and its missing parents with mode 0700 and tightens `path`
// itself (and the program's own folders on its way) to 0700 when they already
// exist. False (with `ec`) when it cannot.
bool ATHLogCreatePrivateDirectory(const std::string& path, std::error_code& ec);

// open(2) of a log file with O_CLOEXEC added: created 0600, and an existing
// file of ours tightened to 0600. -1 with errno on failure.
int ATHLogOpenPrivateFile(const std::string& path, int flags);

// Creates the file when it is missing (as above) and closes it again.
bool ATHLogTouchPrivateFile(const std::string& path);
