/*
 * Carries a selection card from filling to flight. Set stores the character's info and reads its
 * figures from the player template; Select locks the card, has the selector delete the others and
 * starts Flight, which moves the card, hands Info to the selector and destroys the card. The
 * position helpers all ask UsesCanvas, so that start, target and placement are measured in the
 * same space. Set supplies the Info that the flight delivers, so it belongs before Select.
 */
#include "game/presentation/player_selector_ui.hpp"

#include <algorithm>

#include "game/presentation/detail/text_case.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/layout.hpp"

namespace {

// Figures that fill a bar completely.
constexpr float kFullHealth = 125.0f;
constexpr float kFullSpeed = 5.0f;
constexpr float kFullRegeneration = 5.0f;

void Fill(const engine::Weak<ui::Image>& bar, float amount) {
  if (ui::Image* image = bar.Get()) image->SetFillAmount(amount);
}

ui::RectTransform* RectOf(const engine::Transform* t) {
  return t ? t->GetObject().GetComponent<ui::RectTransform>() : nullptr;
}

core::Vector3 RectCenter(const ui::RectTransform& rect) {
  const core::Vector2 c = rect.CanvasRect().Center();
  return {c.x, c.y, 0.0f};
}

}  // namespace

// Anim and chosen_ are left at their defaults: either one, if copied, would make Select return at
// once on the new card.
qv_PlayerSelectorUI::qv_PlayerSelectorUI(const qv_PlayerSelectorUI& other)
    : engine::Component(other),
      PlayerPreview(other.PlayerPreview),
      PlayerNameText(other.PlayerNameText),
      HealthText(other.HealthText),
      SpeedText(other.SpeedText),
      RegenerationText(other.RegenerationText),
      NoiseText(other.NoiseText),
      VerticalCurve(other.VerticalCurve),
      Selector(other.Selector),
      Info(other.Info) {}

// The copied references still name the source card's widgets, so each goes through the clone map.
// Selector keeps the copied reference.
void qv_PlayerSelectorUI::OnCloned(const engine::CloneMap& map) {
  PlayerPreview = map.Remap(PlayerPreview.Get());
  PlayerNameText = map.Remap(PlayerNameText.Get());
  HealthText = map.Remap(HealthText.Get());
  SpeedText = map.Remap(SpeedText.Get());
  RegenerationText = map.Remap(RegenerationText.Get());
  NoiseText = map.Remap(NoiseText.Get());
}

void qv_PlayerSelectorUI::Awake() { RegisterInvokable("Select", [this] { Select(); }); }

void qv_PlayerSelectorUI::Set(const qv_PlayerSelectorInfo& info,
                              framework::PlayerSelector& script) {
  Info = info;
  Selector = &script;
  if (ui::Image* preview = PlayerPreview.Get()) preview->sprite = info.Preview;
  if (ui::Text* name = PlayerNameText.Get())
    name->text = core::Format("<b>NAME:</b> {0}", presentation::detail::ToUpper(info.Name));

  // A card without a prefab gets only its picture and name; its bars stay as they were.
  if (info.Prefab.empty()) return;
  engine::Engine& engine = GetEngine();
  const engine::SceneObject* character = engine.Templates().Find(info.Prefab);
  if (!character) {
    engine.Log().Warning(core::Format("Player card '{0}': no player template named '{1}'",
                                      info.Name, info.Prefab));
    return;
  }
  if (const auto* damage = character->GetComponentInChildren<framework::PlayerDamageManager>(true)) {
    // A health of 100 fills 100 / 125 = 0.8 of the bar.
    Fill(HealthText, damage->health / kFullHealth);
    Fill(RegenerationText, damage->RegenerationSpeed / kFullRegeneration);
  }
  if (const auto* controller =
          character->GetComponentInChildren<framework::FirstPersonController>(true)) {
    Fill(SpeedText, controller->WalkSpeed / kFullSpeed);
    // The footstep volume goes in undivided, so 1 is a full bar.
    Fill(NoiseText, controller->FootStepVolume);
  }
}

void qv_PlayerSelectorUI::Select() {
  // A card without an animator never gets Anim, so chosen_ is what stops its second choice.
  if (chosen_ || Anim) return;
  chosen_ = true;
  // The card leaves its row: the parent must stop placing it.
  if (engine::Transform* parent = GetTransform().Parent())
    for (ui::LayoutGroup* layout : parent->GetObject().GetComponents<ui::LayoutGroup>())
      layout->SetEnabled(false);
  if (framework::PlayerSelector* selector = Selector.Get()) selector->DeleteAllBut(GetObject());
  StartTask(Flight());
}

engine::Task qv_PlayerSelectorUI::Flight() {
  Anim = GetComponent<engine::Animator>();
  if (engine::Animator* anim = Anim.Get()) anim->SetTrigger("play");
  const float flightTime = kFlightTime;
  float progress = 0.0f;
  const core::Vector3 start = CardPosition();
  while (progress < 1.0f) {
    // Half of the flight time is the move, 2 * 0.5 = 1 second, so a frame of 0.1 s adds 0.1. The
    // other half is the wait after the loop.
    progress += GetEngine().Clock().DeltaTime() / (flightTime * 0.5f);
    // Read again each frame, so a centre that moves is followed.
    core::Vector3 target = CenterPosition(start);
    // The lift is added to the target before the Lerp and so grows with progress: at 0.5 a curve
    // value of 1 raises the card by 137.5, not 275. A curve that does not end at 0 leaves the card
    // off centre.
    target.y += VerticalCurve.Evaluate(progress) * kLift;
    // The last frame can push progress past 1; the clamp keeps the card from overshooting.
    PlaceCard(core::math::Lerp(start, target, std::min(progress, 1.0f)));
    co_await engine::WaitForNextFrame();
  }
  co_await engine::WaitForSeconds(flightTime * 0.5f);
  // The selector is fetched again because it may have gone during the flight.
  if (framework::PlayerSelector* selector = Selector.Get()) selector->SelectPlayer(Info);
  GetEngine().Destroy(GetObject());
}

// Both ends must be UI elements, or the flight would mix canvas units with world positions.
bool qv_PlayerSelectorUI::UsesCanvas() const {
  const framework::PlayerSelector* selector = Selector.Get();
  return GetComponent<ui::RectTransform>() && selector &&
         RectOf(selector->CenterReference.Get());
}

core::Vector3 qv_PlayerSelectorUI::CardPosition() const {
  if (UsesCanvas()) return RectCenter(*GetComponent<ui::RectTransform>());
  return GetTransform().Position();
}

void qv_PlayerSelectorUI::PlaceCard(const core::Vector3& position) {
  if (UsesCanvas()) {
    auto& rect = *GetComponent<ui::RectTransform>();
    const core::Vector3 now = RectCenter(rect);
    // Shifts by the difference, so the anchors and pivot need not be known: a centre going from
    // 100 to 130 adds 30 to x.
    rect.anchoredPosition += core::Vector2(position.x - now.x, position.y - now.y);
    return;
  }
  GetTransform().SetPosition(position);
}

core::Vector3 qv_PlayerSelectorUI::CenterPosition(const core::Vector3& fallback) const {
  const framework::PlayerSelector* selector = Selector.Get();
  const engine::Transform* center = selector ? selector->CenterReference.Get() : nullptr;
  if (!center) return fallback;  // nowhere to go: the card rises and falls where it is
  if (UsesCanvas()) return RectCenter(*RectOf(center));
  return center->Position();
}
