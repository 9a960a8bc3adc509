#pragma once
// Where a resource named by an effect may be read or written. Documents, ext
// data and scripts come from outside; every path they name stays inside the
// effect's own package or folder. Names are normalised ("\" is "/", "." and
// empty steps dropped, ".." folded) and a name that is absolute outside the
// effect or climbs out of it is refused. Folders are checked through real
// paths, so a link inside the effect cannot lead out; entries of registered
// zip packages have no links and are checked by their names.

#include <string>

namespace SaffraFilter {

// The lexical form: "/" separators, no "." or empty steps, ".." folded
// where it can be (a leading ".." of a relative path stays), no trailing
// "/"; "" for an empty path.
std::string NormalizeResourcePath(const std::string& path);

// The path with links resolved: the real path of its longest leading part
// that exists, followed by the rest of it. Empty when the rest would need a
// ".." step (it could not be known where that leads).
std::string ResourceRealPath(const std::string& path);

// Whether `path` lies strictly under `root`, comparing their real paths
// (registered package entries: their normalised names).
bool IsResourcePathInside(const std::string& path, const std::string& root);

// Whether `path`, a path made by joining names from a description to
// `root`, still lies in `root` (the working folder when `root` is empty),
// judged on both folded: ".." steps may move within the folder but not out
// of it. Lexical only; links are not followed.
bool IsResourcePathWithin(const std::string& root, const std::string& path);

// Resolves `name` against the effect's `root` (a folder or a registered
// package name). On success `out` is the root joined with the normalised
// name. An empty name, an empty root, an absolute name outside the root, a
// name that climbs out of the root or leads out through a link is refused
// with one log line; `out` is then empty, which every reader takes as a
// missing resource.
bool ResolveResourcePath(const std::string& root, const std::string& name, std::string& out);

// ResolveResourcePath's result, empty when refused.
std::string ResolveResourcePath(const std::string& root, const std::string& name);

}  // namespace SaffraFilter
