// The customizer screen: a list of the weapons the customizer data knows, and for the selected
// weapon its four attachment categories and its camouflages, each stepped through with previous
// and next buttons; "apply" stores the selection under "cmz.att.{0}" and the weapon's name under
// "cmz.cweapon", "back" leaves the screen. An optional display shows the selection on a model.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/customizer/attachments_positions.hpp"
#include "game/customizer/customizer_types.hpp"
#include "platform/engine/scene_object.hpp"

namespace ui {
class Text;
}
class qv_WeaponCustomizer;
class qv_CustomizerScreen;

// One entry of the weapon list; its button selects the weapon.
class qv_CustomizerWeaponEntry : public engine::Component {
 public:
  engine::Weak<ui::Text> NameText;
  // Position of the weapon in the customizer data.
  int WeaponIndex = 0;
  engine::Weak<qv_CustomizerScreen> Screen;

  void Select();
  void Awake() override;
  void OnCloned(const engine::CloneMap& map) override;
};

class qv_CustomizerScreen : public engine::Component {
 public:
  // Rows: 0 suppressor, 1 sight, 2 foregrip, 3 magazine, 4 camouflage.
  static constexpr int kRows = kSelectionSize;

  engine::Weak<engine::Transform> WeaponListPanel;
  // Object template of one weapon-list entry (carries a qv_CustomizerWeaponEntry).
  std::string WeaponEntryTemplate;
  engine::Weak<ui::Text> WeaponTitle;
  // The name of each row's current choice.
  engine::Weak<ui::Text> SuppresserText;
  engine::Weak<ui::Text> SightText;
  engine::Weak<ui::Text> ForegripText;
  engine::Weak<ui::Text> MagazineText;
  engine::Weak<ui::Text> CamoText;
  // Shown for a row with nothing to choose.
  std::string EmptyChoiceText = "-";
  // Shown in StatusText after a selection was stored ("{0}": the weapon name).
  std::string AppliedText = "{0} saved";
  engine::Weak<ui::Text> StatusText;
  std::string SceneToReturn;
  // Weapon models of the display; the one of the selected weapon is shown with the selection.
  std::vector<engine::Weak<qv_WeaponCustomizer>> Displays;
  qv_AttachmentsPositions Positions;

  qv_CustomizerScreen() = default;
  qv_CustomizerScreen(const qv_CustomizerScreen& other);

  // Selects the weapon at a position of the customizer data and shows its stored selection.
  void SelectWeapon(int index);
  // Steps a row's choice by `step` (wrapping); nothing for a row with no choices.
  void Step(int row, int step);
  // Stores the selection of the selected weapon.
  void Apply();
  void Back();

  int SelectedWeapon() const { return weapon_; }
  const AttachmentSelection& Selection() const { return selection_; }
  const std::vector<engine::Weak<qv_CustomizerWeaponEntry>>& Entries() const { return entries_; }

  void Awake() override;
  void Start() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  const CustomizerInfo* Info() const;
  std::size_t RowSize(int row) const;
  // Position of the selection's camouflage in the weapon's list (0 when not listed).
  int CamoIndex() const;
  void Refresh();
  void BuildList();

  int weapon_ = -1;
  AttachmentSelection selection_{};
  std::vector<engine::Weak<qv_CustomizerWeaponEntry>> entries_;
};
