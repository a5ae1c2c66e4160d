/*
 * Builds one card per entry in Players from a named template, then records and announces the
 * choice. Start fills cards_, which DeleteAllBut and Cards work on; SelectPlayer does not touch
 * the cards.
 */
#include "platform/framework/player/player_selector.hpp"

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"

namespace framework {

// Cards, selection and event subscribers are left out, so a copy starts without them and builds
// its own cards in Start.
PlayerSelector::PlayerSelector(const PlayerSelector& other)
    : engine::Component(other),
      Players(other.Players),
      CardTemplate(other.CardTemplate),
      CardsPanel(other.CardsPanel),
      CenterReference(other.CenterReference) {}

void PlayerSelector::Start() {
  if (Players.empty()) return;
  engine::Engine& engine = GetEngine();
  const engine::SceneObject* card = engine.Templates().Find(CardTemplate);
  if (!card) {
    engine.Log().Error(core::Format("Player selector: no card template named '{0}'", CardTemplate));
    return;
  }
  engine::Transform* panel = CardsPanel ? CardsPanel.Get() : &GetTransform();
  for (const qv_PlayerSelectorInfo& info : Players) {
    engine::SceneObject& copy = engine.Instantiate(*card, panel);
    cards_.push_back(&copy);
    // A card without the component stays in the list, but gets no player info.
    if (auto* target = copy.GetComponent<PlayerSelectorCard>())
      target->Set(info, *this);
    else
      engine.Log().Warning(core::Format(
          "Player selector: card template '{0}' has no card component", CardTemplate));
  }
}

void PlayerSelector::DeleteAllBut(const engine::SceneObject& keep) {
  for (const auto& card : cards_)
    if (engine::SceneObject* o = card.Get(); o && o != &keep) GetEngine().Destroy(*o);
  // Also drops entries whose object is already gone, since null differs from keep.
  std::erase_if(cards_, [&keep](const auto& c) { return c.Get() != &keep; });
}

void PlayerSelector::SelectPlayer(const qv_PlayerSelectorInfo& info) {
  // Stored before the event is raised, so listeners already find the new selection.
  selected_ = info;
  hasSelection_ = true;
  OnPlayerSelected.Raise(info);
}

std::vector<engine::SceneObject*> PlayerSelector::Cards() const {
  std::vector<engine::SceneObject*> out;
  // Skips cards that are destroyed or still waiting to be.
  for (const auto& card : cards_)
    if (engine::SceneObject* o = card.Get(); o && !o->IsMarkedForDestroy()) out.push_back(o);
  return out;
}

}  // namespace framework
