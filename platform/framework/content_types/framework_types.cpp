/*
 * Teaches the content loader how shooter and user-interface components are written in JSON. The
 * Codec specializations come in pairs: Check tests the shape of a value and reports the expected
 * form through FieldCheck, and Read then copies it into the C++ struct, relying on Check having
 * passed. The Register functions fill the registry they are given, tying each name used in content
 * to a member, a setter or a custom pair of functions. RegisterFrameworkTypes is the entry point
 * and calls the user-interface and match registrations before adding its own. The quoted names are
 * the content format, so renaming a C++ member needs only its pointer changed, while changing a
 * string breaks content that uses it.
 */
#include "platform/framework/content_types/framework_types.hpp"

#include <string>

#include "game/definitions/types.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/player/auto_fire.hpp"
#include "platform/framework/player/camera_shaker.hpp"
#include "platform/framework/player/chat_room.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/hud.hpp"
#include "platform/framework/player/player_selector.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/recoil_manager.hpp"
#include "platform/framework/player/touch_blocker.hpp"
#include "platform/framework/player/touch_pad.hpp"
#include "platform/framework/player/weapon_animator.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/selectable.hpp"

// Pool prewarm entries: {"template": name, "count": n}.
template <>
struct content::Codec<framework::PoolPrewarm> {
  // Handed to Fail for shape errors, so it describes the form wanted rather than what went wrong.
  // A change to the keys or limits in Check needs the same change here.
  static constexpr const char* kExpected =
      "{\"template\": object template name, \"count\": zero or more}";
  // Both keys are required and no others are allowed. The size test together with the two lookups
  // proves this: an entry with template, count and a third key has size 3 and fails, and one with
  // a misspelt count has size 2 but fails the lookup.
  static bool Check(const Json& j, FieldCheck& c) {
    if (!j.is_object() || j.size() != 2) return c.Fail(kExpected);
    auto t = j.find("template");
    auto n = j.find("count");
    // The tests run left to right, so the end checks guard the dereferences and the integer test
    // guards the conversions. A count of 5.0 is refused because JSON holds it as a float. The
    // upper limit of 100000 also lets Read narrow the number to int without overflow.
    if (t == j.end() || !t->is_string() || n == j.end() || !n->is_number_integer() ||
        n->get<std::int64_t>() < 0 || n->get<std::int64_t>() > 100000)
      return c.Fail(kExpected);
    // Looked up only once the value is known to be a string, since get_ref throws on another type.
    // Unlike Prefab in the player selector codec, an empty name gets no exemption and is looked up
    // too.
    if (!c.TemplateKnown(t->get_ref<const std::string&>()))
      return c.Fail("the name of an object template (none is called '" + t->get<std::string>() + "')");
    return true;
  }
  // Needs a value that passed Check: operator[] on a const JSON object has undefined behaviour
  // when the key is missing, and no test is repeated here.
  static void Read(const Json& j, framework::PoolPrewarm& out, FieldApply&) {
    out.templateName = j["template"].get<std::string>();
    out.count = j["count"].get<int>();
  }
};

// Footstep sound lists: {"m_FootstepSounds": [...], "WatertepSounds": [...], "MetalStepSounds": [...]}.
template <>
struct content::Codec<qv_FootStepsLibrary> {
  static constexpr const char* kExpected =
      "{\"m_FootstepSounds\": [clips], \"WatertepSounds\": [clips], \"MetalStepSounds\": [clips]}";
  // Each list may be left out, so an empty object passes, but an unknown key fails instead of
  // being ignored. A misspelt list name is therefore reported rather than leaving a silent gap in
  // the sounds.
  static bool Check(const Json& j, FieldCheck& c) {
    if (!j.is_object()) return c.Fail(kExpected);
    for (auto it = j.begin(); it != j.end(); ++it) {
      // These spellings must match the ones Read looks up. If a key were changed in Read alone,
      // content using it would still pass here and its list would end up empty.
      if (it.key() != "m_FootstepSounds" && it.key() != "WatertepSounds" &&
          it.key() != "MetalStepSounds")
        return c.Fail(kExpected);
      // The list codec gets the same FieldCheck and does its own reporting, so a failure is only
      // passed on, without a second Fail.
      if (!Codec<std::vector<engine::AudioClip>>::Check(*it, c)) return false;
    }
    return true;
  }
  static void Read(const Json& j, qv_FootStepsLibrary& out, FieldApply& a) {
    // Clears all three lists first, because the lookups below skip absent keys. Without this, a
    // list missing from the JSON would keep whatever the target held before.
    out = {};
    if (auto it = j.find("m_FootstepSounds"); it != j.end())
      Codec<std::vector<engine::AudioClip>>::Read(*it, out.m_FootstepSounds, a);
    if (auto it = j.find("WatertepSounds"); it != j.end())
      Codec<std::vector<engine::AudioClip>>::Read(*it, out.WatertepSounds, a);
    if (auto it = j.find("MetalStepSounds"); it != j.end())
      Codec<std::vector<engine::AudioClip>>::Read(*it, out.MetalStepSounds, a);
  }
};

