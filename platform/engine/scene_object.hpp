// Scene objects, their transforms and the components bound to them: the units a scene is made of.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/math.hpp"
#include "platform/engine/task.hpp"

namespace engine {

class Engine;
class SceneObject;
class Transform;
class Component;

// Readable (demangled) name of a type, for log lines.
std::string TypeNameOf(const std::type_info& type);

// A reference that reads as null once its target is destroyed.
template <typename T>
class Weak {
 public:
  Weak() = default;
  Weak(T* target) : target_(target) {  // NOLINT: implicit on purpose, like a pointer
    if (target) alive_ = target->AliveToken();
  }
  T* Get() const { return alive_.expired() ? nullptr : target_; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Weak& other) const { return Get() == other.Get(); }

 private:
  std::weak_ptr<const void> alive_;
  T* target_ = nullptr;
};

// Correspondence from an original hierarchy to its copy, handed to Component::OnCloned so a copy
// can point its references into its own hierarchy. References outside the copied hierarchy are
// returned unchanged.
class CloneMap {
 public:
  SceneObject* Remap(SceneObject* original) const;
  Transform* Remap(Transform* original) const;
  template <typename T>
    requires std::is_base_of_v<Component, T>
  T* Remap(T* original) const {
    if (!original) return nullptr;
    auto it = components_.find(original);
    return it == components_.end() ? original : static_cast<T*>(it->second);
  }

 private:
  friend class Engine;
  std::unordered_map<const SceneObject*, SceneObject*> objects_;
  std::unordered_map<const Component*, Component*> components_;
  std::vector<Component*> order_;
};

// Arguments of the camera's image post-processing hook; the render layer defines what the
// textures are and sets `handled` when a component wrote the destination.
struct RenderImage {
  void* source = nullptr;
  void* destination = nullptr;
  bool handled = false;
};

// Base of every component. The Engine calls the virtual moments; none of them needs to call the
// base version. A component class must be copy-constructible to be part of an object template
// (creation from a template copies each component with its copy constructor).
class Component {
 public:
  virtual ~Component();

  // Calling moments.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter(Component& /*otherCollider*/) {}
  virtual void OnTriggerExit(Component& /*otherCollider*/) {}
  virtual void OnCollisionEnter(Component& /*otherCollider*/) {}
  virtual void OnCollisionExit(Component& /*otherCollider*/) {}
  virtual void OnPreRender() {}
  virtual void OnPostRender() {}
  virtual void OnRenderImage(RenderImage& /*image*/) {}
  // Called on a fresh copy made from a template, before its Awake, to remap references that
  // point into the original hierarchy. The default keeps every reference as copied.
  virtual void OnCloned(const CloneMap& /*map*/) {}

  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled and its object active in the hierarchy (receiving calls).
  bool IsActiveAndEnabled() const { return live_; }
  bool IsMarkedForDestroy() const { return markedForDestroy_; }

  SceneObject& GetObject() const { return *object_; }
  Transform& GetTransform() const;
  Engine& GetEngine() const;
  const std::string& Name() const;
  // Readable class name for log lines.
  std::string TypeName() const;

  template <typename T>
  T* GetComponent() const;
  template <typename T>
  std::vector<T*> GetComponents() const;
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <typename T>
  T* GetComponentInParent() const;

  // Tasks owned by this component; all stop when it is disabled or destroyed. Starting is refused
  // (with a warning) while the component is disabled or its object inactive.
  TaskHandle StartTask(Task task);
  void StopTask(TaskHandle handle);
  void StopAllTasks();
  bool IsTaskRunning(TaskHandle handle) const;

  // Delayed calls by name. The method must be registered first (usually in Awake, so copies made
  // from templates register their own). Calls run on while the component is disabled and end
  // when it is destroyed.
  void RegisterInvokable(std::string name, std::function<void()> method);
  bool HasInvokable(std::string_view name) const;
  // Calls the registered method now (guarded); false when there is none.
  bool CallMethod(std::string_view name);
  void Invoke(std::string_view name, float delay);
  void InvokeRepeating(std::string_view name, float delay, float period);
  void CancelInvoke(std::string_view name);
  void CancelInvoke();
  bool IsInvoking(std::string_view name) const;
  bool IsInvoking() const;

  std::shared_ptr<const void> AliveToken() const { return alive_; }

 protected:
  Component() = default;
  // Copies only what a component copy keeps (the enabled flag); engine bookkeeping starts fresh.
  Component(const Component& other);
  Component& operator=(const Component&) = delete;

 private:
  friend class Engine;
  friend class SceneObject;
  friend class UpdateManager;
  friend class DelayedCallScheduler;
  friend class ManagedBehaviour;
  template <typename T>
  friend class DispatchList;

