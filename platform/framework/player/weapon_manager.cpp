/*
 * Keeps track of the weapon in hand and moves between weapons by activating and deactivating their
 * objects. PlayerEquip holds weapon ids, and a slot is resolved by searching the hierarchy for its
 * id. ChangeSlot puts the held weapon away, a task waits, and CompleteSwitch draws the next. Quick
 * actions borrow the hand for a knife or grenade and return to the remembered slot through
 * EndQuick. A quick action cannot begin during a switch, nor ChangeSlot during a quick action.
 */
#include "platform/framework/player/weapon_manager.hpp"

#include <algorithm>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/player/first_person_weapon.hpp"

namespace framework {

namespace {
// Also the cap on slots that Start fills from the hierarchy.
constexpr int kSwitchKeys = 4;

// Depth first, a node's own components before its children, so with duplicate ids the first in
// that order is returned.
FirstPersonWeapon* FindIn(const engine::Transform& node, int weaponId) {
  for (FirstPersonWeapon* w : node.GetObject().GetComponents<FirstPersonWeapon>())
    if (w->WeaponId() == weaponId) return w;
  for (const engine::Transform* child : node.Children())
    if (FirstPersonWeapon* w = FindIn(*child, weaponId)) return w;
  return nullptr;
}
}  // namespace

// Settings are listed by hand: a new one has to be added here, or copies start with its default
// value.
WeaponManager::WeaponManager(const WeaponManager& other)
    : engine::Component(other),
      PlayerEquip(other.PlayerEquip),
      Loadouts(other.Loadouts),
      StartSlot(other.StartSlot),
      HeadAnimator(other.HeadAnimator),
      ThrowPoint(other.ThrowPoint),
      Source(other.Source),
      Sounds(other.Sounds),
      SwitchDelay(other.SwitchDelay),
      KeyboardSwitching(other.KeyboardSwitching) {}

void WeaponManager::OnCloned(const engine::CloneMap& map) {
  HeadAnimator = map.Remap(HeadAnimator.Get());
  ThrowPoint = map.Remap(ThrowPoint.Get());
  Source = map.Remap(Source.Get());
}

std::vector<FirstPersonWeapon*> WeaponManager::AllWeapons() const {
  return GetObject().GetComponentsInChildren<FirstPersonWeapon>(true);
}

FirstPersonWeapon* WeaponManager::FindWeapon(int weaponId) const {
  return FindIn(GetTransform(), weaponId);
}

// Slots outside the list give null, so callers may pass -1 for no slot.
FirstPersonWeapon* WeaponManager::WeaponInSlot(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(PlayerEquip.size())) return nullptr;
  return FindWeapon(PlayerEquip[static_cast<std::size_t>(slot)]);
}

FirstPersonWeapon* WeaponManager::CurrentWeapon() const { return current_.Get(); }

int WeaponManager::GetCurrentGunID() const {
  FirstPersonWeapon* weapon = current_.Get();
  return weapon ? weapon->WeaponId() : -1;
}

void WeaponManager::Start() {
  std::vector<FirstPersonWeapon*> weapons = AllWeapons();
  // Comes first, so a remote copy neither reads the loadout store nor draws a weapon.
  if (StayPutOnRemoteCopy(weapons)) return;
  // The local player spawns with the chosen class's loadout when the game keeps one.
  PlayerClasses& classes = PlayerClasses::Of(GetEngine());
  if (LoadoutStore* store = classes.FindStore(GetEngine())) {
    classes.CurrentClass = store->ChosenClass();
    store->SetUpClasses(*this);
  }
  // Runs after the store had its turn, so hierarchy order serves only when no ids are set by then.
  if (PlayerEquip.empty())
    for (FirstPersonWeapon* w : weapons)
      if (PlayerEquip.size() < kSwitchKeys) PlayerEquip.push_back(w->WeaponId());

  for (std::size_t slot = 0; slot < PlayerEquip.size(); ++slot) {
    FirstPersonWeapon* weapon = WeaponInSlot(static_cast<int>(slot));
    if (!weapon) {
      GetEngine().Log().Warning(core::Format("Weapon manager on '{0}': no weapon with id {1} for slot {2}",
                                             GetObject().Name(), PlayerEquip[slot],
                                             static_cast<int>(slot)));
      continue;
    }
    weapon->Initialized();
    weapon->Setup(true);
  }
  // Weapons sitting on the manager's own object are spared, since deactivating it would switch off
  // the manager too. The rest start inactive, so that Draw's activation is what enables the chosen
  // one.
  for (FirstPersonWeapon* w : weapons)
    if (&w->GetObject() != &GetObject()) w->GetObject().SetActive(false);

  int first = StartSlot;
  // If StartSlot has no weapon, the search restarts from slot 0: with StartSlot 2 empty and slots
  // 1 and 3 filled, slot 1 is drawn.
  if (!WeaponInSlot(first)) {
    first = -1;
    for (int slot = 0; slot < static_cast<int>(PlayerEquip.size()) && first < 0; ++slot)
      if (WeaponInSlot(slot)) first = slot;
  }
  if (first >= 0) Draw(first);
}

