/*
 * Connects scene keys to the customizer's components. Members that sit directly on a component are
 * bound with Field, while values inside a nested struct or a model list go through Property
 * setters, which write to the right place when a scene is read. Dotted keys such as
 * "CamoRender.MaterialID" are single flat names that mirror the nesting.
 */
#include "game/customizer/customizer_content_types.hpp"

#include <string>

#include "game/customizer/attachment_gun_modifier.hpp"
#include "game/customizer/customizer_screen.hpp"
#include "game/customizer/weapon_customizer.hpp"
#include "game/weapons/gun.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/ui/graphic.hpp"

namespace {

using ObjectRefs = std::vector<engine::Weak<engine::SceneObject>>;

// A category's models as a list of object references; each entry takes the object's name and
// its position as ID.
void ModelList(content::TypeBuilder<qv_WeaponCustomizer>& type, const char* name, int category) {
  // The category is captured by value because the setter runs later, when a scene is read. It must
  // be an index that AttachmentModels knows, since the result of Category is dereferenced
  // untested; the calls below pass 0 to 3.
  type.Property<ObjectRefs>(name, [category](qv_WeaponCustomizer& c, const ObjectRefs& models) {
    std::vector<CustomizerModelInfo>& list = *c.AttachmentModels.Category(category);
    // A second read replaces the list instead of adding to it, which keeps each ID equal to its
    // position.
    list.clear();
    for (std::size_t i = 0; i < models.size(); ++i) {
      CustomizerModelInfo info;
      info.Model = models[i];
      // An empty reference still takes up an entry, without a name, so the IDs after it don't
      // shift: with A, nothing, B the last one keeps ID 2.
      if (engine::SceneObject* model = models[i].Get()) info.Name = model->Name();
      info.ID = static_cast<int>(i);
      // Repeats the name and ID, so it has to come after both are set.
      info.Info = {info.Name, info.ID, {}};
      list.push_back(std::move(info));
    }
  });
}

// V is deduced, so one helper serves both the object roots and the transform targets. "BarrelRoot"
// becomes the key "Positions.BarrelRoot".
template <typename V>
void PositionsField(content::TypeBuilder<qv_CustomizerScreen>& type, const char* name,
                    V qv_AttachmentsPositions::*member) {
  type.Property<V>(std::string("Positions.") + name,
                   [member](qv_CustomizerScreen& s, V value) { s.Positions.*member = value; });
}

}  // namespace

void RegisterCustomizerTypes(content::ComponentRegistry& registry) {
  // Held in a variable because ModelList takes the builder by reference and adds to it.
  auto customizer = registry.Register<qv_WeaponCustomizer>("qv_WeaponCustomizer");
  customizer.Field("WeaponName", &qv_WeaponCustomizer::WeaponName);
  // The numbers agree with the screen's rows 0 to 3 (see AttachmentRow in customizer_screen.cpp);
  // keep both in step.
  ModelList(customizer, "Suppressers", 0);
  ModelList(customizer, "Sights", 1);
  ModelList(customizer, "Foregrips", 2);
  ModelList(customizer, "Magazines", 3);
  customizer
      .Property<int>("CamoRender.MaterialID", [](qv_WeaponCustomizer& c, int v) { c.CamoRender.MaterialID = v; })
      .Property<engine::Weak<render::MeshRenderer>>(
          "CamoRender.Render",
          [](qv_WeaponCustomizer& c, engine::Weak<render::MeshRenderer> v) { c.CamoRender.Render = v; });

  registry.Register<qv_AttachmentGunModifier>("qv_AttachmentGunModifier")
      .Field("OverrideAimPosition", &qv_AttachmentGunModifier::OverrideAimPosition)
      .Field("AimPosition", &qv_AttachmentGunModifier::AimPosition)
      .Field("OverrdieFireSound", &qv_AttachmentGunModifier::OverrdieFireSound)
      .Field("FireSound", &qv_AttachmentGunModifier::FireSound)
      .Field("AddBullets", &qv_AttachmentGunModifier::AddBullets)
      .Field("ExtraBullets", &qv_AttachmentGunModifier::ExtraBullets)
      .Field("m_Gun", &qv_AttachmentGunModifier::m_Gun);

  // WeaponIndex and Screen are overwritten on each copy that the screen's BuildList makes, so
  // values set on the template don't last there.
  registry.Register<qv_CustomizerWeaponEntry>("qv_CustomizerWeaponEntry")
      .Field("NameText", &qv_CustomizerWeaponEntry::NameText)
      .Field("WeaponIndex", &qv_CustomizerWeaponEntry::WeaponIndex)
      .Field("Screen", &qv_CustomizerWeaponEntry::Screen);

  auto screen = registry.Register<qv_CustomizerScreen>("qv_CustomizerScreen");
  // WeaponEntryTemplate holds a name, not a reference; BuildList looks it up among the engine's
  // templates.
  screen.Field("WeaponListPanel", &qv_CustomizerScreen::WeaponListPanel)
      .TemplateName("WeaponEntryTemplate", &qv_CustomizerScreen::WeaponEntryTemplate)
      .Field("WeaponTitle", &qv_CustomizerScreen::WeaponTitle)
      .Field("SuppresserText", &qv_CustomizerScreen::SuppresserText)
      .Field("SightText", &qv_CustomizerScreen::SightText)
      .Field("ForegripText", &qv_CustomizerScreen::ForegripText)
      .Field("MagazineText", &qv_CustomizerScreen::MagazineText)
      .Field("CamoText", &qv_CustomizerScreen::CamoText)
      .Field("EmptyChoiceText", &qv_CustomizerScreen::EmptyChoiceText)
      .Field("AppliedText", &qv_CustomizerScreen::AppliedText)
      .Field("StatusText", &qv_CustomizerScreen::StatusText)
      .Field("SceneToReturn", &qv_CustomizerScreen::SceneToReturn)
      .Field("Displays", &qv_CustomizerScreen::Displays);
  // The resting positions have no key: Init measures them from the roots when the screen wakes.
  PositionsField(screen, "BarrelRoot", &qv_AttachmentsPositions::BarrelRoot);
  PositionsField(screen, "OpticsRoot", &qv_AttachmentsPositions::OpticsRoot);
  PositionsField(screen, "FeederRoot", &qv_AttachmentsPositions::FeederRoot);
  PositionsField(screen, "CylinderRoot", &qv_AttachmentsPositions::CylinderRoot);
  PositionsField(screen, "BarrelPosition", &qv_AttachmentsPositions::BarrelPosition);
  PositionsField(screen, "OpticPosition", &qv_AttachmentsPositions::OpticPosition);
  PositionsField(screen, "FeederPosition", &qv_AttachmentsPositions::FeederPosition);
  PositionsField(screen, "CylinderPosition", &qv_AttachmentsPositions::CylinderPosition);
}