  using CloneFn = std::unique_ptr<Component> (*)(const Component&);
  static constexpr std::uint8_t kFixedPass = 1, kUpdatePass = 2, kLatePass = 4;
  // The per-frame passes class T takes part in: those whose callback it (or a base between it
  // and Component) overrides. A callback it cannot name here is a private override.
  template <typename T>
  static constexpr std::uint8_t PassesOf() {
    using Base = void (Component::*)();
    std::uint8_t passes = 0;
    if constexpr (requires { &T::FixedUpdate; }) {
      if (!std::is_same_v<decltype(&T::FixedUpdate), Base>) passes |= kFixedPass;
    } else {
      passes |= kFixedPass;
    }
    if constexpr (requires { &T::Update; }) {
      if (!std::is_same_v<decltype(&T::Update), Base>) passes |= kUpdatePass;
    } else {
      passes |= kUpdatePass;
    }
    if constexpr (requires { &T::LateUpdate; }) {
      if (!std::is_same_v<decltype(&T::LateUpdate), Base>) passes |= kLatePass;
    } else {
      passes |= kLatePass;
    }
    return passes;
  }
  const std::function<void()>* FindInvokable(std::string_view name) const;

  SceneObject* object_ = nullptr;
  CloneFn cloner_ = nullptr;
  bool enabled_ = true;
  bool awakened_ = false;
  bool live_ = false;
  bool started_ = false;
  bool markedForDestroy_ = false;
  bool destroyed_ = false;
  bool awaitingBatch_ = false;
  bool managed_ = false;
  std::uint8_t passes_ = kFixedPass | kUpdatePass | kLatePass;
  int listIndex_ = -1;
  int fixedIndex_ = -1;
  int lateIndex_ = -1;
  int managedIndex_ = -1;
  std::vector<TaskHandle> tasks_;
  std::vector<std::pair<std::string, std::function<void()>>> invokables_;
  std::shared_ptr<const void> alive_ = std::make_shared<char>(0);
};

// A component driven by the Engine's update manager while enabled: one central loop calls
// OnUpdate, OnFixedUpdate, OnLateUpdate and the periodic OnSlowUpdate of every registered one.
class ManagedBehaviour : public Component {
 public:
  virtual void OnUpdate() {}
  virtual void OnFixedUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnSlowUpdate() {}

  // The update manager calls the On* moments instead of these.
  void Update() final {}
  void FixedUpdate() final {}
  void LateUpdate() final {}

 protected:
  ManagedBehaviour();
  ManagedBehaviour(const ManagedBehaviour& other);
};

// Position, rotation and scale of a scene object in its parent's space, and the hierarchy.
class Transform {
 public:
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  SceneObject& GetObject() const { return *object_; }
  Transform* Parent() const { return parent_; }
  Transform& Root();
  std::size_t ChildCount() const { return children_.size(); }
  // Null (with an error line) when out of range.
  Transform* GetChild(std::size_t index) const;
  const std::vector<Transform*>& Children() const { return children_; }
  // Child by name, or by a path of names separated by '/'; null when absent.
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform& other) const;
  // Null parent makes it a root. With keepWorld the world pose stays as it was.
  void SetParent(Transform* parent, bool keepWorld = true);

  const core::Vector3& LocalPosition() const { return localPosition_; }
  void SetLocalPosition(const core::Vector3& p);
  const core::Quaternion& LocalRotation() const { return localRotation_; }
  void SetLocalRotation(const core::Quaternion& q);
  const core::Vector3& LocalScale() const { return localScale_; }
  void SetLocalScale(const core::Vector3& s);
  core::Vector3 LocalEulerAngles() const;
  void SetLocalEulerAngles(const core::Vector3& degrees);

  core::Vector3 Position() const;
  void SetPosition(const core::Vector3& p);
  core::Quaternion Rotation() const;
  void SetRotation(const core::Quaternion& q);
  core::Vector3 EulerAngles() const;
  void SetEulerAngles(const core::Vector3& degrees);
  void SetPositionAndRotation(const core::Vector3& p, const core::Quaternion& q);
  // Product of the scales up the hierarchy (exact without rotated non-uniform scale).
  core::Vector3 LossyScale() const;

  core::Vector3 Forward() const;
  core::Vector3 Right() const;
  core::Vector3 Up() const;

  core::Vector3 TransformPoint(const core::Vector3& local) const;
  core::Vector3 InverseTransformPoint(const core::Vector3& world) const;
  core::Vector3 TransformDirection(const core::Vector3& local) const;
  core::Vector3 InverseTransformDirection(const core::Vector3& world) const;
  core::Vector3 TransformVector(const core::Vector3& local) const;

