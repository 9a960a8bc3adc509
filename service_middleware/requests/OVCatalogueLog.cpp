#include "service_middleware/requests/OVCatalogueLog.h"

#include "framework/logging/IATHLoggerService.h"
#include "framework/registry/ATHContext.h"

void OVCatalogueLog(const std::string& tag, const std::string& text) {
    auto logger = ATHContext::serviceForProtocolAs<IATHLoggerService>("IATHLoggerService");
    if (logger) logger->log(true, static_cast<std::uint64_t>(-1), 4, __FILE__, __func__, __LINE__, tag, text);
}
