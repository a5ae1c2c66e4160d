// Weapon customisation data: what can be chosen (attachments and camouflages per weapon name, the
// customizer data), what a weapon model carries (attachment models per category, the camouflaged
// renderer), and the attachment text that stores and sends one weapon's selection.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

namespace engine {
class Engine;
}
namespace render {
class Material;
class MeshRenderer;
}  // namespace render

// ---- what can be chosen ----

struct AttachInfo {
  std::string Name;
  int ID = 0;
  std::string Description;
};

struct CamoInfo {
  std::string Name;
  int ID = 0;
  std::shared_ptr<render::Material> Camo;
  // Sprite shown in the menu.
  std::string Preview;
  std::string Description;
};

struct ListCustomizer {
  std::vector<AttachInfo> Suppressers;
  std::vector<AttachInfo> Sights;
  std::vector<AttachInfo> Foregrips;
  std::vector<AttachInfo> Magazines;
};

struct CustomizerInfo {
  std::string WeaponName;
  std::vector<CamoInfo> Camos;
  ListCustomizer Attachments;

  // The camouflage with that ID, or null.
  const CamoInfo* FindCamo(int id) const;
};

// The customizer data of one Engine, read from the content file "CustomizerData.json" on first
// use (camouflage materials by name from the material library).
class CustomizerData {
 public:
  static constexpr const char* kAssetName = "CustomizerData";

  std::vector<CustomizerInfo> Weapons;

  // Loads on first use; a missing or bad file logs one error and gives an empty data set.
  static CustomizerData& Of(engine::Engine& engine);
  // Reads a data file; false (one error naming file and entry) leaves `out` untouched.
  static bool Load(engine::Engine& engine, const std::filesystem::path& file, CustomizerData& out);
  // The entry whose WeaponName equals `weaponName` exactly (the first), or null.
  const CustomizerInfo* Find(std::string_view weaponName) const;
  CustomizerInfo* Find(std::string_view weaponName);
};

// ---- what a weapon model carries ----

struct CustomizerModelInfo {
  std::string Name;
  int ID = 0;
  engine::Weak<engine::SceneObject> Model;
  AttachInfo Info;
};

struct CustomizerAttachments {
  std::vector<CustomizerModelInfo> Suppressers;
  std::vector<CustomizerModelInfo> Sights;
  std::vector<CustomizerModelInfo> Foregrips;
  std::vector<CustomizerModelInfo> Magazines;

  // Hides every model, then shows the model at the selected position of each non-empty
  // category (selection positions 0 to 3). A position outside its list shows none of that
  // category; fewer than four numbers leave the missing categories hidden.
  void Apply(std::span<const int> selection) const;
  // The list of a category (0 suppressors, 1 sights, 2 foregrips, 3 magazines), or null.
  const std::vector<CustomizerModelInfo>* Category(int category) const;
  std::vector<CustomizerModelInfo>* Category(int category);
  void Remap(const engine::CloneMap& map);
};

struct CustomizerCamoRender {
  int MaterialID = 0;
  engine::Weak<render::MeshRenderer> Render;
  CamoInfo Info;

  // Puts the camouflage `camoID` of `weapon` at MaterialID of the renderer's materials and
  // returns it; null (nothing changed) without a renderer, data entry or camouflage of that ID,
  // or when MaterialID lies outside the renderer's list.
  std::shared_ptr<render::Material> ApplyCamo(std::string_view weapon, int camoID);
};

// ---- the attachment text ----

// Five numbers: list positions of suppressor, sight, foregrip and magazine, then a camouflage ID.
using AttachmentSelection = std::array<int, 5>;
inline constexpr int kSelectionSize = 5;
// The longest text a client accepts from another: five 10-digit numbers with signs and commas
// leave room; anything longer is not a selection the customizer screen writes.
inline constexpr std::size_t kMaxAttachmentText = 64;

// "0,2,1,0,3".
std::string AttachmentText(const AttachmentSelection& selection);
// The preference key of a weapon's text, "cmz.att.{0}".
std::string AttachmentKey(std::string_view weaponName);
inline constexpr const char* kCustomizedWeaponKey = "cmz.cweapon";

// What reading a text found.
struct AttachmentRead {
  AttachmentSelection selection{};
  // Fields 0 to 4 that held a decimal integer (the others are 0).
  std::array<bool, kSelectionSize> read{};
  bool complete() const {
    for (bool r : read)
      if (!r) return false;
    return true;
  }
};
// Splits at every ","; the first five fields are read as decimal integers, further ones
// ignored. A missing or unreadable field reads as 0 and is marked not read.
AttachmentRead ReadAttachmentText(std::string_view text);
