#pragma once
// One member of a meeting: rights, seat, media state and what he shares; and
// the meaning of the meeting service's member codes.

#include <cstdint>
#include <memory>
#include <string>

// Bits of the member codes as the session reads and writes them.
namespace OVMemberCode {
inline constexpr std::uint32_t kRoleHost = 0x01;
inline constexpr std::uint32_t kRoleAuditor = 0x04;
inline constexpr std::uint32_t kAuthAudio = 0x01;
inline constexpr std::uint32_t kAuthVideo = 0x02;
inline constexpr std::uint32_t kAuthShare = 0x08;         // member statuses, host and seat casts
inline constexpr std::uint32_t kAuthShareCast = 0x04;     // the share-right cast
inline constexpr std::uint32_t kAuthShareGranted = 0x7C;  // what the share-right request writes
inline constexpr std::uint32_t kStatusMic = 0x01;
inline constexpr std::uint32_t kStatusCamera = 0x02;
inline constexpr std::uint32_t kStatusScreen = 0x04;
inline constexpr std::uint32_t kStatusWhiteboard = 0x10;
inline constexpr std::uint32_t kStatusVideo = 0x40;
}  // namespace OVMemberCode

enum OVShareKind : std::uint64_t { OVShareNone = 0, OVShareVideo = 1, OVShareScreen = 2, OVShareWhiteboard = 3 };

class OVMemberInfo {
public:
    OVMemberInfo();
    ~OVMemberInfo();

    bool isHost = false;
    bool isAuditor = false;  // on an audio seat
    bool allowAudio = true;
    bool allowVideo = true;
    bool allowShare = true;
    bool isAudioNotificationAvailable = false;
    bool isVideoNotificationAvailable = false;
    bool isAudioStreamAvailable = false;
    bool isVideoStreamAvailable = false;
    bool isNetworkQualityWeak = false;
    bool shouldAutoSubscribeAudio = true;
    bool shouldAutoSubscribeVideo = true;
    bool isInviteTitle = false;  // rows of the member window, never in the session's tables
    bool isVideoTitle = false;
    bool isAudioTitle = false;
    std::string name;
    std::string uid;         // unsigned decimal; the key of the member table
    std::int64_t enterTime;  // seconds since 1970; the moment of creation at first
    std::string photo;
    std::uint64_t sharing = OVShareNone;

    // The signed-in user's record.
    bool isMe() const;
};
using OVMemberInfoPtr = std::shared_ptr<OVMemberInfo>;
