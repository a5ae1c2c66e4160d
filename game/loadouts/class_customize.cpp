/*
 * Runs the loadout editor screen by linking its widgets to the engine's shared loadout store.
 * Awake fetches the store and reloads it from preferences, and Start then fills the four panels
 * from the stored class. A class button leads to ChangeClass, while ShowList builds one clickable
 * entry per weapon that fits the slot. Clicking an entry goes through ChangeSlotClass, which
 * writes the store and preferences and then refreshes the panel. Two kinds of number travel
 * together: weapon ids, which are stored, and indexes into allWeapons, which pick what a panel
 * shows.
 */
#include "game/loadouts/class_customize.hpp"

#include <cctype>

#include "game/definitions/player_properties.hpp"
#include "game/loadouts/class_manager.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/player/class_loadouts.hpp"
#include "platform/net/network_client.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/selectable.hpp"

namespace {

// Works byte by byte. The cast to unsigned char matters because toupper has undefined behaviour
// for negative values other than EOF, which a signed char can hold.
std::string Capitals(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void SetSlider(const engine::Weak<ui::Slider>& slider, float value) {
  if (ui::Slider* s = slider.Get()) s->SetValue(value);
}

// Slots 0 and 1 accept the same weapons: whatever is neither a knife nor a grenade. A slot outside
// 0 to 3 fits nothing, so its list comes out empty.
bool FitsSlot(GunType kind, int slot) {
  switch (slot) {
    case 0:
    case 1:
      return kind != GunType::Knife && kind != GunType::Grenade;
    case 2:
      return kind == GunType::Knife;
    case 3:
      return kind == GunType::Grenade;
    default:
      return false;
  }
}

// Walks the tree depth first and adds a parent's entry before those of its children. The starting
// node itself is not tested, only its descendants.
void CollectEntries(engine::Transform& node, std::vector<qv_ClassInfoUI*>& out) {
  for (engine::Transform* child : node.Children()) {
    if (qv_ClassInfoUI* entry = child->GetObject().GetComponent<qv_ClassInfoUI>()) out.push_back(entry);
    CollectEntries(*child, out);
  }
}

}  // namespace

const qv_GunInfo& ClassInfo::Info(engine::Engine& engine) const {
  return framework::GameSettings::Of(engine).GetWeapon(ID);
}

// FireRate is a time between shots, so a smaller value gives a longer bar: 0.1 gives 10, 0.5 gives
// 2. The test also avoids a division by zero.
float RateSliderValue(const qv_GunInfo& info) { return info.FireRate > 0.0f ? 1.0f / info.FireRate : 0.0f; }

// ---------------------------------------------------------------- qv_ClassCustomize

qv_ClassCustomize::qv_ClassCustomize(const qv_ClassCustomize& other)
    : engine::Component(other),
      m_Class(other.m_Class),
      SceneToReturn(other.SceneToReturn),
      CloseListOnChangeWeapon(other.CloseListOnChangeWeapon),
      allWeapons(other.allWeapons),
      PrimaryHUD(other.PrimaryHUD),
      SecundaryHUD(other.SecundaryHUD),
      KnifeHUD(other.KnifeHUD),
      GrenadeHUD(other.GrenadeHUD),
      AssaultButton(other.AssaultButton),
      EnginnerButton(other.EnginnerButton),
      SupportButton(other.SupportButton),
      ReconButton(other.ReconButton),
      ClassText(other.ClassText),
      GunSelectPrefabs(other.GunSelectPrefabs),
      PanelWeaponList(other.PanelWeaponList),
      CurrentSlot(other.CurrentSlot),
      DSDC(other.DSDC) {}

// A copied component still refers to the widgets of its source, so each weak reference is passed
// through the clone map. A widget reference added to the class needs a line here and one in the
// copy constructor.
void qv_ClassCustomize::OnCloned(const engine::CloneMap& map) {
  for (HudClassContent* panel : {&PrimaryHUD, &SecundaryHUD, &KnifeHUD, &GrenadeHUD}) {
    panel->Icon = map.Remap(panel->Icon.Get());
    panel->WeaponNameText = map.Remap(panel->WeaponNameText.Get());
    panel->DamageSlider = map.Remap(panel->DamageSlider.Get());
    panel->AccuracySlider = map.Remap(panel->AccuracySlider.Get());
    panel->RateSlider = map.Remap(panel->RateSlider.Get());
  }
  for (auto* button : {&AssaultButton, &EnginnerButton, &SupportButton, &ReconButton})
    *button = map.Remap(button->Get());
  ClassText = map.Remap(ClassText.Get());
  PanelWeaponList = map.Remap(PanelWeaponList.Get());
}

void qv_ClassCustomize::Awake() {
  engine::Engine& e = GetEngine();
  // The editor is a menu outside any room.
  if (net::NetworkClient* client = e.GetSystem<net::NetworkClient>(); client && client->IsConnected())
    client->Disconnect();
  // The store is shared across the engine and may be null if its asset could not be loaded, which
  // is why the methods below test it. GetID rereads the preferences, replacing slot changes that
  // were never saved there.
  ClassManager = qv_ClassManager::Shared(e);
  if (ClassManager) ClassManager->GetID();
  RegisterInvokable("ShowPrimaryList", [this] { ShowList(0); });
  RegisterInvokable("ShowSecundaryList", [this] { ShowList(1); });
  RegisterInvokable("ShowKnifeList", [this] { ShowList(2); });
  RegisterInvokable("ShowGrenadeList", [this] { ShowList(3); });
  RegisterInvokable("SaveClass", [this] { SaveClass(); });
  RegisterInvokable("ReturnToScene", [this] { ReturnToScene(); });
  RegisterInvokable("CleanList", [this] { CleanList(); });
}

void qv_ClassCustomize::Start() {
  if (ClassManager) TakeCurrentClass(ClassManager->m_Class);
}

// Loops up to kLoadoutSlots dereference the result without a test, so each slot below that count
// needs a case here. UpdateClassUI does check for null.
HudClassContent* qv_ClassCustomize::Panel(int slot) {
  switch (slot) {
    case 0: return &PrimaryHUD;
    case 1: return &SecundaryHUD;
    case 2: return &KnifeHUD;
    case 3: return &GrenadeHUD;
    default: return nullptr;
  }
}

// Returns the address of the member, so OnCloned and ChangeClass see the same reference. The
// result is null for a value outside the four classes; ChangeClass dereferences it only after
// ClassCode has accepted the class.
engine::Weak<ui::RectTransform>* qv_ClassCustomize::Button(PlayerClass playerClass) {
  switch (playerClass) {
    case PlayerClass::Assault: return &AssaultButton;
    case PlayerClass::Engineer: return &EnginnerButton;
    case PlayerClass::Support: return &SupportButton;
    case PlayerClass::Recon: return &ReconButton;
  }
  return nullptr;
}

void qv_ClassCustomize::FillPanel(HudClassContent& panel, const qv_GunInfo& info) {
  if (ui::Image* icon = panel.Icon.Get()) icon->sprite = info.GunIcon;
  if (ui::Text* name = panel.WeaponNameText.Get()) name->text = Capitals(info.Name);
  SetSlider(panel.DamageSlider, static_cast<float>(info.Damage));
  SetSlider(panel.AccuracySlider, static_cast<float>(info.Accuracy));
  SetSlider(panel.RateSlider, RateSliderValue(info));
}

// Fills panels by weapon id. A stored id that is not in allWeapons leaves its panel as it was,
// unlike ChangeClass, which falls back to the first weapon. If an id is listed twice, the later
// entry is the one left showing.
void qv_ClassCustomize::TakeCurrentClass(PlayerClass mclass) {
  if (!ClassManager || !framework::IsPlayerClass(mclass)) return;
  engine::Engine& e = GetEngine();
  for (int slot = 0; slot < kLoadoutSlots; ++slot) {
    const int stored = ClassManager->Slot(mclass, slot);
    for (const ClassInfo& entry : allWeapons)
      if (entry.ID == stored) FillPanel(*Panel(slot), entry.Info(e));
  }
}

// Turns a weapon id into its index in allWeapons. With ids 4, 9, 6, id 9 gives 1. An unknown id
// gives 0, the same as the first weapon, so callers cannot tell the two apart; UpdateClassUI
// rejects 0 only when the list is empty.
int qv_ClassCustomize::GetListId(PlayerClass clas, int id) const {
  if (!framework::IsPlayerClass(clas)) return 0;
  for (std::size_t i = 0; i < allWeapons.size(); ++i)
    if (allWeapons[i].ID == id) return static_cast<int>(i);
  return 0;
}

void qv_ClassCustomize::ChangeClass(PlayerClass newclass) {
  if (!ClassManager) return;
  engine::Engine& e = GetEngine();
  // Both copies of the class must match before the call is skipped. If the scene's m_Class differs
  // from the store's, choosing either one still runs the full update.
  if (newclass == m_Class && newclass == ClassManager->m_Class) return;
  m_Class = newclass;
  // Has to be set before the panels are refreshed, since UpdateClassUI checks the store's class.
  ClassManager->m_Class = newclass;
  PlayerProperties::SavePlayerClass(e, newclass);
  if (ui::Text* title = ClassText.Get()) title->text = Capitals(ToString(newclass) + " Class");
  ResetClassHUD();
  const std::optional<int> code = ClassCode(newclass);
  if (code) {
    ui::RectTransform* chosen = Button(newclass)->Get();
    if (chosen) {
      // The chosen button's height before it grows serves as the normal height. With buttons 40
      // high, the chosen one becomes 50; choosing another reads 40 from it, sets the earlier one
      // back from 50 to 40, and raises the new one to 50.
      const core::Vector2 size = chosen->sizeDelta;
      DSDC = size.y;
      for (PlayerClass other : kStoreClassOrder)
        if (other != newclass)
          if (ui::RectTransform* button = Button(other)->Get()) button->sizeDelta = size;
      chosen->sizeDelta = {size.x, DSDC + 10.0f};
    }
    for (int slot = 0; slot < kLoadoutSlots; ++slot)
      UpdateClassUI(GetListId(newclass, ClassManager->Slot(newclass, slot)), slot);
  }
  // Saves the position in kStoreClassOrder, which GetID later decodes, not the enum's own value. A
  // class outside that order is saved as 0.
  e.Preferences().SetInt(ClassKey::ClassType, code.value_or(0));
  e.Preferences().Save();
}

// Gives the panels an empty look first, so a class without a store code, or an empty weapon list,
// does not keep showing the previous class's weapons.
void qv_ClassCustomize::ResetClassHUD() {
  for (int slot = 0; slot < kLoadoutSlots; ++slot) {
    HudClassContent& panel = *Panel(slot);
    if (ui::Text* name = panel.WeaponNameText.Get()) name->text = "None";
    if (ui::Image* icon = panel.Icon.Get()) icon->sprite.clear();
    SetSlider(panel.DamageSlider, 0.0f);
    SetSlider(panel.AccuracySlider, 0.0f);
    SetSlider(panel.RateSlider, 0.0f);
  }
}

void qv_ClassCustomize::ShowList(int slot) {
  // Set before anything can return early, because ChangeSlotClass stores the picked weapon under
  // CurrentSlot.
  CurrentSlot = slot;
  CleanList();
  if (!ClassManager || !framework::IsPlayerClass(ClassManager->m_Class)) return;
  engine::Engine& e = GetEngine();
  engine::SceneObject* entryTemplate = e.Templates().Find(GunSelectPrefabs);
  if (!entryTemplate) {
    e.Log().Error(core::Format("Loadout editor: no list entry template '{0}'", GunSelectPrefabs));
    return;
  }
  for (std::size_t i = 0; i < allWeapons.size(); ++i) {
    const ClassInfo& weapon = allWeapons[i];
    if (!FitsSlot(weapon.Info(e).Type, slot)) continue;
    engine::SceneObject& copy = e.Instantiate(*entryTemplate, PanelWeaponList.Get(), false);
    qv_ClassInfoUI* entry = copy.GetComponent<qv_ClassInfoUI>();
    // Each further copy of the same template would lack the component too, so the loop stops after
    // removing this one.
    if (!entry) {
      e.Log().Error(core::Format("Loadout editor: template '{0}' has no qv_ClassInfoUI", GunSelectPrefabs));
      e.Destroy(copy);
      return;
    }
    // Passes the index in allWeapons, not the position in the filtered list. For rifle, knife,
    // grenade, knife, the knife list holds indexes 1 and 3.
    entry->GetInfo(weapon, slot, static_cast<int>(i));
    entries_.emplace_back(entry);
  }
}

void qv_ClassCustomize::ChangeSlotClass(int id, int slot, int listid) {
  if (!ClassManager) return;
  engine::Engine& e = GetEngine();
  // SetSlot refuses an invalid class or slot, the same cases in which SlotKey returns null, so the
  // preferences are not given a null key. Entries built by ShowList carry the slot that was put in
  // CurrentSlot, so the stored slot and the refreshed panel agree.
  if (ClassManager->SetSlot(ClassManager->m_Class, CurrentSlot, id)) {
    e.Preferences().SetInt(SlotKey(ClassManager->m_Class, CurrentSlot), id);
    e.Preferences().Save();
  }
  UpdateClassUI(listid, slot);
  if (CloseListOnChangeWeapon) CleanList();
}

// Here id is an index into allWeapons, not a weapon id. An index out of range or an unknown slot
// leaves the panel unchanged.
void qv_ClassCustomize::UpdateClassUI(int id, int slot) {
  if (!ClassManager || !framework::IsPlayerClass(ClassManager->m_Class)) return;
  HudClassContent* panel = Panel(slot);
  if (!panel || id < 0 || id >= static_cast<int>(allWeapons.size())) return;
  FillPanel(*panel, allWeapons[static_cast<std::size_t>(id)].Info(GetEngine()));
}

// Searches the panel rather than relying on entries_, so entries placed there by the scene go too.
// They are gathered before any is destroyed, which keeps the tree walk separate from the removal.
void qv_ClassCustomize::CleanList() {
  entries_.clear();
  engine::Transform* panel = PanelWeaponList.Get();
  if (!panel) return;
  std::vector<qv_ClassInfoUI*> found;
  CollectEntries(*panel, found);
  for (qv_ClassInfoUI* entry : found) GetEngine().Destroy(entry->GetObject());
}

// Skips entries whose object has gone since the list was built, so the result can be shorter than
// entries_.
std::vector<qv_ClassInfoUI*> qv_ClassCustomize::ListEntries() const {
  std::vector<qv_ClassInfoUI*> out;
  for (const auto& entry : entries_)
    if (qv_ClassInfoUI* e = entry.Get()) out.push_back(e);
  return out;
}

void qv_ClassCustomize::SaveClass() {
  if (ClassManager) ClassManager->SaveClass();
}

void qv_ClassCustomize::ReturnToScene() { GetEngine().Scenes().LoadSceneAsync(SceneToReturn); }

// ---------------------------------------------------------------- qv_ClassButtonHandler

void qv_ClassButtonHandler::Awake() {
  RegisterInvokable("SendNewClass", [this] { SendNewClass(); });
  if (ui::Button* button = GetComponent<ui::Button>()) {
    // The listener holds a weak reference, so a click that arrives after this component is
    // destroyed does nothing.
    engine::Weak<qv_ClassButtonHandler> self(this);
    button->onClick.AddListener([self] {
      if (qv_ClassButtonHandler* handler = self.Get()) handler->SendNewClass();
    });
  }
}

void qv_ClassButtonHandler::SendNewClass() {
  if (qv_ClassCustomize* editor = m_ScriptTarget.Get()) editor->ChangeClass(m_PlayerClass);
}

void qv_ClassButtonHandler::OnCloned(const engine::CloneMap& map) {
  m_ScriptTarget = map.Remap(m_ScriptTarget.Get());
}

// ---------------------------------------------------------------- qv_ClassInfoUI

void qv_ClassInfoUI::Awake() {
  RegisterInvokable("ChangeSlot", [this] { ChangeSlot(); });
  if (ui::Button* button = GetComponent<ui::Button>()) {
    engine::Weak<qv_ClassInfoUI> self(this);
    button->onClick.AddListener([self] {
      if (qv_ClassInfoUI* entry = self.Get()) entry->ChangeSlot();
    });
  }
}

// ClassId receives the slot number, not a class. Together with ID and ListID it forms the
// arguments that ChangeSlot later hands to the editor.
void qv_ClassInfoUI::GetInfo(const ClassInfo& info, int slot, int lID) {
  const qv_GunInfo& gun = info.Info(GetEngine());
  if (ui::Image* icon = Icon.Get()) icon->sprite = gun.GunIcon;
  if (ui::Text* name = NameText.Get()) name->text = Capitals(gun.Name);
  ClassId = slot;
  ListID = lID;
  ID = info.ID;
}

void qv_ClassInfoUI::ChangeSlot() {
  // The editor is looked up at click time, so an entry made from a template needs no reference to
  // it.
  if (qv_ClassCustomize* editor = GetEngine().FindObjectOfType<qv_ClassCustomize>())
    editor->ChangeSlotClass(ID, ClassId, ListID);
}

void qv_ClassInfoUI::OnCloned(const engine::CloneMap& map) {
  Icon = map.Remap(Icon.Get());
  NameText = map.Remap(NameText.Get());
  LevelLock = map.Remap(LevelLock.Get());
}
