// The multiplayer components' scene fields: the player synchroniser's references, ladders, jump
// pads, ragdolls and the pick-up manager, and the smoothers' settings of the synchroniser.
#include "game/content_types/game_types.hpp"
#include "game/multiplayer/jump_platform.hpp"
#include "game/multiplayer/ladder.hpp"
#include "game/multiplayer/pick_gun_manager.hpp"
#include "game/multiplayer/player_sync.hpp"
#include "game/multiplayer/ragdoll.hpp"
#include "game/multiplayer/sync_weapon.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/match/kill_camera.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/match/name_tag.hpp"
#include "platform/framework/match/network_weapon.hpp"
#include "platform/framework/match/player_animations.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/net/smoothing.hpp"
#include "platform/physics/physics.hpp"

namespace {

// A settings object whose keys are members of a struct, each with its own codec; keys left out
// keep the struct's defaults.
template <typename S>
struct SettingsMember {
  // Kept as a bare pointer and not copied, so the text must outlive the static member lists; the
  // string literals passed to Member do.
  const char* key;
  // Judges a value without needing a struct to write to, so a whole object can be tested before
  // anything in it changes.
  std::function<bool(const content::Json&, content::FieldCheck&)> check;
  std::function<void(S&, const content::Json&, content::FieldApply&)> read;
};

// V is deduced from the member pointer and picks the codec, so a bool, a number and an enum member
// are all listed the same way. The read function captures the member pointer by value because it
// runs long after this call has returned.
template <typename S, typename V>
SettingsMember<S> Member(const char* key, V S::*member) {
  return {key, [](const content::Json& j, content::FieldCheck& c) { return content::Codec<V>::Check(j, c); },
          [member](S& s, const content::Json& j, content::FieldApply& a) { content::Codec<V>::Read(j, s.*member, a); }};
}

// The shared half of the settings codecs. A codec for S derives from this and supplies Members(),
// which the functions here reach through content::Codec<S>; adding a setting therefore means
// adding one line to that list, and checking, reading and the error text follow.
template <typename S>
struct SettingsCodec {
  // Stops at the first problem. An empty object passes, since it simply means all defaults.
  static bool Check(const content::Json& j, content::FieldCheck& c) {
    if (!j.is_object()) return c.Fail(Expected());
    for (auto it = j.begin(); it != j.end(); ++it) {
      const SettingsMember<S>* m = Find(it.key());
      // Unknown keys have to be refused here: Read uses the result of Find without testing it for
      // null.
      if (!m) return c.Fail(Expected());
      // The member's own codec has been handed c and can report the failure there, so no second
      // message is added.
      if (!m->check(*it, c)) return false;
    }
    return true;
  }
  // Call only with JSON that Check has accepted.
  static void Read(const content::Json& j, S& out, content::FieldApply& a) {
    // Starts from the defaults instead of the current values. If out held a changed
    // InterpolateLerpSpeed and the object names only InterpolateOption, the speed goes back to its
    // default.
    out = {};
    for (auto it = j.begin(); it != j.end(); ++it) Find(it.key())->read(out, *it, a);
  }
  // Compares the characters, with case, in a linear search that suits these short lists. The
  // pointer stays valid because it points into a static vector that is never changed.
  static const SettingsMember<S>* Find(const std::string& key) {
    for (const auto& m : content::Codec<S>::Members())
      if (key == m.key) return &m;
    return nullptr;
  }
  // Builds the failure text from the member list, so the two can't drift apart. The first name
  // gets only an opening quote and later ones a comma before it: an object of
  // "SynchronizeEnabled", "InterpolateOption" and so on.
  static std::string Expected() {
    std::string out = "an object of ";
    const auto& members = content::Codec<S>::Members();
    for (std::size_t i = 0; i < members.size(); ++i) out += (i ? ", \"" : "\"") + std::string(members[i].key) + "\"";
    return out;
  }
};

}  // namespace

// This specialisation and the next must stand before RegisterMultiplayerTypes, whose
// m_PositionModel and m_RotationModel fields use them; a specialisation declared after its first
// use is an error.
template <>
struct content::Codec<net::PositionSmoothingSettings> : SettingsCodec<net::PositionSmoothingSettings> {
  using P = net::PositionSmoothingSettings;
  static const std::vector<SettingsMember<P>>& Members() {
    // Built once, on the first call, and shared by all later checks and reads.
    static const std::vector<SettingsMember<P>> members{
        Member("SynchronizeEnabled", &P::SynchronizeEnabled),
        Member("TeleportEnabled", &P::TeleportEnabled),
        Member("TeleportIfDistanceGreaterThan", &P::TeleportIfDistanceGreaterThan),
        Member("InterpolateOption", &P::InterpolateOption),
        Member("InterpolateMoveTowardsSpeed", &P::InterpolateMoveTowardsSpeed),
        Member("InterpolateLerpSpeed", &P::InterpolateLerpSpeed),
        Member("ExtrapolateOption", &P::ExtrapolateOption),
        Member("ExtrapolateSpeed", &P::ExtrapolateSpeed),
        Member("ExtrapolateIncludingRoundTripTime", &P::ExtrapolateIncludingRoundTripTime),
        Member("ExtrapolateNumberOfStoredPositions", &P::ExtrapolateNumberOfStoredPositions)};
    return members;
  }
};

