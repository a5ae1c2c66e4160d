// A weapon model for the customizer tests: one qv_WeaponCustomizer with models in each category
// (children of the model), a renderer with three materials whose second one is camouflaged, and
// a customizer data entry for the weapon's name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/customizer/customizer_types.hpp"
#include "game/customizer/weapon_customizer.hpp"
#include "platform/engine/engine.hpp"
#include "platform/render/material.hpp"
#include "platform/render/mesh_renderer.hpp"

namespace customizertest {

inline std::shared_ptr<render::Material> NamedMaterial(const std::string& name) {
  auto m = std::make_shared<render::Material>();
  m->name = name;
  return m;
}

// The data entry: camouflage IDs 0, 1, 2 and 5, one material each ("camo <ID>").
inline CustomizerInfo DataEntry(const std::string& weapon) {
  CustomizerInfo info;
  info.WeaponName = weapon;
  for (int id : {0, 1, 2, 5}) info.Camos.push_back({"Camo " + std::to_string(id), id, NamedMaterial("camo " + std::to_string(id)), {}, {}});
  info.Attachments.Suppressers = {{"None", 0, {}}, {"Suppressor", 1, {}}};
  info.Attachments.Sights = {{"Iron", 0, {}}, {"Dot", 1, {}}};
  info.Attachments.Foregrips = {{"None", 0, {}}, {"Vertical", 1, {}}, {"Angled", 2, {}}};
  info.Attachments.Magazines = {{"Standard", 0, {}}, {"Extended", 1, {}}};
  return info;
}

// Adds (or replaces) the data entry of `weapon` in the Engine's customizer data.
inline void AddData(engine::Engine& e, const std::string& weapon) {
  CustomizerData& data = CustomizerData::Of(e);
  if (CustomizerInfo* existing = data.Find(weapon)) *existing = DataEntry(weapon);
  else data.Weapons.push_back(DataEntry(weapon));
}

// Models per category on `model`: counts for suppressors, sights, foregrips, magazines.
inline qv_WeaponCustomizer& AddCustomizer(engine::SceneObject& model, const std::string& weapon,
                                          std::vector<int> counts = {2, 2, 3, 2}) {
  auto& renderer = model.AddComponent<render::MeshRenderer>();
  renderer.materials = {NamedMaterial("A"), NamedMaterial("B"), NamedMaterial("C")};
  auto& c = model.AddComponent<qv_WeaponCustomizer>();
  c.WeaponName = weapon;
  const char* names[4] = {"Suppresser", "Sight", "Foregrip", "Magazine"};
  for (int category = 0; category < 4; ++category)
    for (int i = 0; i < counts[static_cast<std::size_t>(category)]; ++i) {
      engine::SceneObject& part = model.CreateChild(std::string(names[category]) + " " + std::to_string(i));
      CustomizerModelInfo info;
      info.Name = part.Name();
      info.ID = i;
      info.Model = &part;
      c.AttachmentModels.Category(category)->push_back(info);
    }
  c.CamoRender.MaterialID = 1;
  c.CamoRender.Render = &renderer;
  return c;
}

// Which model of each category is shown (-1: none; -2: more than one).
inline std::vector<int> Shown(const qv_WeaponCustomizer& c) {
  std::vector<int> out;
  for (int category = 0; category < 4; ++category) {
    int shown = -1;
    const auto& list = *c.AttachmentModels.Category(category);
    for (std::size_t i = 0; i < list.size(); ++i)
      if (engine::SceneObject* m = list[i].Model.Get(); m && m->ActiveSelf()) shown = shown == -1 ? static_cast<int>(i) : -2;
    out.push_back(shown);
  }
  return out;
}

inline std::string CamoMaterial(const qv_WeaponCustomizer& c) {
  const render::MeshRenderer* r = c.CamoRender.Render.Get();
  return r && r->materials[1] ? r->materials[1]->name : "";
}

}  // namespace customizertest