  // Moves in world space (or local axes when relativeToSelf).
  void Translate(const core::Vector3& delta, bool relativeToSelf = false);
  // Rotates by Euler angles about the local axes (or the world axes).
  void Rotate(const core::Vector3& eulerDegrees, bool relativeToSelf = true);
  void LookAt(const core::Vector3& worldTarget, const core::Vector3& worldUp = core::math::Up());

  // Grows whenever this node's local pose or parent changes (not when an ancestor moves).
  std::uint64_t ChangeCount() const { return changeCount_; }
  // The node lives as long as its object (so engine::Weak<Transform> works).
  std::shared_ptr<const void> AliveToken() const;

 private:
  friend class SceneObject;
  friend class Engine;
  explicit Transform(SceneObject& object) : object_(&object) {}

  SceneObject* object_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  core::Vector3 localPosition_{0.0f};
  core::Quaternion localRotation_ = core::math::Identity();
  core::Vector3 localScale_{1.0f};
  std::uint64_t changeCount_ = 0;
};

// A node of a scene (or of an object template): name, tag, layer, active flag, transform and
// components. Created and destroyed only through its Engine.
class SceneObject {
 public:
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;
  ~SceneObject();

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int Layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  Transform& GetTransform() { return transform_; }
  const Transform& GetTransform() const { return transform_; }
  Engine& GetEngine() const { return *engine_; }
  // Part of an object template: never updated, never found by scene searches.
  bool IsTemplate() const { return isTemplate_; }
  bool IsMarkedForDestroy() const { return markedForDestroy_; }
  // Handle of the scene the object belongs to (see SceneManager).
  int SceneHandle() const;
  std::uint64_t Id() const { return id_; }

  // New child object (a template child when this is a template).
  SceneObject& CreateChild(std::string name);

  template <typename T, typename... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "components derive from engine::Component");
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    Component::CloneFn cloner = nullptr;
    if constexpr (std::is_copy_constructible_v<T>) {
      cloner = [](const Component& c) -> std::unique_ptr<Component> {
        return std::make_unique<T>(static_cast<const T&>(c));
      };
    }
    ref.passes_ = Component::PassesOf<T>();
    Attach(std::move(component), cloner);
    return ref;
  }

  std::size_t ComponentCount() const { return components_.size(); }
  // Null when out of range.
  Component* ComponentAt(std::size_t index) const {
    return index < components_.size() ? components_[index].get() : nullptr;
  }

  template <typename T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <typename T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // Depth first from this object; inactive objects are skipped unless asked for.
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_ && !isTemplate_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Transform* child : transform_.children_)
      if (T* t = child->object_->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <typename T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  // This object, then its ancestors.
  template <typename T>
  T* GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent_)
      if (T* c = t->object_->GetComponent<T>()) return c;
    return nullptr;
  }

  // Delivery of physics and camera events to every enabled component of this object, in order;
  // exceptions are caught and logged.
  void SendTriggerEnter(Component& otherCollider);
  void SendTriggerExit(Component& otherCollider);
  void SendCollisionEnter(Component& otherCollider);
  void SendCollisionExit(Component& otherCollider);
  void SendPreRender();
  void SendPostRender();
  void SendRenderImage(RenderImage& image);
  // Calls f(component) for every enabled component, guarded; `what` names the moment in logs.
  void ForEachEnabledComponent(const char* what, const std::function<void(Component&)>& f);

  std::shared_ptr<const void> AliveToken() const { return alive_; }

 private:
  friend class Engine;
  friend class Transform;
  friend class SceneManager;
  SceneObject(Engine& engine, std::string name, bool isTemplate, std::uint64_t id, int scene);
  void Attach(std::unique_ptr<Component> component, Component::CloneFn cloner);
  template <typename T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_ && !isTemplate_) return;
    for (const auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (Transform* child : transform_.children_)
      child->object_->CollectInChildren<T>(out, includeInactive);
  }

  Engine* engine_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool isTemplate_;
  bool markedForDestroy_ = false;
  bool dead_ = false;
  std::uint64_t id_;
  int scene_;
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
  std::shared_ptr<const void> alive_ = std::make_shared<char>(0);
};

inline std::shared_ptr<const void> Transform::AliveToken() const { return object_->AliveToken(); }

template <typename T>
T* Component::GetComponent() const {
  return object_->GetComponent<T>();
}
template <typename T>
std::vector<T*> Component::GetComponents() const {
  return object_->GetComponents<T>();
}
template <typename T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return object_->GetComponentInChildren<T>(includeInactive);
}
template <typename T>
T* Component::GetComponentInParent() const {
  return object_->GetComponentInParent<T>();
}

}  // namespace engine
