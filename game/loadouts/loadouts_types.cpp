/*
 * Ties the loadout editor's components to the content files: each component type gets a name, and
 * each listed field a string key paired with the member or setter that receives its value.
 * RegisterLoadoutTypes does this on the registry it is given and keeps no state of its own. The
 * weapon panels share one helper, which spells out dotted keys for the nested references. Content
 * refers to the keys as text, so a member can be renamed freely while a changed key no longer
 * matches existing files.
 */
#include "game/loadouts/loadouts_types.hpp"

#include <string>

#include "game/loadouts/class_customize.hpp"
#include "game/loadouts/class_manager.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/selectable.hpp"

namespace {

// A panel's five references as fields "<panel>.Icon", "<panel>.WeaponNameText", ...
void PanelFields(content::TypeBuilder<qv_ClassCustomize>& type, const std::string& name,
                 HudClassContent qv_ClassCustomize::*panel) {
  // The setters capture the member pointer by value, so they stay valid after this call returns.
  // With name "KnifeHUD" and panel &qv_ClassCustomize::KnifeHUD, the key "KnifeHUD.Icon" writes
  // c.KnifeHUD.Icon.
  type.Property<engine::Weak<ui::Image>>(name + ".Icon", [panel](qv_ClassCustomize& c, engine::Weak<ui::Image> v) {
        (c.*panel).Icon = v;
      })
      .Property<engine::Weak<ui::Text>>(name + ".WeaponNameText",
                                        [panel](qv_ClassCustomize& c, engine::Weak<ui::Text> v) {
                                          (c.*panel).WeaponNameText = v;
                                        })
      .Property<engine::Weak<ui::Slider>>(name + ".DamageSlider",
                                          [panel](qv_ClassCustomize& c, engine::Weak<ui::Slider> v) {
                                            (c.*panel).DamageSlider = v;
                                          })
      .Property<engine::Weak<ui::Slider>>(name + ".AccuracySlider",
                                          [panel](qv_ClassCustomize& c, engine::Weak<ui::Slider> v) {
                                            (c.*panel).AccuracySlider = v;
                                          })
      .Property<engine::Weak<ui::Slider>>(name + ".RateSlider",
                                          [panel](qv_ClassCustomize& c, engine::Weak<ui::Slider> v) {
                                            (c.*panel).RateSlider = v;
                                          });
}

}  // namespace

void RegisterLoadoutTypes(content::ComponentRegistry& registry) {
  // Registered without fields, since its members are static constants and hold nothing per
  // instance.
  registry.Register<ClassKey>("ClassKey");
  auto editor = registry.Register<qv_ClassCustomize>("qv_ClassCustomize");
  editor.Field("m_Class", &qv_ClassCustomize::m_Class)
      .Field("SceneToReturn", &qv_ClassCustomize::SceneToReturn)
      .Field("CloseListOnChangeWeapon", &qv_ClassCustomize::CloseListOnChangeWeapon)
      // Weapon ids in display order.
      .Property<std::vector<int>>("allWeapons",
                                  [](qv_ClassCustomize& c, const std::vector<int>& ids) {
                                    // Cleared first, so that applying the property replaces the
                                    // list instead of adding to it. The ids 7, 3 give two entries
                                    // in that order, each built from its id alone.
                                    c.allWeapons.clear();
                                    for (int id : ids) c.allWeapons.push_back(ClassInfo{id});
                                  });
  PanelFields(editor, "PrimaryHUD", &qv_ClassCustomize::PrimaryHUD);
  PanelFields(editor, "SecundaryHUD", &qv_ClassCustomize::SecundaryHUD);
  PanelFields(editor, "KnifeHUD", &qv_ClassCustomize::KnifeHUD);
  PanelFields(editor, "GrenadeHUD", &qv_ClassCustomize::GrenadeHUD);
  // Continues on the same builder, which had to be a named variable because the PanelFields calls
  // interrupt the chain.
  editor.Field("AssaultButton", &qv_ClassCustomize::AssaultButton)
      .Field("EnginnerButton", &qv_ClassCustomize::EnginnerButton)
      .Field("SupportButton", &qv_ClassCustomize::SupportButton)
      .Field("ReconButton", &qv_ClassCustomize::ReconButton)
      .Field("ClassText", &qv_ClassCustomize::ClassText)
      .TemplateName("GunSelectPrefabs", &qv_ClassCustomize::GunSelectPrefabs)
      .Field("PanelWeaponList", &qv_ClassCustomize::PanelWeaponList)
      .Field("CurrentSlot", &qv_ClassCustomize::CurrentSlot);

  registry.Register<qv_ClassButtonHandler>("qv_ClassButtonHandler")
      .Field("m_ScriptTarget", &qv_ClassButtonHandler::m_ScriptTarget)
      .Field("m_PlayerClass", &qv_ClassButtonHandler::m_PlayerClass);

  registry.Register<qv_ClassInfoUI>("qv_ClassInfoUI")
      .Field("Icon", &qv_ClassInfoUI::Icon)
      .Field("NameText", &qv_ClassInfoUI::NameText)
      .Field("ID", &qv_ClassInfoUI::ID)
      .Field("LevelLock", &qv_ClassInfoUI::LevelLock)
      .Field("ClassId", &qv_ClassInfoUI::ClassId)
      .Field("ListID", &qv_ClassInfoUI::ListID);
}
