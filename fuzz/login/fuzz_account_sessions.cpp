// The login SDK over a sequence of calls and answers, as through a session:
// logins of every kind are sent, and the calls the channel holds are
// answered with the input's bytes, failed, or answered out of turn; tokens
// are read, the user logs out (with or without the next automatic login) and
// the stored credentials are read back, all against the one SDK, whose
// signed-in user and stored credentials carry from step to step. Whatever
// arrives, nothing may crash or leak; every completion runs once, and only
// after its call was answered; after a logout nobody is signed in and no
// token comes out, and a logout without the next automatic login leaves no
// credential of that user.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/device_identity/DeviceIdentifierKit.h"
#include "fuzz/FuzzSteps.h"
#include "login/sdk/AccountRpcChannel.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"

namespace {

using fuzzsteps::check;
using fuzzsteps::Reader;

// Holds every call until the input answers it.
class HeldChannel : public AccountRpcChannel {
public:
    struct Call {
        Success success;
        Failure failure;
    };
    std::deque<Call> pending;
    uint32_t rpcCall(const AccountRpcRequest&, const AccountCallOption&, bool, Success success,
                     Failure failure) override {
        pending.push_back({std::move(success), std::move(failure)});
        return ++ids_;
    }
    int64_t getServerTimeDiff() override { return 0; }
    int32_t getNetOptimizeSwitch() override { return 0; }

private:
    uint32_t ids_ = 0;
};

std::shared_ptr<HeldChannel> gChannel;
std::shared_ptr<platform::Keychain> gCredits;

// The credential writes run on the main queue, drained here on the
// fuzzer's thread: in their own queue's thread each was a hand-off waited
// for by spinning, and the thread let go of a write's block only after the
// write counted as done, often once the input had ended, so the input
// looked as if it leaked and cost a second run and a scan of the heap.
void waitForCreditWrites(ZQLoginLiteSDK& sdk) {
    while (sdk.pendingCreditWrites() > 0) platform::drainMainQueue();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path dir = fuzzsteps::scratchFolder("fuzz-login-sessions");
    platform::UserDefaults::setRootDirectory(dir / "defaults");
    DeviceIdentifierKit::setKeychain(std::make_shared<platform::Keychain>(dir / "device"));
    // The credentials live in a store in memory: the file store read,
    // sealed, rewrote and synced the whole map at every write, well over a
    // third of an input's time, and it is not what this target searches.
    gCredits = std::make_shared<platform::Keychain>(platform::Keychain::InMemory{});
    ZQLoginLiteSDK::setKeychain(gCredits);
    ZQLoginLiteSDK::setCreditQueue(platform::DispatchQueue::main());
    gChannel = std::make_shared<HeldChannel>();
    AccountRpcChannel::setInstance(gChannel);
    ZQLoginLiteSDK::sharedInstance()->initSDK("10086", "1.0", std::string("zh-cn"), nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto sdk = ZQLoginLiteSDK::sharedInstance();
    Reader r(data, size);
    // How often each call's completion ran; shared with the completions, so
    // one that runs after this input has ended is still counted safely.
    auto runs = std::make_shared<std::vector<int>>();
    auto started = [&runs] {
        runs->push_back(0);
        const size_t call = runs->size() - 1;
        return [runs, call](auto&&...) { ++(*runs)[call]; };
    };
    for (int steps = 0; steps < 48 && !r.empty(); ++steps) {
        const uint32_t op = r.u8();
        const uint64_t uid = 1 + r.u8() % 4;
        switch (op % 10) {
            case 0:
                sdk->smsLogin("13800000000", "1234", std::nullopt, started());
                break;
            case 1: {
                auto done = started();
                sdk->passwordLogin("account", "password", std::nullopt, done, done);
                break;
            }
            case 2:
                // With the credential stored for this uid, if any.
                sdk->creditLogin(uid, started());
                break;
            case 3:
                sdk->thirdLogin("wechat", "token", 1, std::nullopt, std::nullopt, std::nullopt, false, started());
                break;
            case 4:
            case 5: {  // the oldest call is answered, or fails
                if (gChannel->pending.empty()) break;
                auto call = std::move(gChannel->pending.front());
                gChannel->pending.pop_front();
                if (op % 10 == 4) {
                    AccountRpcResponse response;
                    response.resCode = r.u8() & 1 ? 200 : int32_t(r.u8());
                    const std::string answer = r.longBytes();
                    response.responseData.assign(answer.begin(), answer.end());
                    if (call.success) call.success(1, "trace", response);
                } else {
                    const int32_t channelCode = int32_t(r.u8() % 4);
                    const int32_t serverCode = int32_t(r.u8());
                    if (call.failure)
                        call.failure(1, "trace", channelCode, serverCode,
                                     platform::Error("fuzz", channelCode == 1 ? serverCode : channelCode, "fuzz"));
                }
                break;
            }
            case 6:  // the oldest call is answered after the later ones
                if (gChannel->pending.size() < 2) break;
                gChannel->pending.push_back(std::move(gChannel->pending.front()));
                gChannel->pending.pop_front();
                break;
            case 7:
                sdk->getOpt();
                sdk->getServiceToken();
                sdk->getOtpWithUid(uid);
                break;
            case 8: {
                const uint64_t was = sdk->currentUid();
                const bool keep = r.u8() & 1;
                sdk->logout(keep);
                check(sdk->currentUid() == 0);
                check(!sdk->getOpt());
                check(!sdk->getServiceToken());
                // The credentials are written in the background; once written,
                // the one the user chose to forget is gone.
                waitForCreditWrites(*sdk);
                if (!keep && was != 0) check(!sdk->storedCredit(was));
                break;
            }
            default:
                sdk->loadCredits();
                break;
        }
        // A write asked for in this step lands before the next one, as the
        // background writes did in all but a race: the same input plays the
        // same way on every run.
        waitForCreditWrites(*sdk);
        for (int n : *runs) check(n <= 1);
    }
    // Every call still held is answered now: each completion has then run
    // exactly once. Answers may send further calls; those are failed too.
    for (int bound = 0; !gChannel->pending.empty() && bound < 256; ++bound) {
        auto call = std::move(gChannel->pending.front());
        gChannel->pending.pop_front();
        if (call.failure) call.failure(1, "trace", 2, 0, platform::Error("fuzz", 2, "fuzz"));
    }
    check(gChannel->pending.empty());
    for (int n : *runs) check(n == 1);
    sdk->logout(false);
    // Let credential writes finish before the next input (and before exit).
    waitForCreditWrites(*sdk);
    // The next input starts with no credential stored: one this input's
    // answers signed in would otherwise be there for its credential logins,
    // and a saved input would not play as it did. (Dropped within the
    // input that made it, it does not look like a leak either.)
    if (sdk->storedCreditCount() > 0) {
        gCredits->reset();
        sdk->loadCredits();
    }
    return 0;
}
