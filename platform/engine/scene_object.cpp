/*
 * Implements the nodes of a scene, their transforms and the components attached to them. An object
 * owns its components and its transform, while parent and child links between transforms are plain
 * pointers. World poses are not stored: they are computed by walking up the parents on each
 * request, and world setters convert into the parent's space before storing. Changes to active,
 * enabled or parent state are recorded here and then handed to the Engine, which refreshes what
 * depends on them. Tasks and delayed calls go through the Engine's schedulers, and a component
 * must be attached before it can use them.
 */
#include "platform/engine/scene_object.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"

namespace engine {

namespace m = core::math;

// ---------------------------------------------------------------- CloneMap

SceneObject* CloneMap::Remap(SceneObject* original) const {
  if (!original) return nullptr;
  auto it = objects_.find(original);
  return it == objects_.end() ? original : it->second;
}

// Transforms have no table of their own: the owning object is looked up and the copy's transform
// returned, so both overloads agree on what lies inside the copied hierarchy.
Transform* CloneMap::Remap(Transform* original) const {
  if (!original) return nullptr;
  auto it = objects_.find(&original->GetObject());
  return it == objects_.end() ? original : &it->second->GetTransform();
}

// ---------------------------------------------------------------- Component

Component::~Component() = default;

// The cloner and the passes are worked out from the concrete type in AddComponent, which a copy
// made by the cloner does not go through, so they must be carried over here. The owner, tasks,
// invokables and alive token are left at their defaults; weak references to the original therefore
// never follow the copy.
Component::Component(const Component& other)
    : cloner_(other.cloner_), enabled_(other.enabled_), managed_(other.managed_),
      passes_(other.passes_) {}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Before attachment only the flag is stored; a component already destroyed is not refreshed
  // again.
  if (object_ && !destroyed_) object_->GetEngine().Refresh(*this);
}

// These three accessors need an attached component: object_ is null during the constructor and is
// set by SceneObject::Attach.
Transform& Component::GetTransform() const { return object_->GetTransform(); }
Engine& Component::GetEngine() const { return object_->GetEngine(); }
const std::string& Component::Name() const { return object_->Name(); }

std::string TypeNameOf(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  // The demangler allocates the result with malloc, hence the free below, which also accepts null.
  // If demangling fails, the raw name is returned.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : mangled;
  std::free(demangled);
  return name;
}

// typeid on the object yields its most derived class, so log lines name the concrete component.
std::string Component::TypeName() const { return TypeNameOf(typeid(*this)); }

TaskHandle Component::StartTask(Task task) {
  // An unattached component is refused silently, since without an object there is no engine to log
  // through.
  if (!object_ || object_->IsTemplate() || destroyed_ || !enabled_ || !object_->ActiveInHierarchy()) {
    if (object_)
      GetEngine().Log().Warning(core::Format(
          "Task not started: {0} on '{1}' is disabled or its object is inactive", TypeName(), Name()));
    return {};
  }
  TaskScheduler& scheduler = GetEngine().Tasks();
  // Handles of finished tasks are dropped here, which keeps tasks_ from growing with every start.
  std::erase_if(tasks_, [&](TaskHandle h) { return !scheduler.IsRunning(h); });
  TaskHandle handle = scheduler.Start(std::move(task), this);
  // A task that is already over when Start returns is not listed.
  if (scheduler.IsRunning(handle)) tasks_.push_back(handle);
  return handle;
}

// Only tasks listed by this component can be stopped through it. The handle stays in the list
// until the next StartTask or StopAllTasks clears it out.
void Component::StopTask(TaskHandle handle) {
  if (!object_) return;
  if (std::find(tasks_.begin(), tasks_.end(), handle) == tasks_.end()) return;  // not ours
  GetEngine().Tasks().Stop(handle);
}

void Component::StopAllTasks() {
  if (!object_ || tasks_.empty()) return;
  TaskScheduler& scheduler = GetEngine().Tasks();
  std::vector<TaskHandle> tasks;
  // The list is moved out first, so the loop is unaffected if tasks_ changes while tasks are being
  // stopped.
  tasks.swap(tasks_);
  for (TaskHandle h : tasks) scheduler.Stop(h);
  // A task stopping itself ends at its next wait; keep it listed until then.
  for (TaskHandle h : tasks)
    if (scheduler.IsRunning(h)) tasks_.push_back(h);
}

