#include "login/proto/AccountEnumValues.h"

namespace QarnApp::LoginServer {

bool Errcode_IsValidValue(int32_t value) { return Errcode_IsValid(value); }
bool ClientRegisterErr_IsValidValue(int32_t value) { return ClientRegisterErr_IsValid(value); }
bool BusiType_IsValidValue(int32_t value) { return BusiType_IsValid(value); }

int32_t typedValue(Errcode value) {
    return Errcode_IsValid(value) ? static_cast<int32_t>(value) : kUnrecognizedEnumeratorValue;
}

int32_t typedValue(ClientRegisterErr value) {
    return ClientRegisterErr_IsValid(value) ? static_cast<int32_t>(value) : kUnrecognizedEnumeratorValue;
}

int32_t typedValue(BusiType value) {
    return BusiType_IsValid(value) ? static_cast<int32_t>(value) : kUnrecognizedEnumeratorValue;
}

// The generated setters of an open enumeration store any 32-bit number, so a
// cast is all the raw setter needs.
#define ORVANE_ACCOUNT_DEFINE_RAW(Message, field, Field)                                                           \
    int32_t Message##_##Field##_RawValue(const Message& message) { return static_cast<int32_t>(message.field()); } \
    void Set##Message##_##Field##_RawValue(Message& message, int32_t value) {                                      \
        message.set_##field(static_cast<decltype(message.field())>(value));                                        \
    }
ORVANE_ACCOUNT_ENUM_FIELDS(ORVANE_ACCOUNT_DEFINE_RAW)
#undef ORVANE_ACCOUNT_DEFINE_RAW

}  // namespace QarnApp::LoginServer
