// A card of the character selection screen: shows a character's preview, name and figures, and
// when chosen flies to the middle of the screen, then selects its character and goes away.
#pragma once

#include "platform/core/math.hpp"
#include "platform/engine/animation_curve.hpp"
#include "platform/engine/animator.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/framework/player/player_selector.hpp"
#include "platform/ui/graphic.hpp"

class qv_PlayerSelectorUI : public engine::Component, public framework::PlayerSelectorCard {
 public:
  static constexpr float kFlightTime = 2.0f;
  // Canvas units (or world units for cards outside a canvas) the curve's 1 lifts the card.
  static constexpr float kLift = 275.0f;

  engine::Weak<ui::Image> PlayerPreview;
  engine::Weak<ui::Text> PlayerNameText;
  // Fill bars of the four figures.
  engine::Weak<ui::Image> HealthText;
  engine::Weak<ui::Image> SpeedText;
  engine::Weak<ui::Image> RegenerationText;
  engine::Weak<ui::Image> NoiseText;
  // Lift over flight progress 0..1; flat (no lift) unless the scene sets one.
  engine::AnimationCurve VerticalCurve = engine::AnimationCurve::Constant(0.0f);
  engine::Weak<framework::PlayerSelector> Selector;
  qv_PlayerSelectorInfo Info;
  // Taken when the card is chosen; while set the card ignores further choices.
  engine::Weak<engine::Animator> Anim;

  qv_PlayerSelectorUI() = default;
  // A copy is an unchosen card.
  qv_PlayerSelectorUI(const qv_PlayerSelectorUI& other);
  void OnCloned(const engine::CloneMap& map) override;
  void Awake() override;

  void Set(const qv_PlayerSelectorInfo& info, framework::PlayerSelector& script) override;
  // The card's button.
  void Select();

  bool IsChosen() const { return chosen_; }

 private:
  engine::Task Flight();
  // Where the card is: the centre of its rect in canvas units when the card and the centre
  // reference are UI elements, else world positions.
  bool UsesCanvas() const;
  core::Vector3 CardPosition() const;
  void PlaceCard(const core::Vector3& position);
  core::Vector3 CenterPosition(const core::Vector3& fallback) const;

  bool chosen_ = false;
};