void WeaponManager::Update() {
  if (!KeyboardSwitching) return;
  engine::Input& input = GetEngine().Input();
  // The quick actions are tested before the number keys, and each key ends the update, so one
  // frame starts at most one action.
  if (input.GetKeyDown(engine::KeyCode::V)) {
    QuickKnife();
    return;
  }
  if (input.GetKeyDown(engine::KeyCode::G)) {
    QuickGrenade();
    return;
  }
  for (int i = 0; i < kSwitchKeys; ++i) {
    // Relies on the number key codes being consecutive: i = 2 gives the key for 3, which selects
    // slot 2.
    const auto key = static_cast<engine::KeyCode>(static_cast<int>(engine::KeyCode::Alpha1) + i);
    if (input.GetKeyDown(key)) {
      ChangeSlot(i);
      return;
    }
  }
}

void WeaponManager::OnEnable() {
  pickUp_ = EventHub::Of(GetEngine()).WeaponPickUp.Subscribe(
      [this](const qv_OnPickUpInfo& info) { OnWeaponPickUp(info); });
  death_ = EventHub::Of(GetEngine()).LocalPlayerDeath.Subscribe([this] { OnLocalDeath(); });
}

void WeaponManager::OnDisable() {
  pickUp_.Release();
  death_.Release();
  // A quick grenade's task stops with us; bring the weapon held before back all the same.
  AbortQuick();
  // The switch task stops with us; finish the switch so one weapon stays drawn.
  if (switching_) CompleteSwitch();
}

bool WeaponManager::ChangeSlot(int slot) {
  if (blocked_ || switching_ || quickAction_ || slot == currentSlot_) return false;
  FirstPersonWeapon* next = WeaponInSlot(slot);
  if (!next) return false;
  FirstPersonWeapon* current = current_.Get();
  if (!current) {
    Draw(slot);
    return true;
  }
  // The old weapon is disabled now, but its object stays active until CompleteSwitch, after the
  // delay.
  current->DisableWeapon(false);
  PlaySound(1);
  leaving_ = current;
  pendingSlot_ = slot;
  switching_ = true;
  if (IsActiveAndEnabled()) switchTask_ = StartTask(SwitchTask(slot));
  // An inactive manager starts no task, so the switch is finished on the spot instead of staying
  // pending.
  if (!IsTaskRunning(switchTask_)) CompleteSwitch();
  return true;
}

engine::Task WeaponManager::SwitchTask(int slot) {
  co_await engine::WaitForSeconds(SwitchDelay);
  // During the wait the switch may already have been completed, for example by OnDisable; the
  // check keeps this task from completing it again.
  if (switching_ && pendingSlot_ == slot) CompleteSwitch();
}

// A repeated call does no harm: the first one leaves pendingSlot_ at -1, and Draw ignores that
// slot.
void WeaponManager::CompleteSwitch() {
  if (FirstPersonWeapon* old = leaving_.Get())
    if (&old->GetObject() != &GetObject()) old->GetObject().SetActive(false);
  leaving_ = nullptr;
  // The switch state is cleared before Draw, so code run by the new weapon's activation finds no
  // switch under way.
  switching_ = false;
  const int slot = pendingSlot_;
  pendingSlot_ = -1;
  Draw(slot);
}

void WeaponManager::Draw(int slot) {
  FirstPersonWeapon* weapon = WeaponInSlot(slot);
  if (!weapon) return;
  // Slot and weapon are recorded before activation, so the weapon is already the current one when
  // its enable code runs.
  currentSlot_ = slot;
  current_ = weapon;
  // Activating the object enables the weapon, whose enable draws it.
  weapon->SetEnabled(true);
  weapon->GetObject().SetActive(true);
}

void WeaponManager::OnWeaponPickUp(const qv_OnPickUpInfo& info) {
  if (IsRemoteCopy()) return;
  // A weapon not carried yet takes the place of one; one already carried gives its ammunition.
  if (std::find(PlayerEquip.begin(), PlayerEquip.end(), info.ID) == PlayerEquip.end()) {
    EquipPickedUp(info);
    return;
  }
  if (FirstPersonWeapon* weapon = FindWeapon(info.ID))
    weapon->OnPickUpAmmo(info.Bullets, info.Clips, 1);
}

