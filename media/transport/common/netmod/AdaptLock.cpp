#include "media/transport/common/netmod/AdaptLock.h"

namespace mediaNetMod {

AdaptLock* AdaptLock::s_instance = nullptr;

AdaptLock* AdaptLock::Instance() {
    if (s_instance == nullptr) s_instance = new AdaptLock;
    return s_instance;
}

void AdaptLock::Release() {
    delete s_instance;
    s_instance = nullptr;
}

}  // namespace mediaNetMod
