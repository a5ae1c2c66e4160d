// One game instance: its scenes and objects, clock, input, preferences, update manager, tasks,
// delayed calls, templates, registered systems and log. Nothing here is process-global, so
// several Engines run side by side in one process.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/animator.hpp"
#include "platform/engine/app_settings.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/clock.hpp"
#include "platform/engine/delayed_calls.hpp"
#include "platform/engine/engine_system.hpp"
#include "platform/engine/input.hpp"
#include "platform/engine/particle_system.hpp"
#include "platform/engine/preferences.hpp"
#include "platform/engine/scene_manager.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"
#include "platform/engine/update_manager.hpp"

namespace engine {

struct EngineConfig {
  AppSettings app;
  // Empty: the user's data folder for the application (DefaultPreferencesFolder).
  std::filesystem::path preferencesFolder;
  float fixedDeltaTime = 0.02f;
  float slowUpdatePeriod = 0.5f;
  // More steps than this in one frame are dropped (and logged) so a long stall cannot spiral.
  int maxFixedStepsPerFrame = 10;
  int backgroundLoadFrames = 2;
  // Echo log lines to stderr as well.
  bool echoLog = false;
};

// Named detached object hierarchies that objects are created from (Engine::Instantiate).
class TemplateLibrary {
 public:
  explicit TemplateLibrary(Engine& engine) : engine_(engine) {}
  // A new, empty template root; a name already used is replaced.
  SceneObject& Create(std::string name);
  SceneObject* Find(std::string_view name) const;
  void Remove(std::string_view name);
  std::size_t Count() const { return templates_.size(); }

 private:
  friend class Engine;
  Engine& engine_;
  std::vector<SceneObject*> templates_;
};

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs exactly one frame of dt seconds. A negative, infinite or NaN dt is refused (error line,
  // nothing runs, returns false).
  bool RunFrame(float dt);
  // Runs `count` frames of dt seconds each; stops at the first refused one.
  bool RunFrames(int count, float dt) {
    for (int i = 0; i < count; ++i)
      if (!RunFrame(dt)) return false;
    return true;
  }
  bool InFrame() const { return inFrame_; }
  // Inside a frame, a component callback or the building of objects: changes that free objects
  // wait for the end of the (next) frame.
  bool Busy() const { return inFrame_ || callbackDepth_ > 0 || batchDepth_ > 0; }

  core::Log& Log() { return log_; }
  const engine::Clock& Clock() const { return clock_; }
  engine::Clock& Clock() { return clock_; }
  engine::Input& Input() { return input_; }
  engine::Preferences& Preferences() { return preferences_; }
  SceneManager& Scenes() { return scenes_; }
  UpdateManager& Updates() { return updates_; }
  TaskScheduler& Tasks() { return tasks_; }
  DelayedCallScheduler& DelayedCalls() { return delayedCalls_; }
  TemplateLibrary& Templates() { return templates_; }
  const AppSettings& Settings() const { return config_.app; }

  // ---- objects ----
  // A new active object in the active scene (or under parent, in the parent's scene).
  SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
  // Deep copy of a template (or of a live object), named "<name>(Clone)"; its components get
  // OnCloned, then Awake/OnEnable once the whole copy exists.
  SceneObject& Instantiate(const SceneObject& original);
  SceneObject& Instantiate(const SceneObject& original, const core::Vector3& position,
                           const core::Quaternion& rotation);
  SceneObject& Instantiate(const SceneObject& original, const core::Vector3& position,
                           const core::Quaternion& rotation, Transform* parent);
  SceneObject& Instantiate(const SceneObject& original, Transform* parent, bool keepWorld = false);
  // Copies the component's whole object and returns the copy's counterpart of the component
  // (null only when that component could not be copied).
  template <typename T>
    requires std::is_base_of_v<Component, T>
  T* Instantiate(const T& original, const core::Vector3& position, const core::Quaternion& rotation,
                 Transform* parent = nullptr) {
    CloneMap map;
    InstantiateWith(original.GetObject(), &position, &rotation, parent, true, &map);
    return static_cast<T*>(CopyOf(original, map));
  }
  // Deferred to the end of the frame (or of the next frame when called outside one), after
  // `delay` seconds of game time.
  void Destroy(SceneObject& object, float delay = 0.0f);
  void Destroy(Component& component, float delay = 0.0f);
  // The object's root survives later scene loads.
  void DontDestroyOnLoad(SceneObject& object);

  // First active object with that name in the loaded scenes; a '/' path goes through children.
  SceneObject* Find(std::string_view name) const;
  SceneObject* FindWithTag(std::string_view tag) const;
  std::vector<SceneObject*> FindObjectsWithTag(std::string_view tag) const;
  // Components on active objects (any object with includeInactive) of the loaded scenes.
  template <typename T>
  T* FindObjectOfType(bool includeInactive = false) const {
    for (const auto& o : objects_) {
      if (!Searchable(*o, includeInactive)) continue;
      if (T* t = o->GetComponent<T>()) return t;
    }
    return nullptr;
  }
  template <typename T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (const auto& o : objects_) {
      if (!Searchable(*o, includeInactive)) continue;
      for (T* t : o->GetComponents<T>()) out.push_back(t);
    }
    return out;
  }
  // Live (non-template) objects, including inactive ones.
  std::size_t ObjectCount() const;