// Layout padding: {"left": .., "right": .., "top": .., "bottom": ..}, each optional.
template <>
struct content::Codec<ui::Padding> {
  // Accepts any subset of the four sides, including none. Integers, fractions and negative numbers
  // all count as numbers here, so only a wrong key or a non-number value fails.
  static bool Check(const Json& j, FieldCheck& c) {
    if (!j.is_object()) return c.Fail(kExpected);
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& k = it.key();
      if ((k != "left" && k != "right" && k != "top" && k != "bottom") || !it->is_number())
        return c.Fail(kExpected);
    }
    return true;
  }
  static void Read(const Json& j, ui::Padding& out, FieldApply&) {
    // A missing side becomes zero and does not keep its earlier value: {"left": 8} gives 8, 0, 0,
    // 0. The default must stay a float, since its type decides what value() returns; a plain 0
    // would make it an int and cut 2.5 down to 2.
    out.left = j.value("left", 0.0f);
    out.right = j.value("right", 0.0f);
    out.top = j.value("top", 0.0f);
    out.bottom = j.value("bottom", 0.0f);
  }
  // Can be declared below its use in Check because member function bodies are compiled as if the
  // whole class had already been seen.
  static constexpr const char* kExpected =
      "{\"left\": number, \"right\": number, \"top\": number, \"bottom\": number}";
};

// Selectable characters: {"Name": text, "Preview": sprite, "Prefab": player template name}, each
// optional; a named template must exist.
template <>
struct content::Codec<qv_PlayerSelectorInfo> {
  static constexpr const char* kExpected =
      "{\"Name\": text, \"Preview\": sprite name, \"Prefab\": object template name}";
  static bool Check(const Json& j, FieldCheck& c) {
    if (!j.is_object()) return c.Fail(kExpected);
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& k = it.key();
      // Every value must be a string, so null does not stand for "not set"; leave the key out
      // instead. The get_ref calls after the loop depend on this test.
      if ((k != "Name" && k != "Preview" && k != "Prefab") || !it->is_string())
        return c.Fail(kExpected);
    }
    // An empty Prefab is let through like an absent one, and Read yields an empty string for both.
    // Only a non-empty name has to belong to a known template. Preview gets no such lookup here,
    // just the string test above.
    if (auto t = j.find("Prefab"); t != j.end() && !t->get_ref<const std::string&>().empty() &&
                                   !c.TemplateKnown(t->get_ref<const std::string&>()))
      return c.Fail("the name of an object template (none is called '" + t->get<std::string>() + "')");
    return true;
  }
  // Assigns all three members on each call, so absent keys reset old text to empty. The
  // std::string() defaults make value() return a string rather than a character pointer.
  static void Read(const Json& j, qv_PlayerSelectorInfo& out, FieldApply&) {
    out.Name = j.value("Name", std::string());
    out.Preview = j.value("Preview", std::string());
    out.Prefab = j.value("Prefab", std::string());
  }
};

