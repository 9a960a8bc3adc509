#pragma once
// File-event sources, watched by one background thread (epoll and inotify).
//
// - readable(fd): the handler runs while the descriptor has data to read (or
//   has reached end of file / hung up). It is not re-armed until the handler
//   has returned, so the handler should read what it needs.
// - vnode(path, events): changes to a file, reported as a mask of
//   VnodeEvent bits: written, extended, attributes, deleted (the last link
//   was removed), renamed or moved. The file's current path is read when the
//   source is created; later renames are still reported.
//
// Like timers, sources are created suspended, start with resume(), and never
// run their handler after cancel() has returned. Dropping the last reference
// cancels the source. The source never closes the caller's descriptor.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dispatch/DispatchQueue.h"

namespace platform {

enum VnodeEvent : std::uint32_t {
    kVnodeWrite = 1u << 0,
    kVnodeExtend = 1u << 1,
    kVnodeAttrib = 1u << 2,
    kVnodeDelete = 1u << 3,
    kVnodeRename = 1u << 4,
};

class DispatchFileSource : public std::enable_shared_from_this<DispatchFileSource> {
public:
    // Returns nullptr when the descriptor cannot be watched.
    static std::shared_ptr<DispatchFileSource> readable(int fd, std::shared_ptr<DispatchQueue> queue);
    // Returns nullptr when the file cannot be watched (missing, no inotify).
    static std::shared_ptr<DispatchFileSource> vnode(const std::string& path, std::uint32_t events,
                                                     std::shared_ptr<DispatchQueue> queue);
    // Same, for an open descriptor (the path is found through /proc/self/fd).
    static std::shared_ptr<DispatchFileSource> vnodeForDescriptor(int fd, std::uint32_t events,
                                                                  std::shared_ptr<DispatchQueue> queue);
    ~DispatchFileSource();

    void setEventHandler(DispatchBlock handler);
    void setCancelHandler(DispatchBlock handler);
    void resume();
    void cancel();
    bool isCancelled() const;

    // In the event handler: the VnodeEvent bits gathered since the previous
    // handler call (0 for readable sources).
    std::uint32_t data() const;

    struct State;  // implementation detail

private:
    DispatchFileSource() = default;
    std::shared_ptr<State> state_;
};

}  // namespace platform