  // While one lives, objects created or activated get Awake/OnEnable only when the outermost
  // scope ends, so a hierarchy built (or switched on) piece by piece wakes up whole and its
  // components find each other.
  class BatchScope {
   public:
    explicit BatchScope(Engine& engine) : engine_(engine) { engine_.BeginBatch(); }
    ~BatchScope() { engine_.EndBatch(); }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

   private:
    Engine& engine_;
  };

  // ---- per-Engine context ----
  // One value per type, created (default-constructed) on first use and destroyed with the
  // Engine after its objects: what the game calls static fields, static events and cached
  // instances lives here, so two Engines in one process never share them.
  template <typename T>
  T& Context() {
    auto& slot = context_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_unique<ContextValue<T>>();
    return static_cast<ContextValue<T>&>(*slot).value;
  }
  // The value when it was created already, else null (never creates one).
  template <typename T>
  T* FindContext() const {
    auto it = context_.find(std::type_index(typeid(T)));
    return it == context_.end() ? nullptr : &static_cast<ContextValue<T>&>(*it->second).value;
  }

  // ---- systems ----
  EngineSystem& AddSystem(std::unique_ptr<EngineSystem> system);
  template <typename T>
  T* GetSystem() const {
    for (const auto& s : systems_)
      if (auto* t = dynamic_cast<T*>(s.get())) return t;
    return nullptr;
  }

  // Runs f, turning anything it throws into an error line naming the component and moment.
  template <typename F>
  void Guard(const Component* component, const char* moment, F&& f) noexcept {
    ++callbackDepth_;
    try {
      f();
    } catch (const std::exception& e) {
      ReportException(component, moment, e.what());
    } catch (...) {
      ReportException(component, moment, "unknown exception");
    }
    --callbackDepth_;
  }
  void ReportException(const Component* component, const char* moment, const char* what) noexcept;

 private:
  friend class Component;
  friend class SceneObject;
  friend class Transform;
  friend class SceneManager;
  friend class TemplateLibrary;

  SceneObject& NewObject(std::string name, bool isTemplate, int scene);
  // Brings a component's callbacks and registrations in line with its flags.
  void Refresh(Component& c);
  void RefreshHierarchy(SceneObject& root);
  void ComponentAttached(Component& c);
  void AddToPasses(Component& c);
  void RemoveFromPasses(Component& c);
  void BeginBatch() { ++batchDepth_; }
  void EndBatch();
  void RunPendingStarts();
  void ForSystems(const char* moment, const std::function<void(EngineSystem&)>& f);
  void ProcessDestroyQueue();
  void DestroyObjectNow(SceneObject& object);
  void DestroyComponentNow(Component& component);
  void RemoveDeadObjects();
  void UnloadScene(int handle);
  SceneObject& InstantiateWith(const SceneObject& original, const core::Vector3* position,
                               const core::Quaternion* rotation, Transform* parent, bool keepWorld,
                               CloneMap* mapOut);
  Component* CopyOf(const Component& original, const CloneMap& map) const;
  SceneObject& CloneHierarchy(const SceneObject& original, SceneObject* parent, CloneMap& map);
  bool Searchable(const SceneObject& o, bool includeInactive) const;

  struct ContextSlot {
    virtual ~ContextSlot() = default;
  };
  template <typename T>
  struct ContextValue final : ContextSlot {
    T value{};
  };

  EngineConfig config_;
  core::Log log_;
  engine::Clock clock_;
  engine::Input input_;
  engine::Preferences preferences_;
  UpdateManager updates_;
  TaskScheduler tasks_;
  DelayedCallScheduler delayedCalls_;
  SceneManager scenes_;
  TemplateLibrary templates_;
  std::vector<std::unique_ptr<EngineSystem>> systems_;
  std::unordered_map<std::type_index, std::unique_ptr<ContextSlot>> context_;

  std::vector<std::unique_ptr<SceneObject>> objects_;
  std::uint64_t nextObjectId_ = 1;
  // Plain components, per pass they take part in (only those whose class overrides it).
  DispatchList<Component> fixedList_;
  DispatchList<Component> updateList_;
  DispatchList<Component> lateList_;
  std::vector<Weak<Component>> pendingStarts_;
  std::vector<SceneObject*> hierarchyScratch_;  // RefreshHierarchy's stack of subtrees
  std::vector<Weak<Component>> batchQueue_;
  int batchDepth_ = 0;
  struct DestroyRequest {
    Weak<SceneObject> object;
    Weak<Component> component;
    double due;
  };
  std::vector<DestroyRequest> destroyQueue_;
  bool hasDeadObjects_ = false;
  bool inFrame_ = false;
  int callbackDepth_ = 0;
  bool shuttingDown_ = false;
};

}  // namespace engine
