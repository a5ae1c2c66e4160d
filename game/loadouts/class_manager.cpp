/*
 * Holds the weapon id chosen for each class and slot, and supplies them to the framework's weapon
 * manager. Load reads the defaults from a JSON asset, then GetID lays the player's saved
 * preferences over them. Instance does this once per engine and remembers a failure until Unload.
 * SetSlot changes memory only; SaveClass or the caller must write the preferences. Tables here are
 * indexed by store code, the position in kStoreClassOrder, whereas the weapon manager's loadouts
 * are indexed by enum value.
 */
#include "game/loadouts/class_manager.hpp"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "game/definitions/player_properties.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/player/weapon_manager.hpp"

namespace {

// The keys in the store's class order (Assault, Engineer, Support, Recon), slot by slot.
constexpr const char* kSlotKeys[4][kLoadoutSlots] = {
    {ClassKey::PrimaryAssault, ClassKey::SecundaryAssault, ClassKey::KnifeAssault, ClassKey::GrenadeAssault},
    {ClassKey::PrimaryEnginner, ClassKey::SecundaryEnginner, ClassKey::KnifeEnginner, ClassKey::GrenadeEnginner},
    {ClassKey::PrimarySupport, ClassKey::SecundarySupport, ClassKey::KnifeSupport, ClassKey::GrenadeSupport},
    {ClassKey::PrimaryRecon, ClassKey::SecundaryRecon, ClassKey::KnifeRecon, ClassKey::GrenadeRecon}};

// Field names as the JSON asset must spell them, compared letter for letter. A name's row and
// column select the field in DefaultField, so the two tables must keep the same order.
constexpr const char* kDefaultNames[4][kLoadoutSlots] = {
    {"DefaulPrimaryAssault", "DefaulSecundaryAssault", "DefaulKnifeAssault", "DefaulGrenadeAssault"},
    {"DefaulPrimaryEnginner", "DefaulSecundaryEnginner", "DefaulKnifeEnginner", "DefaulGrenadeEnginner"},
    {"DefaulPrimarySupport", "DefaulSecundarySupport", "DefaulKnifeSupport", "DefaulGrenadeSupport"},
    {"DefaulPrimaryRecon", "DefaulSecundaryRecon", "DefaulKnifeRecon", "DefaulGrenadeRecon"}};

// The failed flag separates "not tried yet" from "tried without success"; an empty store pointer
// alone could mean either.
struct ClassManagerHolder {
  std::shared_ptr<qv_ClassManager> store;
  bool failed = false;
};

}  // namespace

// The code is what the preferences hold, so reordering kStoreClassOrder would change the meaning
// of saved choices.
std::optional<int> ClassCode(PlayerClass playerClass) {
  for (int code = 0; code < 4; ++code)
    if (kStoreClassOrder[static_cast<std::size_t>(code)] == playerClass) return code;
  return std::nullopt;
}

std::optional<PlayerClass> ClassFromCode(int code) {
  if (code < 0 || code > 3) return std::nullopt;
  return kStoreClassOrder[static_cast<std::size_t>(code)];
}

// Null for an unknown class or slot, so check the arguments or the result before using it as a
// preferences key.
const char* SlotKey(PlayerClass playerClass, int slot) {
  const std::optional<int> code = ClassCode(playerClass);
  if (!code || slot < 0 || slot >= kLoadoutSlots) return nullptr;
  return kSlotKeys[*code][slot];
}

int qv_ClassManager::ClassIndex(PlayerClass playerClass) { return ClassCode(playerClass).value_or(-1); }

// Does no range check: c must be 0 to 3 and slot below kLoadoutSlots. The pointer leads into this
// object and is valid only while it lives.
int* qv_ClassManager::DefaultField(int c, int slot) {
  int* fields[4][kLoadoutSlots] = {
      {&DefaulPrimaryAssault, &DefaulSecundaryAssault, &DefaulKnifeAssault, &DefaulGrenadeAssault},
      {&DefaulPrimaryEnginner, &DefaulSecundaryEnginner, &DefaulKnifeEnginner, &DefaulGrenadeEnginner},
      {&DefaulPrimarySupport, &DefaulSecundarySupport, &DefaulKnifeSupport, &DefaulGrenadeSupport},
      {&DefaulPrimaryRecon, &DefaulSecundaryRecon, &DefaulKnifeRecon, &DefaulGrenadeRecon}};
  return fields[c][slot];
}

