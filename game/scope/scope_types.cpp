/*
 * Tells the content registry which scope fields a scene file may set, under which names, and how
 * JSON becomes an object where a field is not a plain value. Both vignette kinds pass through one
 * template and so accept the same fields. A custom field is a pair of functions: the first applies
 * the JSON to the component, the second checks it and returns an empty string when it is
 * acceptable or a description of what was expected.
 */
#include "game/scope/scope_types.hpp"

#include "game/scope/scope_command_buffer.hpp"
#include "game/scope/scope_pro_effect.hpp"
#include "game/scope/scope_pro_setup.hpp"
#include "game/scope/scope_pro_weapon.hpp"
#include "platform/engine/engine.hpp"
#include "platform/render/content/render_types.hpp"

namespace {

// T is the component to create, while the member pointers belong to the shared base S; T must
// therefore derive from ScopeCommandBuffer or be that class.
template <typename T>
void RegisterVignette(content::ComponentRegistry& registry, const char* name) {
  using S = ScopeCommandBuffer;
  // isHDR is left out because the camera's value overwrites it, and the foldout flags because they
  // serve tools. A new public setting needs a line here before scene files can set it.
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
            // Cleared first, so null or an absent render system leaves no shader instead of the
            // previous one.
            v.EdgeshadeShader = nullptr;
            if (j.is_null()) return;
            if (auto* system = v.GetEngine().template GetSystem<render::RenderSystem>())
              v.EdgeshadeShader = system->FindShader(j.template get<std::string>());
          },
          [](const content::Json& j) -> std::string {
            // Checks the JSON type alone; whether a shader of that name exists is not tested here.
            return j.is_null() || j.is_string() ? std::string() : std::string("a shader name or null");
          });
}

}  // namespace

void RegisterScopeTypes(content::ComponentRegistry& registry) {
  using S = ScopeCommandBuffer;
  // The strings are the spellings scene files use, so renaming one breaks the scenes that contain
  // it.
  registry.Enum<S::VignetteModeType>({{"Standard", S::VignetteModeType::Standard},
                                      {"CustomColors", S::VignetteModeType::CustomColors}});
  registry.Enum<S::Integration>({{"ImageEffect", S::Integration::ImageEffect},
                                 {"CommandBuffer", S::Integration::CommandBuffer}});
  registry.Enum<S::CameraEventType>({{"BeforeImageEffects", S::CameraEventType::BeforeImageEffects},
                                     {"AfterImageEffects", S::CameraEventType::AfterImageEffects},
                                     {"AfterEverything", S::CameraEventType::AfterEverything}});
  RegisterVignette<ScopeCommandBuffer>(registry, "ScopeCommandBuffer");
  RegisterVignette<ScopeProEffect>(registry, "ScopeProEffect");

  using P = qv_ScopeProSetup;
  // horizontal and vertical are not offered: they are the running drift, which Update recalculates
  // from the mouse.
  registry.Register<P>("qv_ScopeProSetup")
      .Field("ScopeScale", &P::ScopeScale)
      .Field("ScopeAperture", &P::ScopeAperture)
      .Field("useDepthMovement", &P::useDepthMovement)
      .Field("ScopeDepthMovementAmount", &P::ScopeDepthMovementAmount)
      .Field("ScopeDepthMovementSmooth", &P::ScopeDepthMovementSmooth)
      .Field("ScopeQuad", &P::ScopeQuad)
      .Field("ScopeEffect", &P::ScopeEffect)
      .Field("RenderCamera", &P::RenderCamera)
      .Field("PlayerCamera", &P::PlayerCamera)
      .Custom(
          "VignetteTexture",
          [](P& p, const content::Json& j) {
            // Any JSON other than a string ends with no texture, and qv_ScopeProWeapon then skips
            // its overlay.
            p.VignetteTexture = nullptr;
            if (j.is_string()) p.VignetteTexture = render::Texture2D::Load(j.get<std::string>(), p.GetEngine().Log());
          },
          [](const content::Json& j) -> std::string {
            return j.is_null() || j.is_string() ? std::string() : std::string("a texture file or null");
          })
      .Custom(
          "ScopeRTMaterial",
          [](P& p, const content::Json& j) {
            p.ScopeRTMaterial = nullptr;
            engine::Engine& engine = p.GetEngine();
            // A string looks up a material in the engine's library, which other users may share;
            // an object builds a new one labelled with this scene object's name. ShowRenderTexture
            // copies the result in both cases before binding a picture to it.
            if (j.is_string())
              p.ScopeRTMaterial = render::MaterialLibrary::Of(engine).Find(engine, j.get<std::string>());
            else if (j.is_object())
              p.ScopeRTMaterial = render::MaterialFromJson(j, p.GetObject().Name(), engine.Log());
          },
          [](const content::Json& j) -> std::string {
            if (j.is_null() || j.is_string()) return {};
            // The returned problem becomes the end of a longer sentence, so the message also lists
            // null and a material name as valid choices.
            const std::string problem = render::CheckMaterialJson(j);
            return problem.empty() ? std::string() : "null, a material name or " + problem;
          })
      .Field("NormalScopeMesh", &P::NormalScopeMesh)
      .Field("RTScopeMesh", &P::RTScopeMesh);

  // The weapon finds its gun and scope set-up itself in Awake, which leaves the overlay colour as
  // the one thing to configure.
  registry.Register<qv_ScopeProWeapon>("qv_ScopeProWeapon").Field("UIColor", &qv_ScopeProWeapon::UIColor);
}
