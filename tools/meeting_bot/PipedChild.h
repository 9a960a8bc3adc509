#pragma once
// A child program whose standard input and output are pipes to this
// process: the bot's program as the driver starts it, and the share helper
// as the bot starts it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvane::testing::bot {

struct PipedChild {
    pid_t pid = 0;
    int toChild = -1;    // its standard input
    int fromChild = -1;  // its standard output
};

// Starts `args[0]` with `args` and the environment `env` ("NAME=value"
// each; this process's own when null), its standard error appended to
// `errorLog` when one is named (made readable by this user only; inherited
// otherwise). Nothing is left open
// when it does not start: false then, with `child` as it was. The child
// inherits no other end of the two pipes, so it sees the end of its input
// once this process closes `toChild`.
bool spawnPipedChild(const std::vector<std::string>& args, const std::vector<std::string>* env,
                     const std::string& errorLog, PipedChild& child);

}  // namespace orvane::testing::bot
