// What hosts and effect packages hand the mini-games: the playfield's
// extension record (taken in whole, read back no further than the buffer
// given, paths terminated), its description read, written and read again;
// the basketball game's description, client record and JSON messages;
// the food game's description, messages and client record, and its
// playfield's record. Nothing here
// draws, so no callback a record names is ever called.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/games/BasketballGame.h"
#include "effects/games/BasketballPhysicsFilter.h"
#include "effects/games/FoodGame.h"
#include "effects/games/GameFoodFilter.h"

using namespace SaffraFilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_logLevel = 0;
    if (size < 1) return 0;
    const uint8_t which = data[0] % 5;
    ++data, --size;
    const std::string text(reinterpret_cast<const char*>(data), size);
    switch (which) {
        case 0: {
            BasketballPhysicsFilter f;
            f.setType("BasketballPhysicsFilter");
            std::vector<uint8_t> block(sizeof(BasketballExtData), 0);
            memcpy(block.data(), data, size < block.size() ? size : block.size());
            f.setExtData(block.data());
            std::vector<uint8_t> back(sizeof(BasketballExtData) + 16, 0xAB);
            f.extData(back.data(), 100);
            if (back[100] != 0xAB) abort();
            f.extData(back.data(), static_cast<unsigned>(back.size()));
            if (back[sizeof(BasketballExtData)] != 0xAB) abort();
            for (size_t at = 1024; at < 4096; at += 1024)
                if (strnlen(reinterpret_cast<const char*>(back.data()) + at, 1024) == 1024) abort();
            f.readObject(text);
            BasketballPhysicsFilter again;
            again.setType("BasketballPhysicsFilter");
            if (again.readObject(f.writeObject(false)) != 0) abort();
            break;
        }
        case 1: {
            BasketballGame g;
            g.readObject(text);
            g.onReceiveMessage(text.c_str(), nullptr, 0);
            break;
        }
        case 2: {
            BasketballGame g;
            std::vector<uint8_t> record(sizeof(BasketballGameData), 0);
            memcpy(record.data(), data, size < record.size() ? size : record.size());
            g.setData(record.data());
            // Without a context the commands change only the game's own state.
            g.start();
            g.pause();
            g.resume();
            g.stop();
            break;
        }
        case 3: {
            FoodGame g;
            g.readObject(text);
            g.onReceiveMessage(text.c_str(), nullptr, 0);
            std::vector<uint8_t> record(sizeof(FoodGameData), 0);
            memcpy(record.data(), data, size < record.size() ? size : record.size());
            // Callbacks a record names are never called without frames.
            g.setData(record.data());
            break;
        }
        case 4: {
            GameFoodFilter f;
            std::vector<uint8_t> block(sizeof(FoodFilterExtData), 0);
            memcpy(block.data(), data, size < block.size() ? size : block.size());
            f.setExtData(block.data());
            // The record goes out whole whatever size is named, never past it.
            uint8_t back[12];
            memset(back, 0xAB, sizeof back);
            f.extData(back, 4);
            if (back[8] != 0xAB) abort();
            f.extData(back, sizeof back);
            if (back[8] != 0xAB) abort();
            f.readObject(text);
            break;
        }
    }
    return 0;
}
