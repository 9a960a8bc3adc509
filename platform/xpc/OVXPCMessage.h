#pragma once
// The messages between the application and its capture helper, carried over
// one Unix-domain stream socket. A frame is
//
//   u32 LE length of what follows | u32 LE call id | u8 kind | u16 LE method | fields
//
// and each field is u8 key length | key | u8 type | value, where a bool is one
// byte 0 or 1, a string a u32 LE length and its bytes, a rectangle four
// little-endian IEEE doubles (x, y, width, height). Frames are capped at
// kMaxFrameBytes; a reader that meets a longer length, a cut field, an unknown
// type or a repeated key refuses the whole stream, since nothing after a bad
// frame can be trusted to be aligned.
//
// The media token crosses this socket as the field "token": description()
// never shows it, so a message can be logged whole.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct OVXPCRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const OVXPCRect&) const = default;
    // "{{x, y}, {w, h}}" with the shortest exact numbers.
    std::string description() const;
};

// The start record: token, sub-uid (decimal) and media room id. A missing
// key stays unset, as a record decoded without it would.
struct OVXPCVoltaneRequiredInfo {
    std::optional<std::string> token;
    std::optional<std::string> subUid;
    std::optional<std::string> roomId;
    // {"roomId":…,"subUid":…}; the token is never part of it.
    std::string description() const;
};

enum class OVXPCKind : std::uint8_t { Request = 1, Reply = 2 };

// The calls of both directions. Numbers are part of the wire.
enum class OVXPCMethod : std::uint16_t {
    StartScreenRecord = 1,         // app → helper: info, region → bool result
    CloseScreenRecord = 2,         // app → helper: → (no fields)
    StopScreenRecord = 3,          // app → helper: → bool result
    PauseScreenRecord = 4,         // app → helper: → bool result
    ResumeScreenRecord = 5,        // app → helper: → bool result
    UpdateScreenRecordRegion = 6,  // app → helper: region → bool result
    GetLogDirectory = 7,           // app → helper: → string directory
    UpperCaseString = 8,           // app → helper: string text → string text
    GetToken = 9,                  // helper → app: → string token
};
const char* OVXPCMethodName(OVXPCMethod method);
bool OVXPCMethodIsKnown(std::uint16_t method);

using OVXPCValue = std::variant<bool, std::string, OVXPCRect>;

class OVXPCMessage {
public:
    static constexpr std::uint32_t kMaxFrameBytes = 64 * 1024;
    static constexpr std::size_t kHeaderBytes = 4 + 4 + 1 + 2;

    std::uint32_t callId = 0;
    OVXPCKind kind = OVXPCKind::Request;
    OVXPCMethod method = OVXPCMethod::UpperCaseString;
    std::map<std::string, OVXPCValue> fields;

    // Typed reads: nothing when the key is absent or holds another type.
    std::optional<bool> boolField(const std::string& key) const;
    std::optional<std::string> stringField(const std::string& key) const;
    std::optional<OVXPCRect> rectField(const std::string& key) const;

    void setInfo(const OVXPCVoltaneRequiredInfo& info);
    OVXPCVoltaneRequiredInfo info() const;

    // The frame with its length prefix. Empty when it would exceed the cap
    // (a key longer than 255 bytes counts as too long too) or holds a region
    // with a value that is no number (which the other side refuses).
    std::vector<std::uint8_t> encode() const;
    // One frame body (what follows the length prefix).
    static std::optional<OVXPCMessage> decodeBody(const std::uint8_t* data, std::size_t size);

    // Kind, method, call id and the fields; strings under "token" show as
    // "<token>" and others by length past 64 bytes.
    std::string description() const;
};

// Splits a byte stream into messages. Once a frame is bad, failed() stays
// true and nothing more comes out.
class OVXPCFrameReader {
public:
    void append(const std::uint8_t* data, std::size_t size);
    // The next whole message, if one is there.
    std::optional<OVXPCMessage> next();
    bool failed() const { return failed_; }
    std::size_t buffered() const { return buffer_.size() - offset_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};
