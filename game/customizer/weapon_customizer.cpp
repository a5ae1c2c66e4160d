/*
 * Decides which attachments and camouflage a weapon model shows and passes the local player's
 * choice to the other clients. When enabled, a model on a remote copy shows the last accepted
 * remote selection, or all zeros before one arrives; any other model reads the stored preference.
 * Both sources end in ApplySelection, which records the selection that SendToOthers later turns
 * into text. Stored text is repaired field by field, whereas remote text is accepted or refused as
 * a whole. The network callback is held only from enabling to disabling or destruction.
 */
#include "game/customizer/weapon_customizer.hpp"

#include "game/multiplayer/player_sync.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/match/network_weapon.hpp"
#include "platform/framework/player/first_person_weapon.hpp"
#include "platform/net/network_client.hpp"
#include "platform/render/mesh_renderer.hpp"

namespace {

// Log lines quote at most this much of a text.
std::string Quoted(const std::string& text) {
  // Remote text can be of any length; the cut limits a quote to 64 characters plus the dots.
  return text.size() <= kMaxAttachmentText ? text : text.substr(0, kMaxAttachmentText) + "...";
}

// Indexed by selection position, so the order must match the fields of the attachment text.
const char* const kCategoryNames[kSelectionSize] = {"suppressor", "sight", "foregrip", "magazine",
                                                    "camouflage"};

// A list position fits when the weapon offers that choice: the customizer data says what exists
// (a model may carry fewer, and then shows none of that category); without data, the model's
// own list. 0 always fits: it is the choice of a weapon never customised.
bool PositionFits(int position, int category, std::size_t modelSize, const CustomizerInfo* info) {
  // Accepted even when the list is empty. With three choices offered, 1 and 2 also fit and 3 does
  // not.
  if (position == 0) return true;
  if (position < 0) return false;
  std::size_t offered = modelSize;
  if (info) {
    // Four lists only: category must be 0 to 3, and callers check the camouflage ID separately.
    const std::vector<AttachInfo>* lists[4] = {&info->Attachments.Suppressers, &info->Attachments.Sights,
                                               &info->Attachments.Foregrips, &info->Attachments.Magazines};
    offered = lists[category]->size();
  }
  return static_cast<std::size_t>(position) < offered;
}

}  // namespace

// The selection, received state, send count and listening_ are left at their defaults on purpose:
// the copy is not registered with the network client, so it must not start out believing it is.
qv_WeaponCustomizer::qv_WeaponCustomizer(const qv_WeaponCustomizer& other)
    : framework::WeaponCustomizer(other),
      net::NetworkCallbacks(other),
      WeaponName(other.WeaponName),
      AttachmentModels(other.AttachmentModels),
      CamoRender(other.CamoRender) {}

void qv_WeaponCustomizer::OnCloned(const engine::CloneMap& map) {
  // The copied references still point at the source's models and renderer until they are remapped
  // here.
  AttachmentModels.Remap(map);
  CamoRender.Render = map.Remap(CamoRender.Render.Get());
}

// The result is both the preference key's name and the lookup name in the customizer data. A
// first-person weapon without a catalogue entry falls through to the third-person search, and with
// neither the name is empty.
std::string qv_WeaponCustomizer::Weapon() const {
  if (!WeaponName.empty()) return WeaponName;
  if (auto* fp = GetComponentInParent<framework::FirstPersonWeapon>())
    if (const qv_GunInfo* info = fp->CatalogueEntry()) return info->Name;
  if (auto* tp = GetComponentInParent<framework::NetworkWeapon>()) return tp->Info().Name;
  return {};
}

int qv_WeaponCustomizer::GunID() const {
  if (auto* fp = GetComponentInParent<framework::FirstPersonWeapon>()) return fp->WeaponId();
  if (auto* tp = GetComponentInParent<framework::NetworkWeapon>()) return tp->WeaponID;
  return -1;
}

// Null for third-person models, for weapons without a synchroniser and for players this client
// does not own, so callers use it as the test for being allowed to send.
qv_PlayerSync* qv_WeaponCustomizer::LocalFirstPersonSync() const {
  if (!GetComponentInParent<framework::FirstPersonWeapon>()) return nullptr;
  qv_PlayerSync* sync = GetComponentInParent<qv_PlayerSync>();
  return sync && sync->IsOwner() ? sync : nullptr;
}

bool qv_WeaponCustomizer::OnRemoteCopy() const {
  const qv_PlayerSync* sync = GetComponentInParent<qv_PlayerSync>();
  return sync && sync->IsRemoteCopy();
}

// Does no validation: an attachment position outside its list shows nothing for that category, and
// an unlisted camouflage ID leaves the materials as they are.
void qv_WeaponCustomizer::ApplySelection(const AttachmentSelection& selection) {
  selection_ = selection;
  AttachmentModels.Apply(selection);
  CamoRender.ApplyCamo(Weapon(), selection[4]);
}

