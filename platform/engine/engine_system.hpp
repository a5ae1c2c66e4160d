// Interface through which other platform pieces (physics, networking, rendering) hook into the
// frame of an Engine without the engine depending on them.
#pragma once

namespace engine {

class Engine;
class SceneObject;
class Component;
struct Scene;

class EngineSystem {
 public:
  virtual ~EngineSystem() = default;

  // After Engine::AddSystem.
  virtual void OnAttach(Engine& /*engine*/) {}
  // Start of a frame, before the input snapshot (network delivery).
  virtual void OnFrameBegin() {}
  // After the input snapshot and pending Starts, before fixed steps and updates (UI input
  // routing, so its callbacks come before gameplay sees the same frame's input).
  virtual void AfterInputSnapshot() {}
  // Each fixed step, before the components' fixed updates (physics step).
  virtual void BeforeFixedStep(float /*step*/) {}
  // Each fixed step, after the components' fixed updates (trigger and collision callbacks).
  virtual void AfterFixedStep() {}
  // After late updates (cameras and their component hooks).
  virtual void OnRender() {}
  // End of a frame, after deferred destruction (network send).
  virtual void OnFrameEnd() {}
  // Just before an object (or one component) is destroyed; the object is still intact.
  virtual void OnObjectDestroyed(SceneObject& /*object*/) {}
  virtual void OnComponentDestroyed(Component& /*component*/) {}
  virtual void OnSceneUnloaded(const Scene& /*scene*/) {}
  virtual void OnSceneLoaded(const Scene& /*scene*/) {}
};

}  // namespace engine
