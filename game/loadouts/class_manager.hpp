// The loadout store: for each class the four weapons a player spawns with, and the class the
// local player chose, kept in the preferences store. One per Engine, loaded from the content
// file "ClassManager.json" on first use and alive for the whole run.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

#include "game/definitions/types.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/framework/player/class_loadouts.hpp"

namespace engine {
class Engine;
}

// The preference keys of the slots and of the chosen class, letter for letter (the Support keys
// end in a space).
class ClassKey : public engine::Component {
 public:
  static constexpr const char* PrimaryAssault = "PrimaryIDAssault";
  static constexpr const char* SecundaryAssault = "SecundaryIDAssault";
  static constexpr const char* KnifeAssault = "KnifeIDAssault";
  static constexpr const char* GrenadeAssault = "GrenadeIDAssault";
  static constexpr const char* PrimaryEnginner = "PrimaryIDEnginner";
  static constexpr const char* SecundaryEnginner = "SecundaryIDEnginner";
  static constexpr const char* KnifeEnginner = "KnifeIDEnginner";
  static constexpr const char* GrenadeEnginner = "GrenadeIDEnginner";
  static constexpr const char* PrimarySupport = "PrimaryIDSupport ";
  static constexpr const char* SecundarySupport = "SecundaryIDSupport ";
  static constexpr const char* KnifeSupport = "KnifeIDSupport ";
  static constexpr const char* GrenadeSupport = "GrenadeIDSupport ";
  static constexpr const char* PrimaryRecon = "PrimaryIDRecon";
  static constexpr const char* SecundaryRecon = "SecundaryIDRecon";
  static constexpr const char* KnifeRecon = "KnifeIDRecon";
  static constexpr const char* GrenadeRecon = "GrenadeIDRecon";
  static constexpr const char* ClassType = "ClassID";
};

// Slots within a class: 0 primary, 1 secondary, 2 knife, 3 grenade.
inline constexpr int kLoadoutSlots = 4;
// The stores's class order (Assault, Engineer, Support, Recon), used by its lists and "ClassID".
inline constexpr std::array<PlayerClass, 4> kStoreClassOrder{PlayerClass::Assault, PlayerClass::Engineer,
                                                              PlayerClass::Support, PlayerClass::Recon};

// "ClassID" code of a class (0 Assault, 1 Engineer, 2 Support, 3 Recon); none for other values.
std::optional<int> ClassCode(PlayerClass playerClass);
// The class of a "ClassID" code; none outside 0 to 3.
std::optional<PlayerClass> ClassFromCode(int code);
// The preference key of a slot of a class; null outside the four classes and slots.
const char* SlotKey(PlayerClass playerClass, int slot);

class qv_ClassManager : public framework::LoadoutStore {
 public:
  static constexpr const char* kAssetName = "ClassManager";

  PlayerClass m_Class = PlayerClass::Assault;
  int DefaulPrimaryAssault = 0, DefaulSecundaryAssault = 1, DefaulKnifeAssault = 2, DefaulGrenadeAssault = 3;
  int DefaulPrimaryEnginner = 0, DefaulSecundaryEnginner = 1, DefaulKnifeEnginner = 2, DefaulGrenadeEnginner = 3;
  int DefaulPrimarySupport = 0, DefaulSecundarySupport = 1, DefaulKnifeSupport = 2, DefaulGrenadeSupport = 3;
  int DefaulPrimaryRecon = 0, DefaulSecundaryRecon = 1, DefaulKnifeRecon = 2, DefaulGrenadeRecon = 3;

  explicit qv_ClassManager(engine::Engine& engine) : engine_(engine) {}