template <>
struct content::Codec<net::RotationSmoothingSettings> : SettingsCodec<net::RotationSmoothingSettings> {
  using R = net::RotationSmoothingSettings;
  static const std::vector<SettingsMember<R>>& Members() {
    static const std::vector<SettingsMember<R>> members{
        Member("SynchronizeEnabled", &R::SynchronizeEnabled),
        Member("InterpolateOption", &R::InterpolateOption),
        Member("InterpolateRotateTowardsSpeed", &R::InterpolateRotateTowardsSpeed),
        Member("InterpolateLerpSpeed", &R::InterpolateLerpSpeed)};
    return members;
  }
};

// Has to run after RegisterWeaponTypes, as it does in RegisterGameTypes: in the other order the
// weapons' entry for qv_PlayerSync would be the later one, and the fields given here would be
// lost.
void RegisterMultiplayerTypes(content::ComponentRegistry& registry) {
  using PositionInterpolate = net::PositionSmoothingSettings::InterpolateOptions;
  using PositionExtrapolate = net::PositionSmoothingSettings::ExtrapolateOptions;
  using RotationInterpolate = net::RotationSmoothingSettings::InterpolateOptions;
  // Names such as "Disabled" and "Lerp" occur in more than one of these enums. Each enum is
  // registered under its own C++ type, so the type of the settings member decides which value a
  // name stands for.
  registry.Enum<PositionInterpolate>({{"Disabled", PositionInterpolate::Disabled},
                                      {"FixedSpeed", PositionInterpolate::FixedSpeed},
                                      {"EstimatedSpeed", PositionInterpolate::EstimatedSpeed},
                                      {"SynchronizeValues", PositionInterpolate::SynchronizeValues},
                                      {"Lerp", PositionInterpolate::Lerp}});
  registry.Enum<PositionExtrapolate>({{"Disabled", PositionExtrapolate::Disabled},
                                      {"SynchronizeValues", PositionExtrapolate::SynchronizeValues},
                                      {"EstimateSpeedAndTurn", PositionExtrapolate::EstimateSpeedAndTurn},
                                      {"FixedSpeed", PositionExtrapolate::FixedSpeed}});
  registry.Enum<RotationInterpolate>({{"Disabled", RotationInterpolate::Disabled},
                                      {"RotateTowards", RotationInterpolate::RotateTowards},
                                      {"Lerp", RotationInterpolate::Lerp}});

  // Replaces the weapons' field-less entry of the same class.
  registry.Register<qv_PlayerSync>("qv_PlayerSync")
      .Field("HeatTarget", &qv_PlayerSync::HeatTarget)
      .Field("SmoothingDelay", &qv_PlayerSync::SmoothingDelay)
      .Field("NetworkGuns", &qv_PlayerSync::NetworkGuns)
      .Field("GManager", &qv_PlayerSync::GManager)
      .Field("m_PlayerAnimation", &qv_PlayerSync::m_PlayerAnimation)
      .Field("InvicibleMat", &qv_PlayerSync::InvicibleMat)
      .Field("Controller", &qv_PlayerSync::Controller)
      .Field("PDM", &qv_PlayerSync::PDM)
      .Field("DrawName", &qv_PlayerSync::DrawName)
      .Field("m_CController", &qv_PlayerSync::m_CController)
      .Field("m_PositionModel", &qv_PlayerSync::m_PositionModel)
      .Field("m_RotationModel", &qv_PlayerSync::m_RotationModel);

  // The quoted names here and below are the keys that scene files use. A C++ member can be renamed
  // freely, but changing its string breaks the scenes that set it.
  registry.Register<qv_SyncWeapon>("qv_SyncWeapon")
      .Field("m_sync", &qv_SyncWeapon::m_sync);

  registry.Register<qv_Ladder>("qv_Ladder")
      .Field("Points", &qv_Ladder::Points)
      .Field("TopCollider", &qv_Ladder::TopCollider)
      .Field("BottomCollider", &qv_Ladder::BottomCollider);

  registry.Register<qv_JumpPlatform>("qv_JumpPlatform")
      .Field("JumpForce", &qv_JumpPlatform::JumpForce)
      .Field("JumpSound", &qv_JumpPlatform::JumpSound);

  registry.Register<qv_Ragdoll>("qv_Ragdoll")
      .Field("m_ForceFactor", &qv_Ragdoll::m_ForceFactor)
      .Field("KillCam", &qv_Ragdoll::KillCam)
      .Field("RightHand", &qv_Ragdoll::RightHand)
      .Field("m_Rigidbodies", &qv_Ragdoll::m_Rigidbodies)
      .Field("m_manager", &qv_Ragdoll::m_manager);

  registry.Register<qv_PickGunManager>("qv_PickGunManager")
      .Field("ForceImpulse", &qv_PickGunManager::ForceImpulse);
}
