// The loadout editor: a menu screen where the player picks a class and, for each of its four
// slots, a weapon from a list. Four summary panels show each slot's weapon (icon, name in
// capitals, damage, accuracy and rate sliders); every change goes straight into the loadout
// store and the preferences store.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "platform/engine/scene_object.hpp"

namespace engine {
class Engine;
}
namespace ui {
class Image;
class RectTransform;
class Slider;
class Text;
}  // namespace ui

class qv_ClassManager;
class qv_ClassInfoUI;

// A weapon the editor offers.
struct ClassInfo {
  int ID = 0;
  // Its catalogue entry (the first entry for an id outside the catalogue).
  const qv_GunInfo& Info(engine::Engine& engine) const;
};

// One slot's summary panel.
struct HudClassContent {
  engine::Weak<ui::Image> Icon;
  engine::Weak<ui::Text> WeaponNameText;
  engine::Weak<ui::Slider> DamageSlider;
  engine::Weak<ui::Slider> AccuracySlider;
  engine::Weak<ui::Slider> RateSlider;
};

// The rate slider's value for a weapon: shots per second (1 / FireRate; 0 for a rate of 0 or
// less), the same scale for every class, every pick and the first frame.
float RateSliderValue(const qv_GunInfo& info);

class qv_ClassCustomize : public engine::Component {
 public:
  PlayerClass m_Class = PlayerClass::Assault;
  std::string SceneToReturn;
  bool CloseListOnChangeWeapon = true;
  std::vector<ClassInfo> allWeapons;
  HudClassContent PrimaryHUD;
  HudClassContent SecundaryHUD;
  HudClassContent KnifeHUD;
  HudClassContent GrenadeHUD;
  engine::Weak<ui::RectTransform> AssaultButton;
  engine::Weak<ui::RectTransform> EnginnerButton;
  engine::Weak<ui::RectTransform> SupportButton;
  engine::Weak<ui::RectTransform> ReconButton;
  engine::Weak<ui::Text> ClassText;
  // Object template of one weapon-list entry (carries a qv_ClassInfoUI).
  std::string GunSelectPrefabs;
  engine::Weak<engine::Transform> PanelWeaponList;
  std::shared_ptr<qv_ClassManager> ClassManager;
  int CurrentSlot = 0;
  float DSDC = 0.0f;

  qv_ClassCustomize() = default;
  // A copy takes the scene's values; it finds the store itself when it wakes.
  qv_ClassCustomize(const qv_ClassCustomize& other);

  void ChangeClass(PlayerClass newclass);
  void ShowList(int slot);
  void ChangeSlotClass(int id, int slot, int listid);
  void UpdateClassUI(int id, int slot);
  void TakeCurrentClass(PlayerClass mclass);
  int GetListId(PlayerClass clas, int id) const;
  void CleanList();
  void ResetClassHUD();
  void SaveClass();
  void ReturnToScene();

  // The panel of a slot (0 primary, 1 secondary, 2 knife, 3 grenade), or null.
  HudClassContent* Panel(int slot);
  // The list entries shown now.
  std::vector<qv_ClassInfoUI*> ListEntries() const;

  void Awake() override;
  void Start() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  void FillPanel(HudClassContent& panel, const qv_GunInfo& info);
  engine::Weak<ui::RectTransform>* Button(PlayerClass playerClass);
  std::vector<engine::Weak<qv_ClassInfoUI>> entries_;
};

// On each class button: sends its class to the editor when the button on the same object is
// clicked.
class qv_ClassButtonHandler : public engine::Component {
 public:
  engine::Weak<qv_ClassCustomize> m_ScriptTarget;
  PlayerClass m_PlayerClass = PlayerClass::Assault;

  void SendNewClass();
  void Awake() override;
  void OnCloned(const engine::CloneMap& map) override;
};

// One weapon-list entry: shows a weapon and picks it for the open slot when its button is
// clicked.
class qv_ClassInfoUI : public engine::Component {
 public:
  engine::Weak<ui::Image> Icon;
  engine::Weak<ui::Text> NameText;
  int ID = 0;
  engine::Weak<engine::SceneObject> LevelLock;
  int ClassId = 0;
  int ListID = 0;

  void GetInfo(const ClassInfo& info, int slot, int lID);
  void ChangeSlot();
  void Awake() override;
  void OnCloned(const engine::CloneMap& map) override;
};
