/*
 * Ties the names used in content to component classes and their member pointers, one block for
 * each component. A string here is what content refers to, so a member can be renamed in C++ as
 * long as its string stays. Enum names are registered just before the component whose field uses
 * them. Members that the shown components work out at run time have no entry.
 */
#include "game/presentation/presentation_types.hpp"

#include "game/presentation/app_info.hpp"
#include "game/presentation/audio_fader.hpp"
#include "game/presentation/decal_destroyer.hpp"
#include "game/presentation/event_cosmetics.hpp"
#include "game/presentation/game_mode_object.hpp"
#include "game/presentation/kill_cam_ui.hpp"
#include "game/presentation/load_scene.hpp"
#include "game/presentation/localization_ui.hpp"
#include "game/presentation/player_selector_ui.hpp"
#include "game/presentation/window_animator.hpp"

void RegisterPresentationTypes(content::ComponentRegistry& registry) {
  // Info and Anim have no entry because Set and Flight fill them. The fields from HealthText to
  // NoiseText take images, not texts, despite their names.
  registry.Register<qv_PlayerSelectorUI>("qv_PlayerSelectorUI")
      .Field("PlayerPreview", &qv_PlayerSelectorUI::PlayerPreview)
      .Field("PlayerNameText", &qv_PlayerSelectorUI::PlayerNameText)
      .Field("HealthText", &qv_PlayerSelectorUI::HealthText)
      .Field("SpeedText", &qv_PlayerSelectorUI::SpeedText)
      .Field("RegenerationText", &qv_PlayerSelectorUI::RegenerationText)
      .Field("NoiseText", &qv_PlayerSelectorUI::NoiseText)
      .Field("VerticalCurve", &qv_PlayerSelectorUI::VerticalCurve)
      .Field("Selector", &qv_PlayerSelectorUI::Selector);

  // Showing can be set so that it matches a panel that starts closed. hasDefaultVert is left out,
  // since Awake derives it from the label.
  registry.Register<qv_WindowAnimator>("qv_WindowAnimator")
      .Field("Anim", &qv_WindowAnimator::Anim)
      .Field("Parameter", &qv_WindowAnimator::Parameter)
      .Field("m_Text", &qv_WindowAnimator::m_Text)
      .Field("Showing", &qv_WindowAnimator::Showing);

  // The key FadeDutation has to keep this spelling for content that uses it.
  registry.Register<qv_AudioFader>("qv_AudioFader")
      .Field("TargetVolume", &qv_AudioFader::TargetVolume)
      .Field("Delay", &qv_AudioFader::Delay)
      .Field("FadeInOnStart", &qv_AudioFader::FadeInOnStart)
      .Field("FadeDutation", &qv_AudioFader::FadeDutation)
      .Field("FadeInCurve", &qv_AudioFader::FadeInCurve);

  // These two register no fields; the class name is all that content can refer to.
  registry.Register<Qv_AppInfo>("Qv_AppInfo");
  registry.Register<qv_LoadScene>("qv_LoadScene");

  using UIType = qv_LocalizationUI::UIType;
  // A new UIType value needs a row here before content can name it.
  registry.Enum<UIType>({{"Text", UIType::Text}, {"DropDown", UIType::DropDown}});
  registry.Register<qv_LocalizationUI>("qv_LocalizationUI")
      .Field("StringID", &qv_LocalizationUI::StringID)
      .Field("StringIDs", &qv_LocalizationUI::StringIDs)
      .Field("ExtraString", &qv_LocalizationUI::ExtraString)
      .Field("m_UIType", &qv_LocalizationUI::m_UIType)
      .Field("StringCase", &qv_LocalizationUI::StringCase)
      .Field("Plural", &qv_LocalizationUI::Plural)
      .Field("Extra", &qv_LocalizationUI::Extra)
      .Field("ManuallyAssignId", &qv_LocalizationUI::ManuallyAssignId)
      .Field("_arrayID", &qv_LocalizationUI::_arrayID);

  // Only the widgets are set by content; Show writes what they display.
  registry.Register<qv_KillCamUI>("qv_KillCamUI")
      .Field("KillerNameText", &qv_KillCamUI::KillerNameText)
      .Field("KillerHealthText", &qv_KillCamUI::KillerHealthText)
      .Field("GunNameText", &qv_KillCamUI::GunNameText)
      .Field("GunImage", &qv_KillCamUI::GunImage)
      .Field("KillCamSpectatingText", &qv_KillCamUI::KillCamSpectatingText);

  registry.Register<DecalDestroyer>("DecalDestroyer")
      .Field("Pooled", &DecalDestroyer::Pooled)
      .Field("lifeTime", &DecalDestroyer::lifeTime);

  // The preference key is a class constant, so the model is the one thing to set.
  registry.Register<qv_EventCosmetics>("qv_EventCosmetics")
      .Field("lennyHead", &qv_EventCosmetics::lennyHead);

  // The names by which content picks the mode of a qv_GameModeObject; a mode without a row cannot
  // be named there.
  registry.Enum<GameMode>(
      {{"TDM", GameMode::TDM}, {"FFA", GameMode::FFA}, {"CTF", GameMode::CTF}, {"DM", GameMode::DM}});
  registry.Register<qv_GameModeObject>("qv_GameModeObject")
      .Field("m_GameMode", &qv_GameModeObject::m_GameMode);
}