// Asks the scheduler directly, without checking that the handle belongs to this component as
// StopTask does.
bool Component::IsTaskRunning(TaskHandle handle) const {
  return object_ && GetEngine().Tasks().IsRunning(handle);
}

// One entry per name: registering a name again replaces its method.
void Component::RegisterInvokable(std::string name, std::function<void()> method) {
  for (auto& [n, f] : invokables_) {
    if (n == name) {
      f = std::move(method);
      return;
    }
  }
  invokables_.emplace_back(std::move(name), std::move(method));
}

bool Component::HasInvokable(std::string_view name) const { return FindInvokable(name) != nullptr; }

// True says that the method was found and passed to Guard; a failure inside it is not reported
// through the result.
bool Component::CallMethod(std::string_view name) {
  const std::function<void()>* method = FindInvokable(name);
  if (!method || !object_) return false;
  std::function<void()> call = *method;  // the method may register others meanwhile
  GetEngine().Guard(this, "method", [&] { call(); });
  return true;
}

// An empty function counts as absent, so registering one under a name switches that name off. The
// pointer leads into invokables_ and is valid only until the next registration, which may
// reallocate the vector.
const std::function<void()>* Component::FindInvokable(std::string_view name) const {
  for (const auto& [n, f] : invokables_)
    if (n == name && f) return &f;
  return nullptr;
}

// A period of zero stands for a single call; InvokeRepeating refuses zero, so the two cannot be
// confused.
void Component::Invoke(std::string_view name, float delay) {
  if (object_ && !destroyed_) GetEngine().DelayedCalls().Schedule(*this, name, delay, 0.0f);
}

void Component::InvokeRepeating(std::string_view name, float delay, float period) {
  if (!object_ || destroyed_) return;
  // Written as a negated comparison so that NaN is refused along with zero and negative periods.
  if (!(period > 0.0f)) {
    GetEngine().Log().Error(core::Format(
        "InvokeRepeating: \"{0}\" needs a period above zero (got {1})", name, period));
    return;
  }
  GetEngine().DelayedCalls().Schedule(*this, name, delay, period);
}

// Unlike scheduling, cancelling and querying are still allowed once the component is marked
// destroyed.
void Component::CancelInvoke(std::string_view name) {
  if (object_) GetEngine().DelayedCalls().Cancel(*this, name);
}

void Component::CancelInvoke() {
  if (object_) GetEngine().DelayedCalls().CancelAll(*this);
}

bool Component::IsInvoking(std::string_view name) const {
  return object_ && GetEngine().DelayedCalls().IsScheduled(*this, name);
}

bool Component::IsInvoking() const {
  return object_ && GetEngine().DelayedCalls().IsScheduled(*this);
}

// The flag marks components whose per-frame work comes through the On* moments; Update,
// FixedUpdate and LateUpdate are final and empty in this class.
ManagedBehaviour::ManagedBehaviour() { managed_ = true; }
ManagedBehaviour::ManagedBehaviour(const ManagedBehaviour& other) : Component(other) {
  managed_ = true;
}

// ---------------------------------------------------------------- Transform

Transform& Transform::Root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

Transform* Transform::GetChild(std::size_t index) const {
  if (index < children_.size()) return children_[index];
  object_->GetEngine().Log().Error(core::Format("GetChild: '{0}' has {1} children, no child {2}",
                                                object_->Name(), children_.size(), index));
  return nullptr;
}

// Walks one name per round: "Body/Arm" first looks for "Body", drops five characters and then
// looks for "Arm". The first living child with a matching name is taken and there is no
// backtracking, so with two children named "Body" only the first is searched for "Arm". A trailing
// slash is ignored, and an empty path gives null.
Transform* Transform::Find(std::string_view path) const {
  const Transform* node = this;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    const Transform* next = nullptr;
    for (const Transform* child : node->children_) {
      if (child->object_->Name() == name && !child->object_->dead_) {
        next = child;
        break;
      }
    }
    if (!next) return nullptr;
    node = next;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return node == this ? nullptr : const_cast<Transform*>(node);
}