  // The Engine's store, loading "ClassManager.json" from the content folder first when none is
  // held; null (with an error) when the file is missing or bad.
  static qv_ClassManager* Instance(engine::Engine& engine);
  // The same store, shared with a holder that must not outlive it.
  static std::shared_ptr<qv_ClassManager> Shared(engine::Engine& engine);
  // Drops the held store; the next Instance loads it again.
  static void Unload(engine::Engine& engine);
  // Makes Instance available to the framework (weapon manager, room menu, HUD) for this Engine.
  static void Install(engine::Engine& engine);
  // Reads a store asset: the sixteen defaults from a JSON object; creation runs GetID. Null
  // (with an error naming the file) when the file cannot be read or a value is not an integer.
  static std::unique_ptr<qv_ClassManager> Load(engine::Engine& engine, const std::filesystem::path& file);

  // ---- slot properties (plain get and set; the preferences store is not touched) ----
  int PrimaryAssault() const { return slots_[0][0]; }
  void SetPrimaryAssault(int v) { slots_[0][0] = v; }
  int SecundaryAssault() const { return slots_[0][1]; }
  void SetSecundaryAssault(int v) { slots_[0][1] = v; }
  int KnifeAssault() const { return slots_[0][2]; }
  void SetKnifeAssault(int v) { slots_[0][2] = v; }
  int GrenadeAssault() const { return slots_[0][3]; }
  void SetGrenadeAssault(int v) { slots_[0][3] = v; }
  int PrimaryEnginner() const { return slots_[1][0]; }
  void SetPrimaryEnginner(int v) { slots_[1][0] = v; }
  int SecundaryEnginner() const { return slots_[1][1]; }
  void SetSecundaryEnginner(int v) { slots_[1][1] = v; }
  int KnifeEnginner() const { return slots_[1][2]; }
  void SetKnifeEnginner(int v) { slots_[1][2] = v; }
  int GrenadeEnginner() const { return slots_[1][3]; }
  void SetGrenadeEnginner(int v) { slots_[1][3] = v; }
  int PrimarySupport() const { return slots_[2][0]; }
  void SetPrimarySupport(int v) { slots_[2][0] = v; }
  int SecundarySupport() const { return slots_[2][1]; }
  void SetSecundarySupport(int v) { slots_[2][1] = v; }
  int KnifeSupport() const { return slots_[2][2]; }
  void SetKnifeSupport(int v) { slots_[2][2] = v; }
  int GrenadeSupport() const { return slots_[2][3]; }
  void SetGrenadeSupport(int v) { slots_[2][3] = v; }
  int PrimaryRecon() const { return slots_[3][0]; }
  void SetPrimaryRecon(int v) { slots_[3][0] = v; }
  int SecundaryRecon() const { return slots_[3][1]; }
  void SetSecundaryRecon(int v) { slots_[3][1] = v; }
  int KnifeRecon() const { return slots_[3][2]; }
  void SetKnifeRecon(int v) { slots_[3][2] = v; }
  int GrenadeRecon() const { return slots_[3][3]; }
  void SetGrenadeRecon(int v) { slots_[3][3] = v; }

  // A slot of a class by number (0 primary, 1 secondary, 2 knife, 3 grenade); 0 and false for
  // a class or slot outside the four.
  int Slot(PlayerClass playerClass, int slot) const;
  bool SetSlot(PlayerClass playerClass, int slot, int weaponId);
  // The Defaul… field of a slot.
  int DefaultSlot(PlayerClass playerClass, int slot) const;

  void Init() { GetID(); }
  // Reads "ClassID" and the sixteen slot keys.
  void GetID();
  // Writes the sixteen slot keys, then logs "Class saved!".
  void SaveClass();
  // Deletes the sixteen slot keys, then logs "Keys Cleaned!".
  void DeleteKeys();
  void SetUpClasses(framework::WeaponManager& gm) override;

  // ---- what the framework uses ----
  PlayerClass ChosenClass() const override { return m_Class; }
  void SetChosenClass(PlayerClass playerClass) override { m_Class = playerClass; }
  void SaveChosenClass(PlayerClass playerClass) override;

 private:
  // Index in the store's class order, or -1.
  static int ClassIndex(PlayerClass playerClass);
  int* DefaultField(int classIndex, int slot);

  engine::Engine& engine_;
  // [class in store order][slot]
  std::array<std::array<int, kLoadoutSlots>, 4> slots_{};
};
