/*
 * Runs the frame loop and owns the scene objects through creation, cloning, activation and
 * destruction. Refresh turns a component's flags into Awake, OnEnable and OnDisable and into
 * membership of the update passes, while RunPendingStarts delivers Start just before a pass.
 * Destroy only queues a request; the end of the frame carries it out. An object is first marked
 * dead and gets its callbacks, and its memory goes later in RemoveDeadObjects, so pointers held by
 * running code outlive the callbacks. Component callbacks go through Guard and system callbacks
 * through ForSystems.
 */
#include "platform/engine/engine.hpp"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/core/format.hpp"

namespace engine {

namespace {
// Seconds of slack when comparing destroy times with the clock, against rounding in summed frame
// times.
constexpr double kDueTolerance = 1e-6;
// Rounds of destruction per frame: OnDestroy may destroy more objects, but not forever.
constexpr int kMaxDestroyRounds = 16;
constexpr int kMaxStartRounds = 64;

// Lists a parent before its children. RefreshHierarchy relies on this order, as it works out a
// child's active state from its parent's.
void CollectSubtree(SceneObject& root, std::vector<SceneObject*>& out) {
  out.push_back(&root);
  for (Transform* child : root.GetTransform().Children()) CollectSubtree(child->GetObject(), out);
}
}  // namespace

// ---------------------------------------------------------------- TemplateLibrary

SceneObject& TemplateLibrary::Create(std::string name) {
  // An older template of the same name is destroyed first, so Find has one match per name created
  // here. This must come before the name is moved from.
  Remove(name);
  SceneObject& root = engine_.NewObject(std::move(name), true, -1);
  templates_.push_back(&root);
  return root;
}

SceneObject* TemplateLibrary::Find(std::string_view name) const {
  for (SceneObject* t : templates_)
    if (t->Name() == name) return t;
  return nullptr;
}

void TemplateLibrary::Remove(std::string_view name) {
  for (std::size_t i = 0; i < templates_.size(); ++i) {
    if (templates_[i]->Name() == name) {
      SceneObject* t = templates_[i];
      // Taken off the list before the destruction, whose callbacks could otherwise still find the
      // template by name.
      templates_.erase(templates_.begin() + static_cast<std::ptrdiff_t>(i));
      engine_.DestroyObjectNow(*t);
      // When the engine is busy the dead object stays allocated until a later RemoveDeadObjects.
      if (!engine_.Busy()) engine_.RemoveDeadObjects();
      return;
    }
  }
}

// ---------------------------------------------------------------- Engine

Engine::Engine(EngineConfig config)
    : config_(std::move(config)),
      input_(log_),
      preferences_(config_.preferencesFolder.empty()
                       ? DefaultPreferencesFolder(config_.app.companyName, config_.app.productName)
                       : config_.preferencesFolder,
                   log_),
      updates_(log_),
      tasks_(clock_, log_),
      delayedCalls_(clock_, log_),
      scenes_(*this, log_),
      templates_(*this),
      fixedList_(&Component::fixedIndex_),
      updateList_(&Component::listIndex_),
      lateList_(&Component::lateIndex_) {
  if (config_.echoLog) log_.SetSink(core::Log::PrintTo(stderr));
  // The clock ignores a step that is not positive and finite, and then keeps its default of 0.02
  // s.
  clock_.SetFixedDeltaTime(config_.fixedDeltaTime);
  updates_.SetSlowUpdatePeriod(config_.slowUpdatePeriod);
  scenes_.SetBackgroundLoadFrames(config_.backgroundLoadFrames);
  // With a limit of 0 no fixed step would ever run, as TakeFixedSteps drops whatever exceeds the
  // limit.
  if (config_.maxFixedStepsPerFrame < 1) config_.maxFixedStepsPerFrame = 1;
}

// Teardown order matters: objects go while the systems, tasks and preferences they may use in
// OnDestroy still exist. Preferences are saved after those callbacks, so changes made there are
// kept.
Engine::~Engine() {
  shuttingDown_ = true;
  // OnDestroy may create objects; a few rounds catch those too.
  for (int round = 0; round < kMaxDestroyRounds && !objects_.empty(); ++round) {
    std::vector<SceneObject*> roots;
    // Roots are enough, since DestroyObjectNow takes the whole subtree. Templates are included
    // here, unlike in UnloadScene.
    for (const auto& o : objects_)
      if (!o->dead_ && !o->GetTransform().Parent()) roots.push_back(o.get());
    for (SceneObject* r : roots) DestroyObjectNow(*r);
    RemoveDeadObjects();
  }
  tasks_.StopEverything();
  context_.clear();
  if (preferences_.HasUnsavedChanges()) preferences_.Save();
  while (!systems_.empty()) systems_.pop_back();  // last added goes first
}

void Engine::ReportException(const Component* component, const char* moment,
                             const char* what) noexcept {
  // Building the message can itself throw, for example when memory runs out. Since the method is
  // noexcept, that would end the program, so the report is given up instead.
  try {
    if (component && component->object_)
      log_.Error(core::Format("Exception in {0}.{1} on '{2}': {3}", component->TypeName(), moment,
                              component->Name(), what));
    else
      log_.Error(core::Format("Exception in {0}: {1}", moment, what));
  } catch (...) {
  }
}

// Runs one whole frame, or returns false with the clock untouched when dt is negative or not
// finite or a frame is already running. A dt of zero is accepted and runs the frame without
// advancing time.
bool Engine::RunFrame(float dt) {
  if (!std::isfinite(dt) || dt < 0.0f) {
    log_.Error(core::Format("RunFrame refused frame time {0}: it must be a finite number of "
                            "seconds, zero or more",
                            dt));
    return false;
  }
  if (inFrame_) {
    log_.Error("RunFrame called from inside a frame; refused");
    return false;
  }
  inFrame_ = true;

  ForSystems("OnFrameBegin", [](EngineSystem& s) { s.OnFrameBegin(); });
  clock_.BeginFrame(dt);
  input_.Snapshot(clock_.DeltaTime());
  // Repeated before each pass, so a component enabled in between gets Start ahead of its first
  // update callback.
  RunPendingStarts();
  ForSystems("AfterInputSnapshot", [](EngineSystem& s) { s.AfterInputSnapshot(); });

  int wanted = 0;
  // With the default 0.02 s step and time scale 1, a first frame of 0.05 s gives 2 steps and
  // carries 0.01 s over. A frame of 0.4 s wants 20; with a limit of 5 it runs 5 and the other 15
  // are lost, so fixed time then lags behind game time.
  const int steps = clock_.TakeFixedSteps(config_.maxFixedStepsPerFrame, wanted);
  if (wanted > steps)
    log_.Warning(core::Format("Frame time {0} s needs {1} fixed steps; ran {2}, dropped the rest", dt,
                              wanted, steps));
  for (int i = 0; i < steps; ++i) {
    // Until EndFixedStep, Time and DeltaTime report the fixed values. Each begin needs its end, or
    // Update below would read fixed time.
    clock_.BeginFixedStep();
    const float step = clock_.FixedDeltaTime();
    ForSystems("BeforeFixedStep", [step](EngineSystem& s) { s.BeforeFixedStep(step); });
    RunPendingStarts();
    fixedList_.ForEach([this](Component* c) { Guard(c, "FixedUpdate", [c] { c->FixedUpdate(); }); });
    updates_.RunFixedUpdate();
    ForSystems("AfterFixedStep", [](EngineSystem& s) { s.AfterFixedStep(); });
    clock_.EndFixedStep();
  }

  RunPendingStarts();
  updateList_.ForEach([this](Component* c) { Guard(c, "Update", [c] { c->Update(); }); });
  updates_.RunUpdate();
  updates_.RunSlowUpdateIfDue(clock_.TimeAsDouble());

  delayedCalls_.RunDue();
  tasks_.ResumeFrameTasks();

  // A component enabled during Update missed this frame's Update, as the list holds additions back
  // until its pass ends. It is started here and can still get LateUpdate in the same frame.
  RunPendingStarts();
  lateList_.ForEach([this](Component* c) { Guard(c, "LateUpdate", [c] { c->LateUpdate(); }); });
  updates_.RunLateUpdate();

  ForSystems("OnRender", [](EngineSystem& s) { s.OnRender(); });
  tasks_.ResumeEndOfFrame();

  // Comes after rendering and the end-of-frame tasks, so an object destroyed without delay during
  // the frame is still whole for both.
  ProcessDestroyQueue();
  scenes_.ProcessEndOfFrame();
  ForSystems("OnFrameEnd", [](EngineSystem& s) { s.OnFrameEnd(); });
  inFrame_ = false;
  return true;
}

// Calls f on the systems in the order they were added. An exception is logged and the next system
// still gets its turn. The loop goes by index and rereads the size, so a callback may add a
// system, which is then reached in the same pass.
void Engine::ForSystems(const char* moment, const std::function<void(EngineSystem&)>& f) {
  for (std::size_t i = 0; i < systems_.size(); ++i) {
    EngineSystem& s = *systems_[i];
    try {
      f(s);
    } catch (const std::exception& e) {
      log_.Error(core::Format("Exception in system {0}.{1}: {2}", TypeNameOf(typeid(s)), moment, e.what()));
    } catch (...) {
      log_.Error(core::Format("Exception in system {0}.{1}: unknown exception", TypeNameOf(typeid(s)), moment));
    }
  }
}

EngineSystem& Engine::AddSystem(std::unique_ptr<EngineSystem> system) {
  EngineSystem& ref = *system;
  // Stored before OnAttach, so the system already receives callbacks while attaching. If OnAttach
  // throws, the error is logged and the system stays registered.
  systems_.push_back(std::move(system));
  try {
    ref.OnAttach(*this);
  } catch (const std::exception& e) {
    log_.Error(core::Format("Exception in system {0}.OnAttach: {1}", TypeNameOf(typeid(ref)), e.what()));
  } catch (...) {
    log_.Error(core::Format("Exception in system {0}.OnAttach: unknown exception", TypeNameOf(typeid(ref))));
  }
  return ref;
}

// ---------------------------------------------------------------- objects

SceneObject& Engine::NewObject(std::string name, bool isTemplate, int scene) {
  objects_.push_back(std::unique_ptr<SceneObject>(
      new SceneObject(*this, std::move(name), isTemplate, nextObjectId_++, scene)));
  return *objects_.back();
}

SceneObject& Engine::CreateObject(std::string name, SceneObject* parent) {
  if (parent && !parent->isTemplate_ && !parent->dead_) return parent->CreateChild(std::move(name));
  if (parent)
    log_.Error(core::Format("CreateObject: '{0}' cannot go under '{1}' (a template or destroyed); "
                            "created as a root",
                            name, parent->name_));
  return NewObject(std::move(name), false, scenes_.ActiveScene().handle);
}

std::size_t Engine::ObjectCount() const {
  return static_cast<std::size_t>(std::count_if(objects_.begin(), objects_.end(), [](const auto& o) {
    return !o->isTemplate_ && !o->dead_;
  }));
}

void Engine::ComponentAttached(Component& c) { Refresh(c); }

void Engine::AddToPasses(Component& c) {
  // The cast below is unchecked, so managed_ may be set only on a ManagedBehaviour.
  if (c.managed_) {
    updates_.Register(static_cast<ManagedBehaviour*>(&c));
    return;
  }
  if (c.passes_ & Component::kFixedPass) fixedList_.Add(&c);
  if (c.passes_ & Component::kUpdatePass) updateList_.Add(&c);
  if (c.passes_ & Component::kLatePass) lateList_.Add(&c);
}

void Engine::RemoveFromPasses(Component& c) {
  if (c.managed_) {
    updates_.Unregister(static_cast<ManagedBehaviour*>(&c));
    return;
  }
  // The pass bits must be the same as when the component was added; a bit cleared in between would
  // leave its pointer in a list.
  if (c.passes_ & Component::kFixedPass) fixedList_.Remove(&c);
  if (c.passes_ & Component::kUpdatePass) updateList_.Remove(&c);
  if (c.passes_ & Component::kLatePass) lateList_.Remove(&c);
}

// Brings a component in line with its flags and can be called after any change, since live_
// records what has already been done. Awake depends only on the object being active: a disabled
// component on an active object gets Awake but no OnEnable. Templates and destroyed components are
// left alone.
void Engine::Refresh(Component& c) {
  SceneObject& o = *c.object_;
  if (c.destroyed_ || o.isTemplate_ || o.dead_) return;
  if (!c.awakened_) {
    if (!o.activeInHierarchy_) return;  // Awake waits for the first activation
    if (batchDepth_ > 0) {
      // The flag keeps a component from entering the queue twice. EndBatch calls Refresh again
      // once the hierarchy is complete.
      if (!c.awaitingBatch_) {
        c.awaitingBatch_ = true;
        batchQueue_.emplace_back(&c);
      }
      return;
    }
    // Set before the call, so a Refresh triggered from inside Awake does not run Awake a second
    // time.
    c.awakened_ = true;
    Guard(&c, "Awake", [&] { c.Awake(); });
    if (c.destroyed_ || o.dead_) return;
  }
  // Worked out after Awake, which may have disabled the component or deactivated its object.
  const bool want = c.enabled_ && o.activeInHierarchy_ && !c.markedForDestroy_;
  if (want && !c.live_) {
    // Changed before OnEnable, so a component that disables itself in there goes through the other
    // branch at once and leaves the passes properly.
    c.live_ = true;
    AddToPasses(c);
    if (!c.started_) pendingStarts_.emplace_back(&c);
    Guard(&c, "OnEnable", [&] { c.OnEnable(); });
  } else if (!want && c.live_) {
    c.live_ = false;
    RemoveFromPasses(c);
    Guard(&c, "OnDisable", [&] { c.OnDisable(); });
    c.StopAllTasks();
  }
}

void Engine::RefreshHierarchy(SceneObject& root) {
  // One scratch list used as a stack: a callback that activates something else appends past
  // our part and trims back, so pooled objects going on and off allocate nothing.
  std::vector<SceneObject*>& subtree = hierarchyScratch_;
  const std::size_t begin = subtree.size();
  CollectSubtree(root, subtree);
  const std::size_t end = subtree.size();
  // All active flags are settled before the first callback below, so a callback never sees a
  // half-updated subtree. Indices are used because a nested call can make the shared vector
  // reallocate.
  for (std::size_t k = begin; k < end; ++k) {
    SceneObject* o = subtree[k];
    Transform* parent = o->transform_.parent_;
    o->activeInHierarchy_ = o->activeSelf_ && (!parent || parent->object_->activeInHierarchy_);
  }
  for (std::size_t k = begin; k < end; ++k) {
    SceneObject* o = subtree[k];
    if (o->dead_) continue;
    // The size is read again each time, as a callback may attach or remove components.
    for (std::size_t i = 0; i < o->components_.size(); ++i) Refresh(*o->components_[i]);
  }
  subtree.resize(begin);
}

// Batches nest, and only the outermost end releases the waiting components. The queue is swapped
// out before use because Awake may open a batch of its own and queue more; the outer loop goes on
// until none are left.
void Engine::EndBatch() {
  if (--batchDepth_ > 0) return;
  while (!batchQueue_.empty()) {
    std::vector<Weak<Component>> queue;
    queue.swap(batchQueue_);
    for (auto& w : queue) {
      if (Component* c = w.Get()) {
        c->awaitingBatch_ = false;
        Refresh(*c);
      }
    }
  }
}

// A Start that enables other components queues them for the next round. Should 64 rounds not be
// enough, the rest wait for the next call.
void Engine::RunPendingStarts() {
  for (int round = 0; round < kMaxStartRounds && !pendingStarts_.empty(); ++round) {
    std::vector<Weak<Component>> batch;
    batch.swap(pendingStarts_);
    for (auto& w : batch) {
      Component* c = w.Get();
      // A component switched off and on again before its Start is queued twice; started_ makes the
      // second entry do nothing.
      if (!c || c->started_ || !c->live_) continue;  // re-queued when enabled again
      c->started_ = true;
      Guard(c, "Start", [c] { c->Start(); });
    }
  }
}

// Copies one object, then its living children under the copy, and records original and copy in the
// map. It must run inside a batch, or Awake would fire while the hierarchy is still partly built.
SceneObject& Engine::CloneHierarchy(const SceneObject& original, SceneObject* parent, CloneMap& map) {
  SceneObject& o = parent ? parent->CreateChild(original.name_)
                          : NewObject(original.name_, false, scenes_.ActiveScene().handle);
  o.tag_ = original.tag_;
  o.layer_ = original.layer_;
  o.activeSelf_ = original.activeSelf_;
  // Must be right before components are attached, since Refresh reads it to decide whether Awake
  // is due.
  o.activeInHierarchy_ = o.activeSelf_ && (!parent || parent->activeInHierarchy_);
  o.transform_.localPosition_ = original.transform_.localPosition_;
  o.transform_.localRotation_ = original.transform_.localRotation_;
  o.transform_.localScale_ = original.transform_.localScale_;
  map.objects_[&original] = &o;
  for (const auto& source : original.components_) {
    if (source->destroyed_) continue;
    if (!source->cloner_) {
      log_.Error(core::Format("Instantiate: {0} on '{1}' cannot be copied (no copy constructor); "
                              "left out of the copy",
                              source->TypeName(), original.name_));
      continue;
    }
    std::unique_ptr<Component> copy;
    try {
      copy = source->cloner_(*source);
    } catch (const std::exception& e) {
      ReportException(source.get(), "copy", e.what());
      continue;
    }
    // The pointer is recorded before Attach takes ownership and leaves copy empty.
    map.components_[source.get()] = copy.get();
    map.order_.push_back(copy.get());
    o.Attach(std::move(copy), source->cloner_);
  }
  for (const Transform* child : original.transform_.children_)
    if (!child->object_->dead_) CloneHierarchy(*child->object_, &o, map);
  return o;
}

SceneObject& Engine::Instantiate(const SceneObject& original) {
  return InstantiateWith(original, nullptr, nullptr, nullptr, false, nullptr);
}

SceneObject& Engine::Instantiate(const SceneObject& original, const core::Vector3& position,
                                 const core::Quaternion& rotation) {
  return InstantiateWith(original, &position, &rotation, nullptr, true, nullptr);
}

SceneObject& Engine::Instantiate(const SceneObject& original, const core::Vector3& position,
                                 const core::Quaternion& rotation, Transform* parent) {
  return InstantiateWith(original, &position, &rotation, parent, true, nullptr);
}

SceneObject& Engine::Instantiate(const SceneObject& original, Transform* parent, bool keepWorld) {
  return InstantiateWith(original, nullptr, nullptr, parent, keepWorld, nullptr);
}

// The batch holds Awake back until the copy has its pose, parent and fixed-up references. If
// position is given, rotation must be too, as it is dereferenced without a check.
SceneObject& Engine::InstantiateWith(const SceneObject& original, const core::Vector3* position,
                                     const core::Quaternion* rotation, Transform* parent,
                                     bool keepWorld, CloneMap* mapOut) {
  BeginBatch();
  CloneMap local;
  CloneMap& map = mapOut ? *mapOut : local;
  SceneObject& copy = CloneHierarchy(original, nullptr, map);
  // Only the root is renamed, so "Enemy" becomes "Enemy(Clone)" while its children keep their
  // names.
  copy.name_ = original.name_ + "(Clone)";
  Transform& t = copy.transform_;
  if (position) {
    // An explicit world pose.
    t.localPosition_ = *position;
    t.localRotation_ = glm::normalize(*rotation);
  } else if (parent && keepWorld) {
    // The copy is still a root here, so its local values are its world values, and it takes over
    // the original's world pose before SetParent. Without keepWorld it keeps the original's local
    // pose.
    t.localPosition_ = original.transform_.Position();
    t.localRotation_ = original.transform_.Rotation();
    t.localScale_ = original.transform_.LossyScale();
  }
  if (parent) t.SetParent(parent, keepWorld);
  // Runs once all copies exist, so a component can swap a reference to any copied component
  // through the map, even one later in the hierarchy.
  for (Component* c : map.order_) Guard(c, "OnCloned", [&] { c->OnCloned(map); });
  EndBatch();
  return copy;
}

// Returns null for a component outside the copied hierarchy or one that was left out, so the
// caller can tell that there is nothing to swap.
Component* Engine::CopyOf(const Component& original, const CloneMap& map) const {
  auto it = map.components_.find(&original);
  return it == map.components_.end() ? nullptr : it->second;
}

// Only queues the object. Without a valid positive delay it is marked at once but keeps existing
// until ProcessDestroyQueue. Due times are in game time, so a delay stands still while the time
// scale is 0.
void Engine::Destroy(SceneObject& object, float delay) {
  if (object.dead_) return;
  const double d = (delay > 0.0f && std::isfinite(delay)) ? delay : 0.0;
  if (d == 0.0) object.markedForDestroy_ = true;
  destroyQueue_.push_back({&object, {}, clock_.TimeAsDouble() + d});
}

void Engine::Destroy(Component& component, float delay) {
  if (component.destroyed_) return;
  const double d = (delay > 0.0f && std::isfinite(delay)) ? delay : 0.0;
  if (d == 0.0) component.markedForDestroy_ = true;
  destroyQueue_.push_back({{}, &component, clock_.TimeAsDouble() + d});
}

void Engine::ProcessDestroyQueue() {
  for (int round = 0; round < kMaxDestroyRounds && !destroyQueue_.empty(); ++round) {
    const double now = clock_.TimeAsDouble() + kDueTolerance;
    std::vector<DestroyRequest> due;
    std::vector<DestroyRequest> later;
    for (auto& r : destroyQueue_) (r.due <= now ? due : later).push_back(std::move(r));
    // Replaced before the callbacks run, so requests they make land in the live queue and the next
    // round takes those already due. What remains after the last round waits for the next frame.
    destroyQueue_ = std::move(later);
    if (due.empty()) break;
    for (auto& r : due) {
      if (SceneObject* o = r.object.Get())
        DestroyObjectNow(*o);
      else if (Component* c = r.component.Get())
        DestroyComponentNow(*c);
    }
  }
  RemoveDeadObjects();
}

// Works in passes over the subtree: mark everything dead, disable everything, then send OnDestroy.
// Thus no component gets OnDestroy while another in the subtree is still enabled. The memory stays
// until RemoveDeadObjects.
void Engine::DestroyObjectNow(SceneObject& root) {
  if (root.dead_) return;
  std::vector<SceneObject*> subtree;
  CollectSubtree(root, subtree);
  for (SceneObject* o : subtree) {
    o->dead_ = true;
    o->markedForDestroy_ = true;
  }
  for (SceneObject* o : subtree) {
    for (std::size_t i = 0; i < o->components_.size(); ++i) {
      Component& c = *o->components_[i];
      c.markedForDestroy_ = true;
      if (!c.live_) continue;
      c.live_ = false;
      RemoveFromPasses(c);
      Guard(&c, "OnDisable", [&] { c.OnDisable(); });
      c.StopAllTasks();
    }
  }
  for (SceneObject* o : subtree) {
    SceneObject& obj = *o;
    ForSystems("OnObjectDestroyed", [&](EngineSystem& s) { s.OnObjectDestroyed(obj); });
    for (std::size_t i = 0; i < o->components_.size(); ++i) {
      Component& c = *o->components_[i];
      if (c.destroyed_) continue;
      // A component that never had Awake, such as one on a template, gets no OnDestroy either.
      if (c.awakened_) Guard(&c, "OnDestroy", [&] { c.OnDestroy(); });
      c.destroyed_ = true;
      // Scheduled calls keep a raw pointer to the component, so they must go before its memory
      // does. Tasks are stopped a second time because OnDestroy may have started some.
      delayedCalls_.CancelAll(c);
      c.StopAllTasks();
    }
  }
  // Only the root is cut from its parent; links within the dead subtree stay as they are.
  if (Transform* parent = root.transform_.parent_) {
    std::erase(parent->children_, &root.transform_);
    root.transform_.parent_ = nullptr;
    ++parent->changeCount_;
  }
  if (root.isTemplate_) std::erase(templates_.templates_, &root);
  hasDeadObjects_ = true;
}

// Unlike an object, a component is freed right here by the final erase, so c must not be used
// after the call.
void Engine::DestroyComponentNow(Component& c) {
  if (c.destroyed_) return;
  SceneObject& o = *c.object_;
  c.markedForDestroy_ = true;
  if (c.live_) {
    c.live_ = false;
    RemoveFromPasses(c);
    Guard(&c, "OnDisable", [&] { c.OnDisable(); });
  }
  c.StopAllTasks();
  ForSystems("OnComponentDestroyed", [&](EngineSystem& s) { s.OnComponentDestroyed(c); });
  if (c.awakened_) Guard(&c, "OnDestroy", [&] { c.OnDestroy(); });
  c.destroyed_ = true;
  delayedCalls_.CancelAll(c);
  c.StopAllTasks();
  // Searched for only now, because the callbacks above may have changed the component list and any
  // earlier position.
  auto it = std::find_if(o.components_.begin(), o.components_.end(),
                         [&](const auto& p) { return p.get() == &c; });
  if (it != o.components_.end()) o.components_.erase(it);
}

void Engine::RemoveDeadObjects() {
  if (!hasDeadObjects_) return;
  // Cleared first, so a destructor that kills more objects can set it again for a later sweep.
  hasDeadObjects_ = false;
  // Move the dead out first: their destructors may look at the engine's objects.
  std::vector<std::unique_ptr<SceneObject>> dead;
  std::vector<std::unique_ptr<SceneObject>> alive;
  alive.reserve(objects_.size());
  // Survivors keep their order, which is the creation order that Find and the tag searches follow.
  for (auto& o : objects_) (o->dead_ ? dead : alive).push_back(std::move(o));
  objects_ = std::move(alive);
  dead.clear();
}

void Engine::UnloadScene(int handle) {
  // Objects created by OnDestroy while unloading belong to the same scene: more rounds take them.
  for (int round = 0; round < kMaxDestroyRounds; ++round) {
    std::vector<SceneObject*> roots;
    // Picks roots by scene handle, so a tree moved to the persistent scene by DontDestroyOnLoad is
    // passed over.
    for (const auto& o : objects_)
      if (!o->dead_ && !o->isTemplate_ && o->scene_ == handle && !o->transform_.parent_)
        roots.push_back(o.get());
    if (roots.empty()) break;
    for (SceneObject* r : roots) DestroyObjectNow(*r);
  }
  RemoveDeadObjects();
}

void Engine::DontDestroyOnLoad(SceneObject& object) {
  if (object.isTemplate_ || object.dead_) return;
  std::vector<SceneObject*> subtree;
  // Starts from the topmost parent even when given a child, because UnloadScene goes by the root's
  // scene and would otherwise take the child along.
  CollectSubtree(object.transform_.Root().GetObject(), subtree);
  for (SceneObject* o : subtree) o->scene_ = scenes_.PersistentScene().handle;
}

bool Engine::Searchable(const SceneObject& o, bool includeInactive) const {
  return !o.isTemplate_ && !o.dead_ && scenes_.IsLoaded(o.scene_) &&
         (includeInactive || o.activeInHierarchy_);
}

// Without a slash, the first active object of that name is returned, at any depth. For
// "Arena/Gate/Door", roots named "Arena" are searched for "Gate/Door"; if one lacks an active
// match, the next root of that name is tried.
SceneObject* Engine::Find(std::string_view name) const {
  const std::size_t slash = name.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view rootName = name.substr(0, slash);
    for (const auto& o : objects_) {
      if (!Searchable(*o, false) || o->transform_.parent_ || o->name_ != rootName) continue;
      if (Transform* t = o->transform_.Find(name.substr(slash + 1)))
        if (t->object_->activeInHierarchy_) return t->object_;
    }
    return nullptr;
  }
  for (const auto& o : objects_)
    if (Searchable(*o, false) && o->name_ == name) return o.get();
  return nullptr;
}

SceneObject* Engine::FindWithTag(std::string_view tag) const {
  for (const auto& o : objects_)
    if (Searchable(*o, false) && o->tag_ == tag) return o.get();
  return nullptr;
}

std::vector<SceneObject*> Engine::FindObjectsWithTag(std::string_view tag) const {
  std::vector<SceneObject*> out;
  for (const auto& o : objects_)
    if (Searchable(*o, false) && o->tag_ == tag) out.push_back(o.get());
  return out;
}

}  // namespace engine