// The walk starts at this node, so a transform counts as a child of itself. SetParent relies on
// that to refuse a node as its own parent.
bool Transform::IsChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &other) return true;
  return false;
}

// All refusals come before the first change, so a rejected call leaves the hierarchy untouched.
void Transform::SetParent(Transform* parent, bool keepWorld) {
  if (parent == parent_) return;
  if (object_->dead_ || (parent && parent->object_->dead_)) {
    object_->GetEngine().Log().Warning(core::Format(
        "SetParent: '{0}' or its new parent is being destroyed; left where it is", object_->Name()));
    return;
  }
  if (parent && parent->IsChildOf(*this)) {
    object_->GetEngine().Log().Error(core::Format(
        "SetParent: '{0}' cannot become a child of its own descendant '{1}'", object_->Name(),
        parent->object_->Name()));
    return;
  }
  if (parent && parent->object_->isTemplate_ != object_->isTemplate_) {
    object_->GetEngine().Log().Error(core::Format(
        "SetParent: '{0}' and '{1}' are not both templates or both scene objects", object_->Name(),
        parent->object_->Name()));
    return;
  }
  // The world pose has to be read before relinking, because it is computed through parent_.
  const core::Vector3 worldPos = Position();
  const core::Quaternion worldRot = Rotation();
  const core::Vector3 worldScale = LossyScale();
  if (parent_) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    object_->scene_ = parent_->object_->scene_;
  }
  // Solves for the local values that reproduce the old world pose under the new parent. Scale is
  // divided per axis: world scale 2 under a parent scale of 4 gives local 0.5, and an axis where
  // the parent scale is 0 gets 0 to avoid dividing by it. Without keepWorld the local values stay,
  // so the object moves along with the new parent's space.
  if (keepWorld) {
    if (parent_) {
      localRotation_ = glm::normalize(m::Inverse(parent_->Rotation()) * worldRot);
      localPosition_ = parent_->InverseTransformPoint(worldPos);
      const core::Vector3 ps = parent_->LossyScale();
      localScale_ = {ps.x != 0 ? worldScale.x / ps.x : 0.0f, ps.y != 0 ? worldScale.y / ps.y : 0.0f,
                     ps.z != 0 ? worldScale.z / ps.z : 0.0f};
    } else {
      localPosition_ = worldPos;
      localRotation_ = worldRot;
      localScale_ = worldScale;
    }
  }
  ++changeCount_;
  // Scene membership follows the new root.
  std::function<void(Transform&)> adopt = [&](Transform& t) {
    // An object detached to become a root keeps the scene it was in, since scene_ is only taken
    // over from a new parent.
    t.object_->scene_ = object_->scene_;
    for (Transform* c : t.children_) adopt(*c);
  };
  adopt(*this);
  // The new parents may be inactive where the old ones were active, or the reverse, so the active
  // state below this node has to be worked out again.
  if (!object_->isTemplate_) object_->GetEngine().RefreshHierarchy(*object_);
}

void Transform::SetLocalPosition(const core::Vector3& p) {
  localPosition_ = p;
  ++changeCount_;
}
void Transform::SetLocalRotation(const core::Quaternion& q) {
  // Normalizing on every write stops repeated products, as in Rotate, from slowly drifting away
  // from unit length.
  localRotation_ = glm::normalize(q);
  ++changeCount_;
}
void Transform::SetLocalScale(const core::Vector3& s) {
  localScale_ = s;
  ++changeCount_;
}
core::Vector3 Transform::LocalEulerAngles() const { return m::EulerAngles(localRotation_); }
void Transform::SetLocalEulerAngles(const core::Vector3& degrees) {
  SetLocalRotation(m::Euler(degrees));
}

core::Vector3 Transform::Position() const {
  return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}