void WeaponManager::HeadReloadState(int state) {
  if (engine::Animator* head = HeadAnimator.Get()) head->SetInteger("Reload", state);
}

void WeaponManager::PlayHeadState(const char* state) {
  if (engine::Animator* head = HeadAnimator.Get()) head->Play(state, 0, 0.0f);
}

void WeaponManager::PlaySound(int index) {
  engine::AudioSource* source = Source.Get();
  if (!source || index < 0 || index >= static_cast<int>(Sounds.size())) return;
  const engine::AudioClip& clip = Sounds[static_cast<std::size_t>(index)];
  if (clip.IsValid()) source->PlayOneShot(clip);
}

}  // namespace framework

namespace framework {

engine::Task FirstPersonWeapon::FastGrenadeFire(std::function<void()> callBack) {
  // A weapon that cannot throw hands straight back.
  if (callBack) callBack();
  co_return;
}

// Goes by the catalogue entry's type; an equipped weapon without an entry is passed over.
FirstPersonWeapon* WeaponManager::WeaponOfKind(GunType kind) const {
  for (int slot = 0; slot < static_cast<int>(PlayerEquip.size()); ++slot)
    if (FirstPersonWeapon* w = WeaponInSlot(slot))
      if (const qv_GunInfo* info = w->CatalogueEntry(); info && info->Type == kind) return w;
  return nullptr;
}

int WeaponManager::SlotOf(const FirstPersonWeapon& weapon) const {
  for (int slot = 0; slot < static_cast<int>(PlayerEquip.size()); ++slot)
    if (WeaponInSlot(slot) == &weapon) return slot;
  return -1;
}

// The refusals come before any change, so a false result leaves the held weapon as it was. With
// slot 0 held and the knife in slot 2, quickReturnSlot_ becomes 0 and currentSlot_ 2 until
// EndQuick draws slot 0 again.
bool WeaponManager::BeginQuick(FirstPersonWeapon& quick) {
  FirstPersonWeapon* held = current_.Get();
  if (switching_ || quickAction_ || held == &quick) return false;
  quickAction_ = true;
  // Saved before currentSlot_ is overwritten below; it is -1 when nothing was held, and EndQuick
  // then draws nothing.
  quickReturnSlot_ = currentSlot_;
  quickWeapon_ = &quick;
  if (held) {
    // The held weapon keeps its tasks' results (an interrupted reload resumes when it is back).
    held->DisableWeapon(false);
    if (&held->GetObject() != &GetObject()) held->GetObject().SetActive(false);
  }
  current_ = &quick;
  currentSlot_ = SlotOf(quick);
  quick.SetEnabled(true);
  quick.GetObject().SetActive(true);
  return true;
}

void WeaponManager::AbortQuick() {
  if (!quickAction_) return;
  // Its task would otherwise go on later and put a grenade back in a hand that moved on.
  StopTask(quickTask_);
  if (FirstPersonWeapon* quick = quickWeapon_.Get()) {
    // The quick weapon's own tasks are stopped as well as the manager's, before the earlier weapon
    // is brought back.
    quick->StopAllTasks();
    if (&quick->GetObject() != &GetObject()) quick->GetObject().SetActive(false);
  }
  EndQuick();
}

void WeaponManager::EndQuick() {
  // Lets a completion callback that arrives after an abort pass without drawing a second time.
  if (!quickAction_) return;
  quickAction_ = false;
  quickWeapon_ = nullptr;
  const int back = quickReturnSlot_;
  quickReturnSlot_ = -1;
  // The hand is emptied first, so no weapon counts as current when there is no slot to return to.
  current_ = nullptr;
  currentSlot_ = -1;
  if (back >= 0) Draw(back);
}

bool WeaponManager::QuickKnife() {
  FirstPersonWeapon* knife = WeaponOfKind(GunType::Knife);
  if (!knife || !BeginQuick(*knife)) return false;
  knife->FastKnifeFire([this] { EndQuick(); });
  return true;
}

bool WeaponManager::QuickGrenade() {
  FirstPersonWeapon* grenade = WeaponOfKind(GunType::Grenade);
  if (!grenade || grenade == current_.Get() || quickAction_ || switching_) return false;
  // Tested before BeginQuick, which would already have hidden the held weapon.
  if (grenade->RoundsInMagazine() < 1 || !grenade->FireRatePassed()) return false;
  // The throw runs as this manager's task, so an inactive manager refuses before the hand changes.
  if (!IsActiveAndEnabled() || !BeginQuick(*grenade)) return false;
  // The handle is kept so that AbortQuick can stop the throw midway.
  quickTask_ = StartTask(grenade->FastGrenadeFire([this] { EndQuick(); }));
  return true;
}

}  // namespace framework
