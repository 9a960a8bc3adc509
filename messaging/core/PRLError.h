#pragma once
// The messaging SDK's two error domains and its result codes. Every
// completion of the SDK receives an optional error record: none is success.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

using PRLError = std::optional<platform::Error>;
using PRLCompletionHandler = std::function<void(const PRLError&)>;

inline constexpr const char* PRLErrorDomain = "com.parlen.error";
inline constexpr const char* PRLServerErrorDomain = "com.parlen.server.error";

enum : std::int64_t {
    PRLSuccessCode = 0,
    PRLInvalidVersionErrorCode = 1000,
    PRLUninitializedErrorCode = 1001,
    PRLInvalidParameterErrorCode = 1002,
    PRLIOErrorCode = 1003,
    PRLNetworkNotFoundErrorCode = 1004,
    PRLTimeoutErrorCode = 1005,
    PRLConnectionTimeoutErrorCode = 1006,
    PRLConnectionErrorCode = 1007,
    PRLThrottlingErrorCode = 1008,
    PRLUnauthorizedErrorCode = 1009,
    PRLParseServerDataErrorCode = 1010,
    PRLBadUserErrorCode = 1011,
    PRLInvalidProtocolErrorCode = 2000,
    PRLValidationErrorCode = 2001,
    PRLInvalidTokenErrorCode = 2002,
    PRLExpiredTokenErrorCode = 2003,
    PRLResourceNotFoundErrorCode = 2004,
    PRLResourceAlreadyExistErrorCode = 2005,
    PRLLimitExceededErrorCode = 2006,
    PRLMessageSizeLimitExceededErrorCode = 2007,
    PRLAccessDeniedErrorCode = 3000,
    PRLInBlacklistErrorCode = 3001,
    PRLTemporarilyDeniedErrorCode = 3002,
    PRLForbiddenErrorCode = 3003,
    PRLUserForbiddenErrorCode = 3004,
    PRLBannedErrorCode = 3005,
    PRLChallengeErrorCode = 3006,
    PRLInspectionFailedErrorCode = 3007,
    PRLInternalServerErrorCode = 4000,
    PRLServiceUnavailableErrorCode = 4001,
    PRLBusinessServerErrorCode = 4002,
    PRLServiceThrottlingErrorCode = 4003,
};

// An error of the SDK's own domain; the text is its description.
platform::Error prl_errorWithCode(std::int64_t code, const std::string& localizedDescription = {});
// An error that carries a server answer's own code and message.
platform::Error prl_requestErrorWithCode(std::int64_t code, const std::string& localizedDescription = {});

// A completion that does nothing, for callers that gave none.
PRLCompletionHandler PRLDefaultCompletionHandler();
// The completion itself, or the do-nothing one when it is empty.
inline PRLCompletionHandler PRLOrDefault(PRLCompletionHandler c) {
    return c ? std::move(c) : PRLDefaultCompletionHandler();
}