// An invalid class or slot also gives 0, which a caller cannot tell from a stored id of 0.
int qv_ClassManager::Slot(PlayerClass playerClass, int slot) const {
  const int c = ClassIndex(playerClass);
  if (c < 0 || slot < 0 || slot >= kLoadoutSlots) return 0;
  return slots_[static_cast<std::size_t>(c)][static_cast<std::size_t>(slot)];
}

// Stores weaponId without checking it against the catalogue. False means that nothing was changed.
bool qv_ClassManager::SetSlot(PlayerClass playerClass, int slot, int weaponId) {
  const int c = ClassIndex(playerClass);
  if (c < 0 || slot < 0 || slot >= kLoadoutSlots) return false;
  slots_[static_cast<std::size_t>(c)][static_cast<std::size_t>(slot)] = weaponId;
  return true;
}

int qv_ClassManager::DefaultSlot(PlayerClass playerClass, int slot) const {
  const int c = ClassIndex(playerClass);
  if (c < 0 || slot < 0 || slot >= kLoadoutSlots) return 0;
  // DefaultField is not const because Load writes through its pointer; here the value is only
  // read.
  return *const_cast<qv_ClassManager*>(this)->DefaultField(c, slot);
}

// Overwrites the whole table, so changes made by SetSlot and not yet saved are lost. A saved key
// wins over the default even when its value is 0.
void qv_ClassManager::GetID() {
  engine::Preferences& prefs = engine_.Preferences();
  if (prefs.HasKey(ClassKey::ClassType)) {
    // An unknown code keeps the class chosen so far.
    if (std::optional<PlayerClass> chosen = ClassFromCode(prefs.GetInt(ClassKey::ClassType)))
      m_Class = *chosen;
  } else {
    m_Class = PlayerClass::Assault;
  }
  for (int c = 0; c < 4; ++c)
    for (int slot = 0; slot < kLoadoutSlots; ++slot) {
      const char* key = kSlotKeys[c][slot];
      slots_[static_cast<std::size_t>(c)][static_cast<std::size_t>(slot)] =
          prefs.HasKey(key) ? prefs.GetInt(key) : *DefaultField(c, slot);
    }
}

// Writes each slot, including those still at their default, so a later change to the asset's
// defaults no longer reaches this player until DeleteKeys runs. The chosen class is not written
// here.
void qv_ClassManager::SaveClass() {
  engine::Preferences& prefs = engine_.Preferences();
  for (int c = 0; c < 4; ++c)
    for (int slot = 0; slot < kLoadoutSlots; ++slot)
      prefs.SetInt(kSlotKeys[c][slot], slots_[static_cast<std::size_t>(c)][static_cast<std::size_t>(slot)]);
  prefs.Save();
  engine_.Log().Info("Class saved!");
}

// Removes only the slot keys. The table in memory and the saved class stay as they are; the
// defaults return at the next GetID.
void qv_ClassManager::DeleteKeys() {
  engine::Preferences& prefs = engine_.Preferences();
  // Slot by slot, classes in the order Assault, Engineer, Recon, Support.
  constexpr int kDeleteOrder[4] = {0, 1, 3, 2};
  for (int slot = 0; slot < kLoadoutSlots; ++slot)
    for (int c : kDeleteOrder) prefs.DeleteKey(kSlotKeys[c][slot]);
  prefs.Save();
  engine_.Log().Info("Keys Cleaned!");
}