namespace framework {

// One call covers everything. Calling RegisterUiTypes or RegisterMatchTypes as well on the same
// registry would register their names twice.
void RegisterFrameworkTypes(content::ComponentRegistry& registry) {
  RegisterUiTypes(registry);
  RegisterMatchTypes(registry);
  // Content refers to enumerators by these strings, not by number, so reordering the enum leaves
  // content valid. A new enumerator cannot be named in content until it gets an entry here.
  registry.Enum<GunType>({{"Shotgun", GunType::Shotgun},
                          {"Machinegun", GunType::Machinegun},
                          {"Sniper", GunType::Sniper},
                          {"Pistol", GunType::Pistol},
                          {"Burst", GunType::Burst},
                          {"Grenade", GunType::Grenade},
                          {"Knife", GunType::Knife}});
  registry.Enum<AmmunitionType>({{"Clips", AmmunitionType::Clips}, {"Bullets", AmmunitionType::Bullets}});
  registry.Enum<Team>({{"None", Team::None}, {"Delta", Team::Delta}, {"Recon", Team::Recon}, {"All", Team::All}});
  // Recon is also a Team name. The two do not clash because each table belongs to the enum type
  // given to Enum.
  registry.Enum<PlayerClass>({{"Assault", PlayerClass::Assault},
                              {"Recon", PlayerClass::Recon},
                              {"Support", PlayerClass::Support},
                              {"Engineer", PlayerClass::Engineer}});

  // The codec specializations stand above the registrations because C++ requires a specialization
  // to be declared before the first use that would instantiate it. A codec for a new field type
  // belongs up there too.
  registry.Register<ObjectPool>("ObjectPool")
      .Field("prewarm", &ObjectPool::prewarm);

  registry.Register<Bullet>("Bullet")
      .Field("spreadToDeviation", &Bullet::spreadToDeviation)
      .Field("hitMask", &Bullet::hitMask);

  registry.Register<PlayerDamageManager>("PlayerDamageManager")
      .Field("health", &PlayerDamageManager::health)
      .Field("maxHealth", &PlayerDamageManager::maxHealth)
      .Field("RegenerationSpeed", &PlayerDamageManager::RegenerationSpeed)
      .Field("DamageEnabled", &PlayerDamageManager::DamageEnabled)
      .Field("isLocalPlayer", &PlayerDamageManager::isLocalPlayer);

  registry.Register<BodyPartHitBox>("BodyPartHitBox")
      .Field("isHead", &BodyPartHitBox::isHead)
      .Field("damageMultiplier", &BodyPartHitBox::damageMultiplier);

  registry.Register<BotHealth>("BotHealth")
      .Field("health", &BotHealth::health)
      .Field("maxHealth", &BotHealth::maxHealth)
      .Field("DamageEnabled", &BotHealth::DamageEnabled)
      .Field("respawnOnDeath", &BotHealth::respawnOnDeath)
      .Field("BotTeam", &BotHealth::BotTeam);

  registry.Register<Projectile>("Projectile")
      .Field("explosionTemplate", &Projectile::explosionTemplate)
      .Field("fuseTime", &Projectile::fuseTime)
      .Field("explodeOnImpact", &Projectile::explodeOnImpact)
      .Field("bounciness", &Projectile::bounciness)
      .Field("bounceKeep", &Projectile::bounceKeep)
      .Field("minBounceSpeed", &Projectile::minBounceSpeed)
      .Field("radius", &Projectile::radius)
      .Field("hitMask", &Projectile::hitMask);

  registry.Register<Explosion>("Explosion")
      .Field("effect", &Explosion::effect)
      .Field("sound", &Explosion::sound)
      .Field("removeAfter", &Explosion::removeAfter);

  registry.Register<CameraShaker>("CameraShaker")
      .Field("positionScale", &CameraShaker::positionScale)
      .Field("rollScale", &CameraShaker::rollScale)
      .Field("aimFactor", &CameraShaker::aimFactor)
      .Field("frequency", &CameraShaker::frequency);

  // Has the same two fields as BodyPartHitBox, but each registration holds pointers into its own
  // class. A field added to one does not appear on the other.
  registry.Register<BotHitBox>("BotHitBox")
      .Field("isHead", &BotHitBox::isHead)
      .Field("damageMultiplier", &BotHitBox::damageMultiplier);

  using FPC = FirstPersonController;
  // FPC only shortens the member pointers; content uses the full name in the string.
  registry.Register<FPC>("FirstPersonController")
      .Field("WalkSpeed", &FPC::WalkSpeed)
      .Field("RunSpeed", &FPC::RunSpeed)
      .Field("CrouchSpeed", &FPC::CrouchSpeed)
      .Field("JumpSpeed", &FPC::JumpSpeed)
      .Field("Gravity", &FPC::Gravity)
      .Field("RunFieldOfView", &FPC::RunFieldOfView)
      .Field("RunFovSpeed", &FPC::RunFovSpeed)
      .Field("StandHeight", &FPC::StandHeight)
      .Field("CrouchHeight", &FPC::CrouchHeight)
      .Field("LookSensitivity", &FPC::LookSensitivity)
      .Field("MinPitch", &FPC::MinPitch)
      .Field("MaxPitch", &FPC::MaxPitch)
      .Field("HeadNode", &FPC::HeadNode)
      .Field("StepInterval", &FPC::StepInterval)
      .Field("FootSteps", &FPC::FootSteps)
      .Field("FootstepSource", &FPC::FootstepSource)
      .Field("FootStepVolume", &FPC::FootStepVolume)
      .Field("SmallImpactHeight", &FPC::SmallImpactHeight)
      .Field("FallEventHeight", &FPC::FallEventHeight)
      .Field("ReadInput", &FPC::ReadInput)
      .Field("WaterTag", &FPC::WaterTag)
      .Field("MetalTag", &FPC::MetalTag);

  registry.Register<WeaponManager>("WeaponManager")
      .Field("PlayerEquip", &WeaponManager::PlayerEquip)
      .Field("StartSlot", &WeaponManager::StartSlot)
      .Field("HeadAnimator", &WeaponManager::HeadAnimator)
      .Field("ThrowPoint", &WeaponManager::ThrowPoint)
      .Field("Source", &WeaponManager::Source)
      .Field("Sounds", &WeaponManager::Sounds)
      .Field("SwitchDelay", &WeaponManager::SwitchDelay)
      .Field("KeyboardSwitching", &WeaponManager::KeyboardSwitching);

  registry.Register<WeaponAnimator>("WeaponAnimator")
      .Field("DrawLength", &WeaponAnimator::DrawLength)
      .Field("HideLength", &WeaponAnimator::HideLength)
      .Field("FireLength", &WeaponAnimator::FireLength)
      .Field("StartReloadLength", &WeaponAnimator::StartReloadLength)
      .Field("InsertLength", &WeaponAnimator::InsertLength)
      .Field("EndReloadLength", &WeaponAnimator::EndReloadLength)
      .Field("AfterReloadLength", &WeaponAnimator::AfterReloadLength)
      .Field("ThrowEventTime", &WeaponAnimator::ThrowEventTime)
      .Field("KnifeLength", &WeaponAnimator::KnifeLength)
      .Field("QuickKnifeLength", &WeaponAnimator::QuickKnifeLength)
      .Field("ThrowLength", &WeaponAnimator::ThrowLength)
      .Field("FastThrowLength", &WeaponAnimator::FastThrowLength);

  registry.Register<RecoilManager>("RecoilManager")
      .Field("MaxRecoil", &RecoilManager::MaxRecoil)
      .Field("KickRate", &RecoilManager::KickRate)
      .Field("ReturnSpeed", &RecoilManager::ReturnSpeed);

  registry.Register<Crosshair>("Crosshair")
      .Field("NormalSize", &Crosshair::NormalSize)
      .Field("AimSize", &Crosshair::AimSize)
      .Field("FireKick", &Crosshair::FireKick)
      .Field("RecoverSpeed", &Crosshair::RecoverSpeed);

  registry.Register<HudReferences>("HudReferences")
      .Field("FireTypeText", &HudReferences::FireTypeText)
      .Field("WeaponNameText", &HudReferences::WeaponNameText)
      .Field("AmmoText", &HudReferences::AmmoText)
      .Field("LeftNotifierText", &HudReferences::LeftNotifierText)
      .Field("LeftNotifierDuration", &HudReferences::LeftNotifierDuration);

  // This isLocalPlayer is separate from the one on PlayerDamageManager. Neither registration
  // copies one to the other, so content sets each on its own component.
  registry.Register<PlayerSettings>("PlayerSettings")
      .Field("PlayerCamera", &PlayerSettings::PlayerCamera)
      .Field("WeaponCamera", &PlayerSettings::WeaponCamera)
      .Field("isLocalPlayer", &PlayerSettings::isLocalPlayer);

  registry.Register<AutoFireAid>("AutoFireAid")
      .Field("Range", &AutoFireAid::Range)
      .Field("ReactionTime", &AutoFireAid::ReactionTime)
      .Field("hitMask", &AutoFireAid::hitMask);

  registry.Register<ChatRoom>("ChatRoom")
      .Field("OpenWithKeys", &ChatRoom::OpenWithKeys)
      .Field("MaxLines", &ChatRoom::MaxLines);

  registry.Register<TouchPad>("TouchPad")
      .Field("LookSensitivity", &TouchPad::LookSensitivity)
      .Field("Controller", &TouchPad::Controller);

  // Has no fields to set, but is still registered so that content can name it as a component.
  registry.Register<TouchBlocker>("TouchBlocker");

  // CardTemplate holds the name of an object template and so goes through TemplateName instead of
  // Field. The entries of Players have the form described by the qv_PlayerSelectorInfo codec
  // above.
  registry.Register<PlayerSelector>("PlayerSelector")
      .Field("Players", &PlayerSelector::Players)
      .TemplateName("CardTemplate", &PlayerSelector::CardTemplate)
      .Field("CardsPanel", &PlayerSelector::CardsPanel)
      .Field("CenterReference", &PlayerSelector::CenterReference);
}

// Runs first in RegisterFrameworkTypes, so nothing in here may count on framework or match types
// being registered already.
void RegisterUiTypes(content::ComponentRegistry& registry) {
  using ui::Alignment;
  registry.Enum<Alignment>({{"UpperLeft", Alignment::UpperLeft},
                            {"UpperCenter", Alignment::UpperCenter},
                            {"UpperRight", Alignment::UpperRight},
                            {"MiddleLeft", Alignment::MiddleLeft},
                            {"MiddleCenter", Alignment::MiddleCenter},
                            {"MiddleRight", Alignment::MiddleRight},
                            {"LowerLeft", Alignment::LowerLeft},
                            {"LowerCenter", Alignment::LowerCenter},
                            {"LowerRight", Alignment::LowerRight}});

  // sortingOrder is written straight into its member, while the other two go through setters, with
  // the value type spelled out as a template argument. Turning such a Property into a Field would
  // bypass whatever its setter does.
  registry.Register<ui::Canvas>("Canvas")
      .Field("sortingOrder", &ui::Canvas::sortingOrder)
      .Property<core::Vector2>("screenSize", &ui::Canvas::SetScreenSize)
      .Property<float>("scaleFactor", &ui::Canvas::SetScaleFactor);

  registry.Register<ui::RectTransform>("RectTransform")
      .Field("anchorMin", &ui::RectTransform::anchorMin)
      .Field("anchorMax", &ui::RectTransform::anchorMax)
      .Field("pivot", &ui::RectTransform::pivot)
      .Field("anchoredPosition", &ui::RectTransform::anchoredPosition)
      .Field("sizeDelta", &ui::RectTransform::sizeDelta);

  registry.Register<ui::CanvasGroup>("CanvasGroup")
      .Field("alpha", &ui::CanvasGroup::alpha)
      .Field("interactable", &ui::CanvasGroup::interactable)
      .Field("blocksRaycasts", &ui::CanvasGroup::blocksRaycasts);

  registry.Register<ui::Text>("Text")
      .Field("color", &ui::Text::color)
      .Field("raycastTarget", &ui::Text::raycastTarget)
      .Field("text", &ui::Text::text)
      .Field("fontSize", &ui::Text::fontSize)
      .Field("alignment", &ui::Text::alignment)
      .Field("richText", &ui::Text::richText);

  // color and raycastTarget are listed again although Text has them too, because each Register
  // call carries its own complete field list.
  registry.Register<ui::Image>("Image")
      .Field("color", &ui::Image::color)
      .Field("raycastTarget", &ui::Image::raycastTarget)
      .Field("sprite", &ui::Image::sprite)
      .Property<float>("fillAmount", &ui::Image::SetFillAmount);

  registry.Register<ui::Button>("Button")
      .Field("interactable", &ui::Button::interactable)
      // Named bindings run on a click: ["object path/Component.Method", ...].
      .Custom(
          "onClick",
          [](ui::Button& b, const content::Json& j) {
            // Makes the JSON list replace the bindings instead of adding to them. Applying content
            // twice therefore does not double the calls made by one click, and an empty list
            // leaves the button with no named bindings.
            b.onClick.ClearBindings();
            for (const content::Json& t : j) b.onClick.AddBinding(t.get<std::string>());
          },
          [](const content::Json& j) -> std::string {
            // The array test has to come first: looping over a single JSON string visits that
            // string once, so "HUD/Menu.Open" without brackets would otherwise pass.
            if (!j.is_array()) return "a list of bindings \"object/Component.Method\"";
            // The string test guards get_ref, which throws on other types, and also the conversion
            // in the function above. Beyond that only a dot is required: "HUD/Menu.Open" passes
            // and "HUD/Menu" fails. Whether the object and method exist is not looked up here.
            for (const content::Json& t : j)
              if (!t.is_string() || t.get_ref<const std::string&>().find('.') == std::string::npos)
                return "a list of bindings \"object/Component.Method\"";
            // An empty string means the value is accepted; any other text is the description of
            // what was expected.
            return {};
          });

  registry.Register<ui::ToggleGroup>("ToggleGroup")
      .Field("allowSwitchOff", &ui::ToggleGroup::allowSwitchOff);

  // group needs a lambda because content supplies a weak reference while SetGroup takes the result
  // of Get. isOn uses the setter without notification, so that applying content is not treated as
  // a user's click.
  registry.Register<ui::Toggle>("Toggle")
      .Field("interactable", &ui::Toggle::interactable)
      .Field("graphic", &ui::Toggle::graphic)
      .Property<engine::Weak<ui::ToggleGroup>>(
          "group", [](ui::Toggle& t, const engine::Weak<ui::ToggleGroup>& g) { t.SetGroup(g.Get()); })
      .Property<bool>("isOn", &ui::Toggle::SetIsOnWithoutNotify);

  using Direction = ui::Slider::Direction;
  registry.Enum<Direction>({{"LeftToRight", Direction::LeftToRight},
                            {"RightToLeft", Direction::RightToLeft},
                            {"BottomToTop", Direction::BottomToTop},
                            {"TopToBottom", Direction::TopToBottom}});
  // The range, wholeNumbers and direction are plain members, but value goes through a setter,
  // again the variant without notification, so that a starting value does not look like a drag.
  registry.Register<ui::Slider>("Slider")
      .Field("interactable", &ui::Slider::interactable)
      .Field("minValue", &ui::Slider::minValue)
      .Field("maxValue", &ui::Slider::maxValue)
      .Field("wholeNumbers", &ui::Slider::wholeNumbers)
      .Field("direction", &ui::Slider::direction)
      .Property<float>("value", &ui::Slider::SetValueWithoutNotify);

  using ContentType = ui::InputField::ContentType;
  registry.Enum<ContentType>({{"Standard", ContentType::Standard},
                              {"Password", ContentType::Password},
                              {"Email", ContentType::Email},
                              {"IntegerNumber", ContentType::IntegerNumber}});
  // text is set through the field's own setter, not by writing to textComponent, which is only the
  // reference to the element. Filling in a starting text this way also avoids the change
  // notification.
  registry.Register<ui::InputField>("InputField")
      .Field("interactable", &ui::InputField::interactable)
      .Field("characterLimit", &ui::InputField::characterLimit)
      .Field("contentType", &ui::InputField::contentType)
      .Field("textComponent", &ui::InputField::textComponent)
      .Property<std::string>("text", [](ui::InputField& f, const std::string& t) {
        f.SetTextWithoutNotify(t);
      });

  registry.Register<ui::VerticalLayoutGroup>("VerticalLayoutGroup")
      .Field("padding", &ui::VerticalLayoutGroup::padding)
      .Field("spacing", &ui::VerticalLayoutGroup::spacing)
      .Field("childAlignment", &ui::VerticalLayoutGroup::childAlignment)
      .Field("controlChildWidth", &ui::VerticalLayoutGroup::controlChildWidth)
      .Field("controlChildHeight", &ui::VerticalLayoutGroup::controlChildHeight);

  // Mirrors the vertical group field by field, and the two lists must be kept in step by hand. In
  // both, padding may name just some sides, and those left out become zero.
  registry.Register<ui::HorizontalLayoutGroup>("HorizontalLayoutGroup")
      .Field("padding", &ui::HorizontalLayoutGroup::padding)
      .Field("spacing", &ui::HorizontalLayoutGroup::spacing)
      .Field("childAlignment", &ui::HorizontalLayoutGroup::childAlignment)
      .Field("controlChildWidth", &ui::HorizontalLayoutGroup::controlChildWidth)
      .Field("controlChildHeight", &ui::HorizontalLayoutGroup::controlChildHeight);
}

}  // namespace framework