// For a parent at (10,0,0) with scale 2 and no rotation, world (14,0,0) is stored as local
// (2,0,0).
void Transform::SetPosition(const core::Vector3& p) {
  SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}
// The local rotation is applied first and the parent's after it; SetRotation undoes the parent's
// by multiplying with its inverse on the left.
core::Quaternion Transform::Rotation() const {
  return parent_ ? parent_->Rotation() * localRotation_ : localRotation_;
}
void Transform::SetRotation(const core::Quaternion& q) {
  SetLocalRotation(parent_ ? m::Inverse(parent_->Rotation()) * q : q);
}
core::Vector3 Transform::EulerAngles() const { return m::EulerAngles(Rotation()); }
void Transform::SetEulerAngles(const core::Vector3& degrees) { SetRotation(m::Euler(degrees)); }
// The order is free, as both conversions depend only on the parent. ChangeCount grows by two.
void Transform::SetPositionAndRotation(const core::Vector3& p, const core::Quaternion& q) {
  SetPosition(p);
  SetRotation(q);
}
// Multiplies axis by axis and ignores the rotations in between: (2,1,1) over (3,1,1) gives (6,1,1)
// at whatever angle.
core::Vector3 Transform::LossyScale() const {
  return parent_ ? parent_->LossyScale() * localScale_ : localScale_;
}

core::Vector3 Transform::Forward() const { return m::Rotate(Rotation(), m::Forward()); }
core::Vector3 Transform::Right() const { return m::Rotate(Rotation(), m::Right()); }
core::Vector3 Transform::Up() const { return m::Rotate(Rotation(), m::Up()); }

// Scales, rotates and then moves the point into the parent's space, and repeats this up to the
// root. A root at (1,0,0) with scale 2 and no rotation maps (3,0,0) to (7,0,0).
core::Vector3 Transform::TransformPoint(const core::Vector3& local) const {
  const core::Vector3 p = localPosition_ + m::Rotate(localRotation_, localScale_ * local);
  return parent_ ? parent_->TransformPoint(p) : p;
}
// Undoes TransformPoint from the root downwards, taking the steps in reverse: 7 minus 1 is 6,
// divided by 2 is 3. An axis with scale 0 cannot be inverted and gives 0, so such points do not
// survive a round trip.
core::Vector3 Transform::InverseTransformPoint(const core::Vector3& world) const {
  const core::Vector3 inParent = parent_ ? parent_->InverseTransformPoint(world) : world;
  const core::Vector3 r = m::Rotate(m::Inverse(localRotation_), inParent - localPosition_);
  return {localScale_.x != 0 ? r.x / localScale_.x : 0.0f,
          localScale_.y != 0 ? r.y / localScale_.y : 0.0f,
          localScale_.z != 0 ? r.z / localScale_.z : 0.0f};
}
// Applies rotation only, so the length is kept; TransformVector also applies scale, and neither
// adds a position.
core::Vector3 Transform::TransformDirection(const core::Vector3& local) const {
  return m::Rotate(Rotation(), local);
}
core::Vector3 Transform::InverseTransformDirection(const core::Vector3& world) const {
  return m::Rotate(m::Inverse(Rotation()), world);
}
core::Vector3 Transform::TransformVector(const core::Vector3& local) const {
  const core::Vector3 v = m::Rotate(localRotation_, localScale_ * local);
  return parent_ ? parent_->TransformVector(v) : v;
}

// Delta is in world units in both modes; the local axes only turn it. Under a parent of scale 2, a
// move by 1 therefore changes the local position by 0.5.
void Transform::Translate(const core::Vector3& delta, bool relativeToSelf) {
  SetPosition(Position() + (relativeToSelf ? TransformDirection(delta) : delta));
}

// The side of the product picks the axes: on the right the turn happens in the object's own frame,
// on the left in the world's.
void Transform::Rotate(const core::Vector3& eulerDegrees, bool relativeToSelf) {
  const core::Quaternion r = m::Euler(eulerDegrees);
  if (relativeToSelf)
    SetLocalRotation(localRotation_ * r);
  else
    SetRotation(r * Rotation());
}

