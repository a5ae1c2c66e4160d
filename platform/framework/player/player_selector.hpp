// The character selection screen: one card per selectable character, built from a card template
// under a panel; a chosen card deletes the others, flies to CenterReference and then selects its
// character, which the screen keeps and announces.
#pragma once

#include <string>
#include <vector>

#include "platform/core/event.hpp"
#include "platform/engine/scene_object.hpp"

// One selectable character.
struct qv_PlayerSelectorInfo {
  std::string Name;
  // Sprite shown on the card.
  std::string Preview;
  // Name of the character's player object template, from which the card reads its figures.
  std::string Prefab;
};

namespace framework {

class PlayerSelector;

// What a card component offers the selector (a component of the card template implements it).
class PlayerSelectorCard {
 public:
  virtual ~PlayerSelectorCard() = default;
  virtual void Set(const qv_PlayerSelectorInfo& info, PlayerSelector& selector) = 0;
};

class PlayerSelector : public engine::Component {
 public:
  std::vector<qv_PlayerSelectorInfo> Players;
  // Template of one card; it carries a PlayerSelectorCard component.
  std::string CardTemplate;
  // Where the cards are placed (usually under a horizontal layout); none: under this object.
  engine::Weak<engine::Transform> CardsPanel;
  // The middle of the screen, where a chosen card flies to.
  engine::Weak<engine::Transform> CenterReference;

  PlayerSelector() = default;
  // A copy starts without cards or a selection; its listeners stay with the original.
  PlayerSelector(const PlayerSelector& other);

  // Builds the cards.
  void Start() override;
  // Destroys every card built here except `keep`.
  void DeleteAllBut(const engine::SceneObject& keep);
  // The character chosen on this screen.
  void SelectPlayer(const qv_PlayerSelectorInfo& info);

  bool HasSelection() const { return hasSelection_; }
  const qv_PlayerSelectorInfo& Selected() const { return selected_; }
  // Cards still alive, in build order.
  std::vector<engine::SceneObject*> Cards() const;

  core::Event<const qv_PlayerSelectorInfo&> OnPlayerSelected;

 private:
  std::vector<engine::Weak<engine::SceneObject>> cards_;
  qv_PlayerSelectorInfo selected_;
  bool hasSelection_ = false;
};

}  // namespace framework
