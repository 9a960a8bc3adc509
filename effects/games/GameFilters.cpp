#include "effects/games/GameFilters.h"

#include "effects/engine/GraphicsEngine.h"
#include "effects/face/FaceFilters.h"
#include "effects/games/BasketballGame.h"
#include "effects/games/BasketballPhysicsFilter.h"
#include "effects/games/FoodGame.h"
#include "effects/games/GameFoodFilter.h"

namespace SaffraFilter {

namespace {

void provide(GraphicsEngine& engine) {
    engine.replaceFilter("BasketballPhysicsFilter", &BasketballPhysicsFilter::createBasketballPhysicsFilter,
                         &BasketballPhysicsFilter::destroyBasketballPhysicsFilter);
    engine.replaceFilter("GameFoodFilter", &GameFoodFilter::createGameFoodFilter,
                         &GameFoodFilter::destroyGameFoodFilter);
    engine.replaceGame("BasketballGame", &BasketballGame::createBasketballGame, &BasketballGame::destroyBasketballGame);
    engine.replaceGame("FoodGame", &FoodGame::createFoodGame, &FoodGame::destroyFoodGame);
}

}  // namespace

void RegisterGameFilters() {
    // The games drive the sticker filters of their overlay effects.
    RegisterFaceFilters();
    AddCatalogueProvider(&provide);
}

}  // namespace SaffraFilter
