#pragma once
// The pipeline's logger: formats a line with its level tag and hands it to a
// delegate in the media SDK layer; error lines also go to the console.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ZQVideolibLogerDelegate {
public:
    virtual ~ZQVideolibLogerDelegate() = default;
    virtual void zqvideoLibLog(std::int32_t level, const std::string& msg, const std::string& mod) = 0;
};

class ZQVideolibLoger {
public:
    enum Level : std::int32_t { kDebug = 1, kInfo = 2, kError = 3 };
    // The module name the delegate receives with every line.
    static constexpr const char* kModuleName = "[videolib]";

    static ZQVideolibLoger& shareInstance();

    std::shared_ptr<ZQVideolibLogerDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<ZQVideolibLogerDelegate>& delegate);

    void zqVideoLogerOutput(std::int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void zqVideoLogerOutputV(std::int32_t level, const char* format, va_list args);

private:
    ZQVideolibLoger() = default;
    mutable std::mutex mutex_;
    std::weak_ptr<ZQVideolibLogerDelegate> delegate_;
};

// "Class::method" from the compiler's function signature.
std::string zqMethodName(const char* prettyFunction);

// Every pipeline line: level, "[zqvideolib] ", the calling method and, right
// after it, the text.
#define ZQV_LOG(level, fmt, ...)                                                        \
    ZQVideolibLoger::shareInstance().zqVideoLogerOutput((level), "[zqvideolib] %s" fmt, \
                                                        zqMethodName(__PRETTY_FUNCTION__).c_str(), ##__VA_ARGS__)
#define ZQV_INFO(fmt, ...) ZQV_LOG(ZQVideolibLoger::kInfo, fmt, ##__VA_ARGS__)
#define ZQV_ERROR(fmt, ...) ZQV_LOG(ZQVideolibLoger::kError, fmt, ##__VA_ARGS__)
