#include "game/scope/scope_types.hpp"

#include "game/scope/scope_command_buffer.hpp"
#include "game/scope/scope_pro_effect.hpp"
#include "platform/engine/engine.hpp"

namespace {

template <typename T>
void RegisterVignette(content::ComponentRegistry& registry, const char* name) {
  using S = ScopeCommandBuffer;
  registry.Register<T>(name)
      .Field("VignetteFalloff", &S::VignetteFalloff)
      .Field("VignetteOuterValue", &S::VignetteOuterValue)
      .Field("VignetteInnerValue", &S::VignetteInnerValue)
      .Field("VignetteInnerValueDistance", &S::VignetteInnerValueDistance)
      .Field("VignetteOuterValueDistance", &S::VignetteOuterValueDistance)
      .Field("VignetteMode", &S::VignetteMode)
      .Field("VignetteCenter", &S::VignetteCenter)
      .Field("VignetteInnerColor", &S::VignetteInnerColor)
      .Field("VignetteOuterColor", &S::VignetteOuterColor)
      .Field("VignetteInnerSaturation", &S::VignetteInnerSaturation)
      .Field("VignetteOuterSaturation", &S::VignetteOuterSaturation)
      .Field("VignetteDebugEnabled", &S::VignetteDebugEnabled)
      .Field("IsAnamorphicVignette", &S::IsAnamorphicVignette)
      .Field("EnableSaturationVignette", &S::EnableSaturationVignette)
      .Field("IntegrationType", &S::IntegrationType)
      .Field("IntegrationStage", &S::IntegrationStage)
      .Field("isSPSR", &S::isSPSR)
      .Custom(
          "EdgeshadeShader",
          [](T& v, const content::Json& j) {
            v.EdgeshadeShader = nullptr;
            if (j.is_null()) return;
            if (auto* system = v.GetEngine().template GetSystem<render::RenderSystem>())
              v.EdgeshadeShader = system->FindShader(j.template get<std::string>());
          },
          [](const content::Json& j) -> std::string {
            return j.is_null() || j.is_string() ? std::string() : std::string("a shader name or null");
          });
}

}  // namespace

void RegisterScopeTypes(content::ComponentRegistry& registry) {
  using S = ScopeCommandBuffer;
  registry.Enum<S::VignetteModeType>({{"Standard", S::VignetteModeType::Standard},
                                      {"CustomColors", S::VignetteModeType::CustomColors}});
  registry.Enum<S::Integration>({{"ImageEffect", S::Integration::ImageEffect},
                                 {"CommandBuffer", S::Integration::CommandBuffer}});
  registry.Enum<S::CameraEventType>({{"BeforeImageEffects", S::CameraEventType::BeforeImageEffects},
                                     {"AfterImageEffects", S::CameraEventType::AfterImageEffects},
                                     {"AfterEverything", S::CameraEventType::AfterEverything}});
  RegisterVignette<ScopeCommandBuffer>(registry, "ScopeCommandBuffer");
  RegisterVignette<ScopeProEffect>(registry, "ScopeProEffect");
}
