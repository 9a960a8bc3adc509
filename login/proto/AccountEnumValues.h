#pragma once

// Typed and raw access to the enumeration-typed fields of the account
// messages. The enumerations are open: a number the enumeration does not list
// survives parsing unchanged. The raw accessors read and write that number as
// carried on the wire; the typed reading folds every unlisted number into one
// fixed marker, so callers that log or compare a result code see the same
// value for any code they do not know.

#include <cstdint>

#include "login/proto/account_common.pb.h"
#include "login/proto/account_login.pb.h"
#include "login/proto/account_qr.pb.h"
#include "login/proto/account_register.pb.h"

namespace QarnApp::LoginServer {

// The typed reading of a number the enumeration does not list: 0xFBADBEEF as a
// signed 32-bit number.
inline constexpr int32_t kUnrecognizedEnumeratorValue = static_cast<int32_t>(0xFBADBEEFu);

bool Errcode_IsValidValue(int32_t value);
bool ClientRegisterErr_IsValidValue(int32_t value);
bool BusiType_IsValidValue(int32_t value);

// The number itself when the enumeration lists it, else
// kUnrecognizedEnumeratorValue.
int32_t typedValue(Errcode value);
int32_t typedValue(ClientRegisterErr value);
int32_t typedValue(BusiType value);

// Every enumeration-typed field: (message, field accessor, name part).
#define ORVANE_ACCOUNT_ENUM_FIELDS(X)       \
    X(SendSmsRsp, errcode, Errcode)         \
    X(SmsLoginRsp, errcode, Errcode)        \
    X(PwdLoginRsp, errcode, Errcode)        \
    X(CreditLoginRsp, errcode, Errcode)     \
    X(SmsRegisterRsp, errcode, Errcode)     \
    X(SmsModifyPwdRsp, errcode, Errcode)    \
    X(BindMobileRsp, errcode, Errcode)      \
    X(SendSMSRsp, errcode, Errcode)         \
    X(VerifySMSCodeRsp, errcode, Errcode)   \
    X(SendEmailRsp, errcode, Errcode)       \
    X(VerifyEmailCodeRsp, errcode, Errcode) \
    X(RegisterByCodeRsp, errcode, Errcode)  \
    X(ModifyPwdByCodeRsp, errcode, Errcode) \
    X(QrScanRsp, errcode, Errcode)          \
    X(QrConfirmRsp, errcode, Errcode)       \
    X(QrCancelRsp, errcode, Errcode)        \
    X(SendSMSReq, type, Type)               \
    X(SendEmailReq, type, Type)             \
    X(VerifySMSCodeReq, type, Type)         \
    X(VerifyEmailCodeReq, type, Type)

// Declares <Message>_<Field>_RawValue(message) and
// Set<Message>_<Field>_RawValue(message, value) for each field above, e.g.
// SendSmsRsp_Errcode_RawValue and SetSendSmsRsp_Errcode_RawValue.
#define ORVANE_ACCOUNT_DECLARE_RAW(Message, field, Field)         \
    int32_t Message##_##Field##_RawValue(const Message& message); \
    void Set##Message##_##Field##_RawValue(Message& message, int32_t value);
ORVANE_ACCOUNT_ENUM_FIELDS(ORVANE_ACCOUNT_DECLARE_RAW)
#undef ORVANE_ACCOUNT_DECLARE_RAW

}  // namespace QarnApp::LoginServer