void qv_ClassManager::SetUpClasses(framework::WeaponManager& gm) {
  for (PlayerClass pc : kStoreClassOrder) {
    // Indexed by the enum value, not by the store code that Slot uses internally.
    framework::ClassLoadout& record = gm.Loadouts[static_cast<std::size_t>(pc)];
    record.primary = Slot(pc, 0);
    record.secondary = Slot(pc, 1);
    record.knife = Slot(pc, 2);
    record.special = Slot(pc, 3);
  }
  // The equipped list follows the framework's current class, not m_Class. Without a valid current
  // class the loadouts are still updated but PlayerEquip keeps its old content. With slots 5, 7,
  // 2, 9 the list becomes 5, 7, 9, 2.
  const PlayerClass current = framework::PlayerClasses::Of(engine_).CurrentClass;
  if (!framework::IsPlayerClass(current)) return;
  const framework::ClassLoadout& record = gm.Loadouts[static_cast<std::size_t>(current)];
  // The equipped list puts the grenade before the knife.
  gm.PlayerEquip = {record.primary, record.secondary, record.special, record.knife};
}

void qv_ClassManager::SaveChosenClass(PlayerClass playerClass) {
  PlayerProperties::SavePlayerClass(engine_, playerClass);
  engine_.Preferences().Save();
}

// Any error returns null and drops the half-filled store, so callers get a complete load or
// nothing. A field absent from the file is no error and keeps its initial value.
std::unique_ptr<qv_ClassManager> qv_ClassManager::Load(engine::Engine& engine,
                                                       const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) {
    engine.Log().Error("Loadout store: cannot read " + file.string());
    return nullptr;
  }
  // With exceptions turned off, malformed text yields a discarded value, which the next test
  // catches.
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    engine.Log().Error("Loadout store: " + file.string() + " is not a JSON object");
    return nullptr;
  }
  auto store = std::make_unique<qv_ClassManager>(engine);
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    int* field = nullptr;
    for (int c = 0; c < 4 && !field; ++c)
      for (int slot = 0; slot < kLoadoutSlots && !field; ++slot)
        if (it.key() == kDefaultNames[c][slot]) field = store->DefaultField(c, slot);
    if (!field) {
      engine.Log().Error("Loadout store: " + file.string() + ": unknown field '" + it.key() + "'");
      return nullptr;
    }
    // The type test comes first because get would throw on a value that is not a number. 3 passes;
    // 3.0 and a quoted 3 are not integers, and 3000000000 exceeds the int limit of 2147483647.
    const bool isInt = it->is_number_integer() &&
                       it->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                       it->get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (!isInt) {
      engine.Log().Error("Loadout store: " + file.string() + ": field '" + it.key() +
                         "' expected a weapon id (an integer)");
      return nullptr;
    }
    *field = it->get<int>();
  }
  // Must follow the loop, since GetID copies the default fields into slots that have no saved key.
  store->GetID();
  return store;
}

// The holder owns the store, so the raw pointer should not be kept across Unload. After a failed
// load it stays null until Unload clears the flag.
qv_ClassManager* qv_ClassManager::Instance(engine::Engine& engine) {
  ClassManagerHolder& holder = engine.Context<ClassManagerHolder>();
  if (!holder.store && !holder.failed) {
    holder.store = Load(engine, content::ContentRoot() / (std::string(kAssetName) + ".json"));
    // One error for a missing asset, not one per use.
    holder.failed = !holder.store;
  }
  return holder.store.get();
}

// Instance is called for its effect of loading the store on first use. The returned share keeps
// the store alive past Unload, after which Instance loads a separate one.
std::shared_ptr<qv_ClassManager> qv_ClassManager::Shared(engine::Engine& engine) {
  Instance(engine);
  return engine.Context<ClassManagerHolder>().store;
}

void qv_ClassManager::Unload(engine::Engine& engine) {
  ClassManagerHolder& holder = engine.Context<ClassManagerHolder>();
  holder.store.reset();
  holder.failed = false;
}

void qv_ClassManager::Install(engine::Engine& engine) {
  // Only registers a function; the asset is read when the framework first asks for the store, and
  // the answer is null if that load fails.
  framework::PlayerClasses::Of(engine).Store = [](engine::Engine& e) -> framework::LoadoutStore* {
    return Instance(e);
  };
}
