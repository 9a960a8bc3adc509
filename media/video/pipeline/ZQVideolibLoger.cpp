#include "media/video/pipeline/ZQVideolibLoger.h"

#include <cstdio>
#include <string_view>
#include <vector>

ZQVideolibLoger& ZQVideolibLoger::shareInstance() {
    static ZQVideolibLoger instance;
    return instance;
}

std::shared_ptr<ZQVideolibLogerDelegate> ZQVideolibLoger::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void ZQVideolibLoger::setDelegate(const std::shared_ptr<ZQVideolibLogerDelegate>& delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
}

void ZQVideolibLoger::zqVideoLogerOutput(std::int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    zqVideoLogerOutputV(level, format, args);
    va_end(args);
}

void ZQVideolibLoger::zqVideoLogerOutputV(std::int32_t level, const char* format, va_list args) {
    const char* tag = level == kError ? "<error> " : level == kInfo ? "<info> " : level == kDebug ? "<debug> " : "";
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message = tag;
    if (n > 0) {
        std::vector<char> buf(std::size_t(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        message.append(buf.data(), std::size_t(n));
    }
    if (level == kError) std::fprintf(stderr, "%s\n", message.c_str());
    if (auto d = delegate()) d->zqvideoLibLog(level, message, kModuleName);
}

std::string zqMethodName(const char* prettyFunction) {
    std::string_view s(prettyFunction);
    auto paren = s.find('(');
    if (paren != std::string_view::npos) s = s.substr(0, paren);
    auto space = s.rfind(' ');
    if (space != std::string_view::npos) s = s.substr(space + 1);
    return std::string(s);
}
