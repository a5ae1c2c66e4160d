/*
 * Draws a frame: the cameras in order of depth, then the GUI callbacks. A camera's renderers go
 * into a pooled intermediate texture, command lists and image effects work on that, and Blit
 * copies the result to the camera's own target or the screen. Command lists, blits and renderers
 * share one set of global values, and ShaderFor chooses their shaders, with the error shader as
 * fallback. OnAttach has to run before anything is drawn, because it sets the engine and creates
 * the shader library.
 */
#include "platform/render/render_system.hpp"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

namespace render {

// What one run of a command list needs to remember: the target it was started on, the target that
// clears and mesh draws go to now, and the temporaries it has named. It lives only as long as
// Execute, so one list cannot see another's temporary names.
struct RenderSystem::CommandState {
  RenderTexture* cameraTarget = nullptr;
  RenderTexture* current = nullptr;
  std::vector<std::pair<std::string, RenderTexture*>> temporaries;
  const CommandBuffer* buffer = nullptr;
};

RenderSystem::RenderSystem(std::unique_ptr<Backend> backend, RenderSystemConfig config)
    : backend_(std::move(backend)), config_(std::move(config)), qualityLevel_(config_.qualityLevel) {
  // A null backend is replaced here, so the rest of the class can use backend_ without testing it.
  if (!backend_) backend_ = std::make_unique<NullBackend>();
  screen_ = std::make_unique<RenderTexture>(config_.screenWidth, config_.screenHeight, 24);
  screen_->name = "Screen";
  white_ = Texture2D::Solid(core::Color(1.0f));
}

RenderSystem::~RenderSystem() {
  // GPU objects of what we own go before the backend that made them.
  pool_.clear();
  screen_.reset();
  blitMaterial_.reset();
  guiMaterial_.reset();
  white_.reset();
  shaders_.reset();
}

RenderSystem& RenderSystem::Install(engine::Engine& engine, std::unique_ptr<Backend> backend,
                                    RenderSystemConfig config) {
  return static_cast<RenderSystem&>(
      engine.AddSystem(std::make_unique<RenderSystem>(std::move(backend), std::move(config))));
}

std::unique_ptr<Backend> RenderSystem::BestHeadlessBackend(core::Log& log) {
  std::string error;
  // Failing to get a context is not fatal: the error is logged and the program runs on with a
  // backend of the same interface.
  if (auto gl = CreateHeadlessGlBackend(&error)) return gl;
  log.Error("No OpenGL ES context (" + error + "); rendering with the null backend");
  return std::make_unique<NullBackend>();
}

void RenderSystem::OnAttach(engine::Engine& engine) {
  engine_ = &engine;
  std::vector<std::filesystem::path> folders = config_.shaderFolders;
  // The default folder is used only when the configuration names none; it is not added to
  // configured ones.
  if (folders.empty()) folders.push_back(ContentRoot() / "shaders");
  shaders_ = std::make_unique<ShaderLibrary>(*backend_, engine.Log(), std::move(folders));
  // These need the shader library, which is why they are made here and not in the constructor.
  blitMaterial_ = std::make_shared<Material>(shaders_->BlitShader(), "Blit");
  guiMaterial_ = std::make_shared<Material>(shaders_->GuiShader(), "GUI");
  globals_.SetVector("_LightDirection", core::Vector4(glm::normalize(core::Vector3(-0.4f, -1.0f, 0.6f)), 0.0f));
  globals_.SetColor("_LightColor", core::Color(0.85f, 0.85f, 0.8f, 1.0f));
  globals_.SetColor("_AmbientColor", core::Color(0.25f, 0.25f, 0.3f, 1.0f));
  // The screen already has its size from the constructor; calling this again now that engine_ is
  // set publishes the size to the scene.
  SetScreenSize(config_.screenWidth, config_.screenHeight);
}

void RenderSystem::SetScreenSize(int width, int height) {
  // Sizes are kept at 1 or more, so a request for 0 x 0 gives a 1 x 1 screen and DrawTexture can
  // divide by it.
  screen_->SetSize(std::max(width, 1), std::max(height, 1));
  if (engine_) {
    auto& scene = engine_->Context<RenderScene>();
    scene.screenWidth = screen_->Width();
    scene.screenHeight = screen_->Height();
  }
}

void RenderSystem::OnRender() { RenderAll(); }

void RenderSystem::RenderAll() {
  if (!engine_) return;
  // Serves as the clock for the pool. A free texture last handed out in frame 100 survives frame
  // 160 and is dropped in frame 161, when the difference reaches 61.
  ++frames_;
  backend_->BeginFrame();
  // Temporaries nobody asked for in a while (an old size, say) are freed.
  std::erase_if(pool_, [&](const PoolEntry& e) { return !e.inUse && frames_ - e.lastFrame > 60; });
  auto& scene = engine_->Context<RenderScene>();
  order_.assign(scene.cameras.begin(), scene.cameras.end());
  // Lower depths draw first, so higher ones end up on top. The stable sort keeps cameras of equal
  // depth in scene order, which stops them from swapping between frames.
  std::stable_sort(order_.begin(), order_.end(),
                   [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  // A camera disabled by an earlier camera's callbacks leaves the scene's list; skip it then.
  std::vector<engine::Weak<Camera>> cameras(order_.begin(), order_.end());
  for (auto& weak : cameras)
    if (Camera* camera = weak.Get(); camera && camera->IsActiveAndEnabled()) RenderCamera(*camera);

  // The tint is reset before the callbacks, so one left over from elsewhere does not colour the
  // GUI, and again after them. Within the event it carries over from one callback to the next.
  guiColor = core::Color(1.0f);
  inGui_ = true;
  onGui_.Raise();
  inGui_ = false;
  guiColor = core::Color(1.0f);
}

DrawContext RenderSystem::ContextFor(const Camera& camera) const {
  DrawContext context;
  context.view = camera.WorldToCameraMatrix();
  context.projection = camera.ProjectionMatrix();
  // The view matrix is applied to a point first and the projection second, hence this order.
  context.viewProjection = context.projection * context.view;
  context.globals = &globals_;
  return context;
}

// Gives the shader to draw with and, in passOut, a pass that fits it. A missing or unsupported
// shader, or a pass outside its range, yields pass 0 of the error shader: asking for pass 2 of a
// shader with two passes does so. Callers must use passOut, not the pass they asked for.
const Shader& RenderSystem::ShaderFor(const Material& material, int pass, int& passOut) {
  const Shader* shader = material.GetShader().get();
  if (!shader && !material.shaderName.empty()) {
    // Content materials name their shader; look it up once it is first drawn.
    if (auto found = shaders_->Find(material.shaderName)) {
      // The found shader is stored in the material, so later draws skip the lookup. The cast is
      // needed because drawing takes materials as const. A name that is not found stays unset and
      // is looked up again at the next draw.
      const_cast<Material&>(material).SetShader(found);
      shader = found.get();
    }
  }
  if (!shader || !shader->IsSupported() || pass < 0 || pass >= shader->PassCount()) {
    passOut = 0;
    return *shaders_->ErrorShader();
  }
  passOut = pass;
  return *shader;
}

void RenderSystem::DrawRenderers(Camera& camera, RenderTexture& target, const DrawContext& context) {
  backend_->SetRenderTarget(target);
  // Has neither a shader nor a shader name, so ShaderFor answers it with the error shader.
  static const Material kNoMaterial;
  for (MeshRenderer* r : engine_->Context<RenderScene>().renderers) {
    if (!r->mesh || !r->IsActiveAndEnabled()) continue;
    const engine::SceneObject& object = r->GetObject();
    const int layer = object.Layer();
    // Layer 5 is tested against bit 5 of the mask, value 32. Layers outside 0 to 31 have no bit
    // and are drawn by every camera; the range test also keeps the shift defined.
    if (layer >= 0 && layer < 32 && !(camera.cullingMask & (1u << layer))) continue;
    const engine::Transform& t = object.GetTransform();
    // Scale is applied first, then rotation, then translation, so an object is scaled along its
    // own axes and turned about its own origin.
    const Matrix4 model = glm::scale(glm::translate(Matrix4(1.0f), t.Position()) * glm::mat4_cast(t.Rotation()),
                                     t.LossyScale());
    const int subMeshes = r->mesh->SubMeshCount();
    for (int s = 0; s < subMeshes; ++s) {
      const Material* material = nullptr;
      // With two materials, sub-mesh 3 uses material 1, the last one.
      if (!r->materials.empty())
        material = r->materials[std::min<std::size_t>(static_cast<std::size_t>(s), r->materials.size() - 1)].get();
      if (!material) material = &kNoMaterial;
      int pass = 0;
      const Shader& shader = ShaderFor(*material, 0, pass);
      // Every pass is drawn in order over the same geometry, but the error shader gets a single
      // pass.
      const int passes = &shader == shaders_->ErrorShader().get() ? 1 : shader.PassCount();
      for (int p = 0; p < passes; ++p) backend_->DrawMesh(*r->mesh, s, model, *material, shader, p, context);
    }
  }
}

void RenderSystem::RenderCamera(Camera& camera) {
  if (!engine_) return;
  engine::SceneObject& object = camera.GetObject();
  // Comes before the target and the matrices are read, so changes made by these callbacks already
  // count for this frame.
  object.SendPreRender();

  RenderTexture& final = camera.targetTexture ? *camera.targetTexture : *screen_;
  if (final.Width() <= 0 || final.Height() <= 0) {
    // Nothing can be drawn into an empty target, but the callback is still sent so that each
    // pre-render has its post-render.
    object.SendPostRender();
    return;
  }
  const DrawContext context = ContextFor(camera);

  RenderTextureDesc desc;
  desc.width = final.Width();
  desc.height = final.Height();
  desc.depthBits = 24;
  // HDR needs both the camera's wish and the backend's support.
  desc.format = camera.allowHDR && Caps().supportsHDRTextures ? RenderTextureFormat::DefaultHDR
                                                                 : RenderTextureFormat::Default;
  RenderTexture& colour = GetTemporary(desc);
  if (camera.clearFlags == CameraClearFlags::SolidColor) {
    backend_->SetRenderTarget(colour);
    backend_->Clear(true, true, camera.backgroundColor);
  } else {
    // Cameras stacked over earlier ones start from what is already in the target.
    Blit(&final, colour);
    backend_->SetRenderTarget(colour);
    // Only depth is cleared here, so the colours just copied stay visible behind what this camera
    // draws.
    if (camera.clearFlags == CameraClearFlags::DepthOnly) backend_->Clear(false, true, camera.backgroundColor);
  }
  DrawRenderers(camera, colour, context);

  // Copies of the lists: callbacks may add or remove lists while they replay.
  auto replay = [&](CameraEvent event, RenderTexture& target) {
    const auto lists = camera.GetCommandBuffers(event);
    for (const auto& list : lists) Execute(*list, camera, target, context);
  };
  // These lists run before the effects, so what they draw is processed by them too.
  replay(CameraEvent::BeforeImageEffects, colour);

  // Image effects: each component on the camera's object may take the image so far (source)
  // and write its result (destination); the next one reads that result.
  RenderTexture* source = &colour;
  RenderTexture* scratch = &GetTemporary(desc);
  for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
    engine::Component* c = object.ComponentAt(i);
    // The camera is itself a component of this object and is passed over.
    if (!c || c == &camera || !c->IsActiveAndEnabled()) continue;
    engine::RenderImage image{source, scratch, false};
    engine_->Guard(c, "OnRenderImage", [&] { c->OnRenderImage(image); });
    // Swapping makes the result the next effect's input without a copy. If two effects both handle
    // the image, the first goes from colour to scratch and the second from scratch back to colour.
    // One that does not set handled leaves source unchanged, and the next effect writes over
    // scratch.
    if (image.handled) std::swap(source, scratch);
  }
  Blit(source, final);
  ReleaseTemporary(*scratch);
  ReleaseTemporary(colour);

  // From here on lists draw straight into the final target, past the image effects.
  replay(CameraEvent::AfterImageEffects, final);
  replay(CameraEvent::AfterEverything, final);
  object.SendPostRender();
}

// Turns a target named in a command into a texture. Null means there is nothing to use, and the
// callers then skip the command instead of stopping the list.
RenderTexture* RenderSystem::Resolve(const RenderTargetIdentifier& id, CommandState& state) {
  switch (id.kind) {
    case RenderTargetIdentifier::Kind::None: return nullptr;
    // Depends on when the list runs: the intermediate texture before image effects, the final
    // target after them.
    case RenderTargetIdentifier::Kind::CameraTarget: return state.cameraTarget;
    case RenderTargetIdentifier::Kind::Texture: return id.texture.get();
    case RenderTargetIdentifier::Kind::Temporary:
      for (auto& [name, texture] : state.temporaries)
        if (name == id.name) return texture;
      engine_->Log().Error("Command list '" + state.buffer->name + "' uses the temporary texture '" +
                           id.name + "' before it was made");
      return nullptr;
  }
  return nullptr;
}

void RenderSystem::Execute(const CommandBuffer& buffer, Camera& camera, RenderTexture& cameraTarget,
                           const DrawContext& context) {
  CommandState state;
  state.cameraTarget = &cameraTarget;
  state.current = &cameraTarget;
  state.buffer = &buffer;
  backend_->SetRenderTarget(cameraTarget);
  for (const Command& c : buffer.Commands()) {
    switch (c.kind) {
      case CommandKind::SetRenderTarget:
        // If the target cannot be resolved, the previous one stays current.
        if (RenderTexture* t = Resolve(c.target, state)) {
          state.current = t;
          backend_->SetRenderTarget(*t);
        }
        break;
      case CommandKind::ClearRenderTarget:
        backend_->SetRenderTarget(*state.current);
        backend_->Clear(c.clearColor, c.clearDepth, c.value);
        break;
      case CommandKind::Blit: {
        RenderTexture* target = Resolve(c.target, state);
        if (!target) break;
        const Texture* source = nullptr;
        // No source at all is allowed, and the material then draws without one. A source that was
        // named but cannot be resolved skips the blit.
        if (c.source.kind != RenderTargetIdentifier::Kind::None) {
          source = Resolve(c.source, state);
          if (!source) break;
        }
        Blit(source, *target, c.material.get(), c.pass);
        // Later clears and mesh draws in this list go to the blit's destination.
        state.current = target;
        break;
      }
      case CommandKind::DrawMesh: {
        if (!c.mesh) break;
        static const Material kNoMaterial;
        const Material& material = c.material ? *c.material : kNoMaterial;
        int pass = 0;
        // Draws just the requested pass, whereas DrawRenderers goes through all of them.
        const Shader& shader = ShaderFor(material, c.pass, pass);
        backend_->SetRenderTarget(*state.current);
        backend_->DrawMesh(*c.mesh, c.subMesh, c.matrix, material, shader, pass, context);
        break;
      }
      case CommandKind::GetTemporaryRT: {
        RenderTextureDesc desc = c.desc;
        // A width or height of zero or less stands for the camera's own pixel size, each taken
        // separately.
        if (desc.width <= 0) desc.width = camera.PixelWidth();
        if (desc.height <= 0) desc.height = camera.PixelHeight();
        if (desc.format == RenderTextureFormat::DefaultHDR && !Caps().supportsHDRTextures)
          desc.format = RenderTextureFormat::Default;
        RenderTexture& t = GetTemporary(desc);
        auto it = std::find_if(state.temporaries.begin(), state.temporaries.end(),
                               [&](const auto& e) { return e.first == c.target.name; });
        // Asking again for a name in use replaces its texture. The new one is taken from the pool
        // before the old one goes back, so the two are never the same.
        if (it != state.temporaries.end()) {
          ReleaseTemporary(*it->second);
          it->second = &t;
        } else {
          state.temporaries.emplace_back(c.target.name, &t);
        }
        break;
      }
      case CommandKind::ReleaseTemporaryRT: {
        auto it = std::find_if(state.temporaries.begin(), state.temporaries.end(),
                               [&](const auto& e) { return e.first == c.target.name; });
        if (it != state.temporaries.end()) {
          ReleaseTemporary(*it->second);
          state.temporaries.erase(it);
        }
        break;
      }
      // Globals stay set after the list ends, so later lists, cameras and frames see them until
      // they are overwritten.
      case CommandKind::SetGlobalFloat: globals_.SetFloat(c.name, c.value.x); break;
      case CommandKind::SetGlobalVector: globals_.SetVector(c.name, c.value); break;
      case CommandKind::SetGlobalTexture:
        // Only textures that outlive the list can be global.
        if (c.source.kind == RenderTargetIdentifier::Kind::Texture) globals_.SetTexture(c.name, c.source.texture);
        break;
    }
  }
  // Temporaries a list forgot to release go back to the pool at its end.
  for (auto& [name, texture] : state.temporaries) ReleaseTemporary(*texture);
}

void RenderSystem::Blit(const Texture* source, RenderTexture& destination, const Material* material,
                        int pass) {
  const Material& m = material ? *material : *blitMaterial_;
  // Reading and writing one texture at once is undefined on GPUs: read a copy instead.
  RenderTexture* copy = nullptr;
  if (source == &destination) {
    copy = &GetTemporary(destination.Desc());
    backend_->SetRenderTarget(*copy);
    backend_->DrawQuad({-1, -1, 1, 1}, source, *blitMaterial_, *shaders_->BlitShader(), 0, {});
    source = copy;
  }
  int usedPass = 0;
  const Shader& shader = ShaderFor(m, pass, usedPass);
  // A full-screen quad needs no camera, so only the globals are filled in.
  DrawContext context;
  context.globals = &globals_;
  backend_->SetRenderTarget(destination);
  backend_->DrawQuad({-1, -1, 1, 1}, source, m, shader, usedPass, context);
  if (copy) ReleaseTemporary(*copy);
}

void RenderSystem::DrawFullScreen(RenderTexture& target, const Material& material, int pass) {
  Blit(nullptr, target, &material, pass);
}

void RenderSystem::DrawTexture(float x, float y, float width, float height, const Texture* texture) {
  const float sw = static_cast<float>(screen_->Width()), sh = static_cast<float>(screen_->Height());
  // Pixels from the top left to clip space (y up).
  const core::Vector4 rect{x / sw * 2.0f - 1.0f, 1.0f - (y + height) / sh * 2.0f,
                           (x + width) / sw * 2.0f - 1.0f, 1.0f - y / sh * 2.0f};
  guiMaterial_->SetColor("_Color", guiColor);
  DrawContext context;
  context.globals = &globals_;
  backend_->SetRenderTarget(*screen_);
  // Without a texture the white one is used, which leaves the colour to guiColor.
  backend_->DrawQuad(rect, texture ? texture : white_.get(), *guiMaterial_, *shaders_->GuiShader(), 0, context);
}

// Hands out a free texture only if its whole description matches, and makes a new one otherwise.
// It may still hold an earlier user's image, so clear it or draw over all of it. The reference
// stays good while the pool grows, because the entries hold their textures by pointer.
RenderTexture& RenderSystem::GetTemporary(const RenderTextureDesc& desc) {
  for (auto& e : pool_)
    if (!e.inUse && e.texture->Desc() == desc) {
      e.inUse = true;
      e.lastFrame = frames_;
      return *e.texture;
    }
  pool_.push_back({std::make_unique<RenderTexture>(desc), true, frames_});
  pool_.back().texture->name = "Temporary";
  return *pool_.back().texture;
}

// Only marks the entry free; the texture is kept for reuse. One that is not from the pool is
// ignored.
void RenderSystem::ReleaseTemporary(RenderTexture& texture) {
  for (auto& e : pool_)
    if (e.texture.get() == &texture) e.inUse = false;
}

}  // namespace render
