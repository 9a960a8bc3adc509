#include "framework/nimbo/IOSAdapter.h"

#include <pthread.h>

#include <locale.h>
#include <wctype.h>
#include <nlohmann/json.hpp>

#include "framework/nimbo/IOSQueryLoader.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace {

bool isValidUtf8(const std::string& s) {
    try {
        (void)nlohmann::json(s).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// Error codes in the style of the platform URL loading system, so that
// callers see the usual values for the usual failures.
int32_t transportErrorCode(platform::HttpErrorKind kind) {
    switch (kind) {
        case platform::HttpErrorKind::None:
            return 0;
        case platform::HttpErrorKind::Timeout:
            return -1001;
        case platform::HttpErrorKind::ResolveFailed:
            return -1003;
        case platform::HttpErrorKind::ConnectFailed:
            return -1004;
        case platform::HttpErrorKind::TlsFailed:
            return -1202;
        case platform::HttpErrorKind::TooManyRedirects:
            return -1007;
        case platform::HttpErrorKind::Cancelled:
            return -999;
        case platform::HttpErrorKind::InvalidRequest:
            return -1000;
        case platform::HttpErrorKind::Transport:
            return -1005;
        case platform::HttpErrorKind::TooLarge:
            return -1103;  // the data length exceeds the maximum
    }
    return -1;
}

// One code point of UTF-8 text at `at`, with its length in `len` (0 when the
// bytes there are not well-formed UTF-8).
char32_t decodeUtf8(const std::string& s, size_t at, size_t& len) {
    const auto c = static_cast<unsigned char>(s[at]);
    len = 0;
    size_t n;
    char32_t cp;
    if (c < 0x80) {
        len = 1;
        return c;
    } else if ((c & 0xe0) == 0xc0) {
        n = 2;
        cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
        n = 3;
        cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (at + n > s.size()) return 0;
    for (size_t j = 1; j < n; ++j) {
        const auto cc = static_cast<unsigned char>(s[at + j]);
        if ((cc & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3f);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    len = n;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

std::string fail(std::string& response, const char* message) {
    response = message;
    IOSQueryLoader::log(3, message);
    return message;
}

}  // namespace

IOSAdapter::IOSAdapter() { IOSQueryLoader::log(1, "IOSAdapter init"); }

std::string IOSAdapter::clientId() { return IOSQueryLoader::clientID(); }

std::string IOSAdapter::storageKey(const std::string& storeKey) {
    // Lower-cased by the rules of the user's locale (its character classes,
    // from the environment as it is now), letter by letter over the UTF-8
    // text: a key that only differs in case from an earlier one, in any
    // script the locale knows, reads and replaces the same entry. Bytes that
    // are not well-formed UTF-8 pass unchanged.
    locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) user = ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    std::string key;
    key.reserve(storeKey.size());
    size_t i = 0;
    while (i < storeKey.size()) {
        size_t len = 0;
        const char32_t cp = decodeUtf8(storeKey, i, len);
        if (len == 0) {  // not UTF-8 here: the byte as it is
            key += storeKey[i++];
            continue;
        }
        const wint_t lower =
            user != static_cast<locale_t>(0) ? ::towlower_l(static_cast<wint_t>(cp), user) : static_cast<wint_t>(cp);
        appendUtf8(key, static_cast<char32_t>(lower));
        i += len;
    }
    if (user != static_cast<locale_t>(0)) ::freelocale(user);
    return key;
}

void IOSAdapter::storeConfigs(const std::string& storeKey, const std::map<std::string, std::string>& configs) {
    nlohmann::json dict = nlohmann::json::object();
    for (const auto& [k, v] : configs) dict[k] = v;
    auto defaults = platform::UserDefaults::standardUserDefaults();
    const std::string key = storageKey(storeKey);
    defaults->removeObjectForKey(key);
    defaults->setObject(dict, key);
    defaults->synchronize();
}

bool IOSAdapter::loadConfigs(const std::string& storeKey, std::map<std::string, std::string>& configs) {
    try {
        const nlohmann::json stored =
            platform::UserDefaults::standardUserDefaults()->objectForKey(storageKey(storeKey));
        if (!stored.is_object()) return false;  // absent, or not a dictionary: nothing usable
        for (const auto& [k, v] : stored.items()) configs[k] = v.is_string() ? v.get<std::string>() : v.dump();
        return true;
    } catch (const std::exception& e) {
        IOSQueryLoader::logf(3, "loadConfigs | Exception: %s", e.what());
        return false;
    }
}

int32_t IOSAdapter::parseModule(int32_t /*code*/, std::string& response, std::map<std::string, std::string>& configs) {
    if (response.empty()) return fail(response, "Response null exception!"), nimbo::kParseFailure;
    nlohmann::json answer = nlohmann::json::parse(response, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) return fail(response, "Init parsing error"), nimbo::kParseFailure;
    if (!answer.contains("configs")) return fail(response, "Parsing configs error"), nimbo::kParseFailure;
    if (!answer.contains("code")) return fail(response, "Parsing code error"), nimbo::kParseFailure;
    const auto& code = answer["code"];
    if (!code.is_number() || code.get<double>() != 0)
        return fail(response, "Parsing code value error"), nimbo::kParseFailure;
    const auto& list = answer["configs"];
    if (!list.is_array()) return fail(response, "Parsing configs error"), nimbo::kParseFailure;
    for (const auto& entry : list) {
        if (!entry.is_array() || entry.size() <= 3 || !entry[2].is_string() || !entry[3].is_string()) continue;
        configs.emplace(entry[2].get<std::string>(), entry[3].get<std::string>());  // first one wins
    }
    return 200;
}

std::string IOSAdapter::parseRequestBody(const std::string& module, const std::map<std::string, std::string>& params) {
    std::lock_guard<std::mutex> lock(bodyMutex_);
    if (hasBody_ && module == bodyModule_ && params == bodyParams_) return body_;
    hasBody_ = false;
    nlohmann::json profiles = nlohmann::json::object();
    for (const auto& [k, v] : params) profiles[k] = v;
    nlohmann::json body = {{"scope", "all"}, {"module", module}, {"profiles", profiles}};
    body_ = body.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    bodyModule_ = module;
    bodyParams_ = params;
    hasBody_ = true;
    return body_;
}

void IOSAdapter::asyncPOST(const std::string& url, const std::map<std::string, std::string>& headers,
                           const std::string& body, nimbo::ResponseFunction response) {
    auto it = headers.find("NimboLogID");
    const std::string traceId = it == headers.end() ? std::string() : it->second;
    IOSQueryLoader::logf(1, "asyncPOST | [m] %p | [c] %p | -> tid: [%s], body: %s",
                         reinterpret_cast<void*>(platform::DispatchQueue::main().get()),
                         reinterpret_cast<void*>(pthread_self()), traceId.c_str(), body.c_str());
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = kTimeout;
    request.connectTimeout = kTimeout;
    for (const auto& [k, v] : headers) request.headers.emplace_back(k, v);
    request.setBody(body);

    auto loader = IOSQueryLoader::sharedInstance();
    loader->httpClient().send(std::move(request), [traceId, response](platform::HttpResponse reply) {
        if (reply.ok() && reply.status == 200) {
            IOSQueryLoader::logf(1, "Query success | [m] %p | [c] %p | <- tid: [%s]",
                                 reinterpret_cast<void*>(platform::DispatchQueue::main().get()),
                                 reinterpret_cast<void*>(pthread_self()), traceId.c_str());
            std::string text = reply.bodyText();
            if (!isValidUtf8(text)) text.clear();
            platform::DispatchQueue::main()->async([response, text] { response(200, text); });
            return;
        }
        int32_t code = transportErrorCode(reply.error);
        std::string description = "{\n";
        if (!reply.ok())
            description += "    HTTPError = \"" + std::string(platform::httpErrorKindName(reply.error)) + ": " +
                           reply.errorMessage + "\";\n";
        if (reply.status != 0) {
            // A response that came stands for the failure with its status,
            // also when its body then timed out or was cut off: the client
            // then reads the description as an answer and refuses it.
            code = static_cast<int32_t>(reply.status);
            description +=
                "    HTTPResponse = \"status " + std::to_string(reply.status) + "; body " + reply.bodyText() + "\";\n";
        }
        description += "}";
        IOSQueryLoader::logf(1, "Query fail | [m] %p | [c] %p | <- { tid: %s, error code: %d, error string: %s }",
                             reinterpret_cast<void*>(platform::DispatchQueue::main().get()),
                             reinterpret_cast<void*>(pthread_self()), traceId.c_str(), code, description.c_str());
        platform::DispatchQueue::main()->async([response, code, description] { response(code, description); });
    });
}