void qv_WeaponCustomizer::ApplyStored() {
  engine::Engine& e = GetEngine();
  const std::string weapon = Weapon();
  const std::string key = AttachmentKey(weapon);
  engine::Preferences& prefs = e.Preferences();
  // A weapon never customised is normal, so it gets all zeros without a warning.
  if (!prefs.HasKey(key)) {
    ApplySelection({});
    return;
  }
  const std::string text = prefs.GetString(key);
  const AttachmentRead read = ReadAttachmentText(text);
  const CustomizerInfo* info = CustomizerData::Of(e).Find(weapon);
  AttachmentSelection selection = read.selection;
  std::string faults;
  // For "1,9,0,x,3" on a weapon with two suppressors, four sights and a camouflage 3, the sight
  // and magazine are reset, giving 1,0,0,0,3. The stored text itself is not rewritten.
  for (int i = 0; i < kSelectionSize; ++i) {
    bool fits = read.read[static_cast<std::size_t>(i)];
    if (fits && i < 4)
      fits = PositionFits(selection[static_cast<std::size_t>(i)], i, AttachmentModels.Category(i)->size(), info);
    // Camouflage 0 passes without a lookup; any other ID needs a data entry that lists it.
    if (fits && i == 4 && selection[4] != 0) fits = info && info->FindCamo(selection[4]);
    if (fits) continue;
    selection[static_cast<std::size_t>(i)] = 0;
    faults += faults.empty() ? kCategoryNames[i] : std::string(", ") + kCategoryNames[i];
  }
  if (!faults.empty())
    e.Log().Warning(core::Format("Stored attachments of '{0}' ('{1}') do not fit the weapon; the first choice is shown for: {2}",
                                 weapon, Quoted(text), faults));
  ApplySelection(selection);
}

std::string qv_WeaponCustomizer::CheckRemoteText(const std::string& line, AttachmentSelection& out) const {
  // Length is tested before parsing, so an oversized line costs no further work.
  if (line.size() > kMaxAttachmentText) return core::Format("{0} characters", line.size());
  const AttachmentRead read = ReadAttachmentText(line);
  for (int i = 0; i < kSelectionSize; ++i)
    if (!read.read[static_cast<std::size_t>(i)]) return core::Format("no number for the {0}", kCategoryNames[i]);
  const CustomizerInfo* info = CustomizerData::Of(GetEngine()).Find(Weapon());
  for (int i = 0; i < 4; ++i)
    if (!PositionFits(read.selection[static_cast<std::size_t>(i)], i, AttachmentModels.Category(i)->size(), info))
      return core::Format("no {0} at {1}", kCategoryNames[i], read.selection[static_cast<std::size_t>(i)]);
  if (read.selection[4] != 0 && (!info || !info->FindCamo(read.selection[4])))
    return core::Format("no camouflage {0}", read.selection[4]);
  // Written only after every check has passed; on a fault the caller's selection is untouched.
  out = read.selection;
  return {};
}

void qv_WeaponCustomizer::ApplyAttachments(const std::string& line) {
  AttachmentSelection selection{};
  const std::string fault = CheckRemoteText(line, selection);
  if (!fault.empty()) {
    GetEngine().Log().Warning(core::Format("Attachments '{0}' for weapon {1} refused: {2}", Quoted(line), GunID(), fault));
    return;
  }
  // Reached only by accepted text, so a refused line changes neither the base class nor the
  // remembered selection.
  framework::WeaponCustomizer::ApplyAttachments(line);
  received_ = true;
  // Kept apart from selection_ so that OnEnable can show it again after the model was switched
  // off.
  receivedSelection_ = selection;
  ApplySelection(selection);
}

bool qv_WeaponCustomizer::SendToOthers() {
  qv_PlayerSync* sync = LocalFirstPersonSync();
  if (!sync || !sync->InRoom()) return false;
  // Sends what selection_ holds now, so a selection must be applied before this is called. The gun
  // ID goes along to name the weapon the text belongs to.
  sync->SendCustomizer(GunID(), AttachmentText(selection_));
  ++sent_;
  return true;
}

void qv_WeaponCustomizer::OnEnable() {
  // A copy of another player shows what that player sent, never this client's own choice.
  if (OnRemoteCopy()) {
    ApplySelection(received_ ? receivedSelection_ : AttachmentSelection{});
    return;
  }
  // Must come before SendToOthers, which would otherwise send the previous selection.
  ApplyStored();
  if (LocalFirstPersonSync()) {
    SendToOthers();
    // Registers even when nothing was sent because the player is not in a room yet.
    Listen(true);
  }
}

void qv_WeaponCustomizer::OnDisable() { Listen(false); }

// Repeats the removal so the client is not left with a pointer to a destroyed object; after
// OnDisable it does nothing, since listening_ is already null.
void qv_WeaponCustomizer::OnDestroy() { Listen(false); }

void qv_WeaponCustomizer::Listen(bool on) {
  // Any old registration is dropped first, so calling this twice with true does not register the
  // object twice. The removal goes to the client that was registered with, not to a newly
  // looked-up one.
  if (listening_) {
    listening_->RemoveCallbackTarget(this);
    listening_ = nullptr;
  }
  if (!on) return;
  if (net::NetworkClient* client = GetEngine().GetSystem<net::NetworkClient>()) {
    client->AddCallbackTarget(this);
    listening_ = client;
  }
}

void qv_WeaponCustomizer::OnPlayerEnteredRoom(net::Player&) {
  // The newcomer learns the attachments of the weapon in hand.
  if (IsActiveAndEnabled()) SendToOthers();
}