void Transform::LookAt(const core::Vector3& worldTarget, const core::Vector3& worldUp) {
  const core::Vector3 dir = worldTarget - Position();
  // The limit is a squared length, so targets closer than about 0.000001 units give no usable
  // direction and the rotation stays.
  if (m::SqrMagnitude(dir) < 1e-12f) return;
  SetRotation(m::LookRotation(dir, worldUp));
}

// ---------------------------------------------------------------- SceneObject

SceneObject::SceneObject(Engine& engine, std::string name, bool isTemplate, std::uint64_t id,
                         int scene)
    : engine_(&engine), name_(std::move(name)), isTemplate_(isTemplate), id_(id), scene_(scene),
      transform_(*this) {}

SceneObject::~SceneObject() = default;

int SceneObject::SceneHandle() const { return scene_; }

// Only the object's own flag changes here; the effective state of it and its children is left to
// RefreshHierarchy. Templates and dying objects just store the flag.
void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  if (!isTemplate_ && !dead_) engine_->RefreshHierarchy(*this);
}

SceneObject& SceneObject::CreateChild(std::string name) {
  SceneObject& child = engine_->NewObject(std::move(name), isTemplate_, scene_);
  if (dead_) {
    // A child of an object being destroyed goes with it.
    child.dead_ = true;
    child.markedForDestroy_ = true;
    engine_->hasDeadObjects_ = true;
  }
  // Linked directly rather than through SetParent, which would refuse a dying parent. The child
  // keeps its default local pose and so starts at the parent's origin.
  child.transform_.parent_ = &transform_;
  transform_.children_.push_back(&child.transform_);
  // Under an inactive parent the child starts inactive in the hierarchy although its own flag is
  // true.
  child.activeInHierarchy_ = activeInHierarchy_ && child.activeSelf_;
  return child;
}

// Takes ownership of the component. The owner and cloner are set before the engine is told, so it
// receives a component that can already reach its object; components of templates are not
// announced.
void SceneObject::Attach(std::unique_ptr<Component> component, Component::CloneFn cloner) {
  Component& c = *component;
  c.object_ = this;
  c.cloner_ = cloner;
  components_.push_back(std::move(component));
  if (!isTemplate_) engine_->ComponentAttached(c);
}

void SceneObject::ForEachEnabledComponent(const char* what,
                                          const std::function<void(Component&)>& f) {
  // Index loop: a callback may add components to this object.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    // Growing the vector moves the owning pointers, not the components, so this raw pointer stays
    // usable while the callback adds more.
    Component* c = components_[i].get();
    // Checked when each turn comes, so a component that an earlier callback switched off is
    // skipped, and one added meanwhile is reached if it is live by then.
    if (!c->live_) continue;
    engine_->Guard(c, what, [&] { f(*c); });
  }
}

void SceneObject::SendTriggerEnter(Component& other) {
  ForEachEnabledComponent("OnTriggerEnter", [&](Component& c) { c.OnTriggerEnter(other); });
}
void SceneObject::SendTriggerExit(Component& other) {
  ForEachEnabledComponent("OnTriggerExit", [&](Component& c) { c.OnTriggerExit(other); });
}
void SceneObject::SendCollisionEnter(Component& other) {
  ForEachEnabledComponent("OnCollisionEnter", [&](Component& c) { c.OnCollisionEnter(other); });
}
void SceneObject::SendCollisionExit(Component& other) {
  ForEachEnabledComponent("OnCollisionExit", [&](Component& c) { c.OnCollisionExit(other); });
}
void SceneObject::SendPreRender() {
  ForEachEnabledComponent("OnPreRender", [](Component& c) { c.OnPreRender(); });
}
void SceneObject::SendPostRender() {
  ForEachEnabledComponent("OnPostRender", [](Component& c) { c.OnPostRender(); });
}
// The same image goes to each component in turn, so later ones see the changes of earlier ones;
// the loop does not stop once handled is set.
void SceneObject::SendRenderImage(RenderImage& image) {
  ForEachEnabledComponent("OnRenderImage", [&](Component& c) { c.OnRenderImage(image); });
}

}  // namespace engine
