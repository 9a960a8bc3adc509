// A second messaging client in its own process, for two-client tests: it
// signs in on the signalling peer, opens the messaging SDK, and then follows
// one command per line on stdin, answering on stdout:
//   join <room> [key=value ...]   -> "join <code>"
//   setinfo <room> key=value ...  -> "setinfo <code>"
//   leave <room>                  -> "leave <code>"
//   current                       -> "current <room id or 0>"
//   say <room> <text>             -> "say <code>" (a text message into the room)
//   chat <uid>                    -> "chat <unread> <latest uuid or -> <latest kind> <stored chats>"
//                                    (the local store's chat with that user)
//   quit
// Room events arrive as "kicked <room>" and "members <room> +<uid>/-<uid>".
// Arguments: access-point port, lookup port, uid, data folder.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "messaging/chat/PRLChatService.h"
#include "messaging/chatroom/PRLChatRoomService.h"
#include "messaging/store/PRLChatStoreService.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/messaging_peer/MessagingClientStack.h"

using namespace orvane::testing;

namespace {
void say(const std::string& line) {
    std::string l = line + "\n";
    if (::write(1, l.data(), l.size()) < 0) std::_Exit(3);
}

class Events : public PRLChatRoomMemberObserver {
public:
    void chatRoomDidJoinMembers(const PRLChatRoomPtr& r, const PRLUserList& u) override { list(r, u, "+"); }
    void chatRoomDidLeaveMembers(const PRLChatRoomPtr& r, const PRLUserList& u) override { list(r, u, "-"); }
    void chatRoomDidKickMembers(const PRLChatRoomPtr& r, const PRLUserList& u, const PRLUserPtr&, const std::string&,
                                std::int64_t) override {
        auto me = PRLUser::getMe();
        for (auto& x : u)
            if (me && x->ID() == me->ID()) say("kicked " + std::to_string(r->ID()));
    }

private:
    void list(const PRLChatRoomPtr& r, const PRLUserList& u, const char* sign) {
        std::string s = "members " + std::to_string(r->ID());
        for (auto& x : u) s += " " + std::string(sign) + std::to_string(x->ID());
        say(s);
    }
};

PCSProps propsOf(std::istringstream& in) {
    PCSProps p;
    std::string kv;
    while (in >> kv) {
        auto eq = kv.find('=');
        if (eq != std::string::npos) p[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    return p;
}

std::string code(const PRLError& e) { return e ? std::to_string(e->code) : std::string("0"); }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    MessagingClientStack stack;
    MessagingClientStack::Options o;
    o.accessPointPort = std::uint16_t(std::stoi(argv[1]));
    o.lookupPorts = {std::uint16_t(std::stoi(argv[2]))};
    o.uid = std::stoull(argv[3]);
    o.dataRoot = argv[4];
    if (!stack.start(o)) {
        say("error bind");
        return 1;
    }
    if (auto e = stack.open(o.uid)) {
        say("error open " + code(e));
        return 1;
    }
    auto events = std::make_shared<Events>();
    auto& rooms = PRLChatRoomService::instance();
    rooms.addMemberObserver(events);
    say("ready");
    std::string buffer;
    bool quit = false;
    while (!quit) {
        platform::drainMainQueue();
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char chunk[512];
        auto n = ::read(0, chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, std::size_t(n));
        for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
            std::istringstream in(buffer.substr(0, nl));
            buffer.erase(0, nl + 1);
            std::string cmd;
            in >> cmd;
            std::uint64_t room = 0;
            if (cmd == "quit") {
                quit = true;
            } else if (cmd == "current") {
                auto r = rooms.currentChatRoom();
                say("current " + std::to_string(r ? r->ID() : 0));
            } else if (cmd == "join" && (in >> room)) {
                rooms.joinChatRoom(PRLChatRoom::chatRoomWithID(room), propsOf(in),
                                   [](const PRLError& e) { say("join " + code(e)); });
            } else if (cmd == "setinfo" && (in >> room)) {
                rooms.setUserInfo(propsOf(in), PRLChatRoom::chatRoomWithID(room),
                                  [](const PRLError& e) { say("setinfo " + code(e)); });
            } else if (cmd == "say" && (in >> room)) {
                std::string text;
                std::getline(in >> std::ws, text);
                auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText(text),
                                                        PRLChatRoom::chatRoomWithID(room));
                m->setExtra(std::string("from-b"));
                PRLChatService::instance().sendMessage(m, [](const PRLError& e) { say("say " + code(e)); });
            } else if (cmd == "chat" && (in >> room)) {
                // Read where the store writes, so nothing changes under the reader.
                std::string line;
                PRLWorkQueue()->sync([&] {
                    auto& store = PRLChatStoreService::instance();
                    auto chat = store.chatForTarget(std::make_shared<PRLUser>(room));
                    auto latest = chat->latestMessage();
                    line = "chat " + std::to_string(chat->unreadNum()) + " " +
                           (latest && latest->uuid() ? *latest->uuid() : std::string("-")) + " " +
                           (latest && latest->content() ? latest->content()->kind() : std::string("-")) + " " +
                           std::to_string(store.getChats() ? store.getChats()->size() : 0);
                });
                say(line);
            } else if (cmd == "leave" && (in >> room)) {
                rooms.leaveChatRoom(PRLChatRoom::chatRoomWithID(room),
                                    [](const PRLError& e) { say("leave " + code(e)); });
            } else {
                say("unknown");
            }
        }
    }
    stack.close();
    stack.stop();
    return 0;
}
