/*
 * Turns each input snapshot into pointer callbacks on components and answers hit queries through
 * the same raycast. A frame arranges layout first, then handles touches, then the mouse, then
 * queued text, so hits are tested against arranged rects and text reaches the field left focused
 * by that frame's pointers. A press chooses its target and receivers once and keeps them under the
 * pointer id; later moves and the release go to that stored list, wherever the pointer is by then.
 * Callbacks may destroy or disable components, so receivers are held weakly and looked up again
 * before each call.
 */
#include "platform/ui/ui_system.hpp"

#include <algorithm>
#include <utility>

#include "platform/ui/layout.hpp"
#include "platform/ui/selectable.hpp"

namespace ui {

namespace {

bool IsHandler(engine::Component* c) {
  return dynamic_cast<IPointerDownHandler*>(c) || dynamic_cast<IPointerUpHandler*>(c) ||
         dynamic_cast<IPointerClickHandler*>(c) || dynamic_cast<IDragHandler*>(c);
}

// A non-interactable Selectable still counts here, because only its enabled state is asked. It
// therefore absorbs a press instead of passing it to a parent; PointerDown later leaves it out of
// the receivers.
bool HasLiveHandler(const engine::SceneObject& object) {
  for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
    engine::Component* c = object.ComponentAt(i);
    if (c && c->IsActiveAndEnabled() && IsHandler(c)) return true;
  }
  return false;
}

// Raycast targets of one canvas's subtree under the point, in drawing order (last is on top).
void Collect(const engine::SceneObject& object, const core::Vector2& point, std::vector<Graphic*>& out) {
  if (!object.ActiveInHierarchy()) return;
  for (const Canvas* c : object.GetComponents<Canvas>())
    if (!c->IsEnabled()) return;
  // Returning here drops the object and its whole subtree, so a nested group cannot switch
  // raycasts back on. A disabled group has no say.
  for (const CanvasGroup* g : object.GetComponents<CanvasGroup>())
    if (g->IsEnabled() && !g->blocksRaycasts) return;
  for (Graphic* g : object.GetComponents<Graphic>()) {
    if (!g->IsActiveAndEnabled() || !g->raycastTarget) continue;
    // A miss skips only this graphic. The children are still visited, so one that sticks out of
    // its parent's rect can be hit.
    if (const RectTransform* r = g->Rect(); r && r->Contains(point)) out.push_back(g);
  }
  for (const engine::Transform* child : object.GetTransform().Children()) Collect(child->GetObject(), point, out);
}

int Depth(const engine::SceneObject& object) {
  int depth = 0;
  for (const engine::Transform* t = object.GetTransform().Parent(); t; t = t->Parent()) ++depth;
  return depth;
}

}  // namespace

UiSystem& UiSystem::Of(engine::Engine& engine) {
  if (UiSystem* existing = engine.GetSystem<UiSystem>()) return *existing;
  return static_cast<UiSystem&>(engine.AddSystem(std::make_unique<UiSystem>()));
}

std::vector<Canvas*> UiSystem::RootCanvasesTopFirst() const {
  std::vector<Canvas*> roots;
  // Nested canvases are left out because Collect reaches them through their root; listing them as
  // well would report their graphics twice.
  for (const auto& w : canvases_)
    if (Canvas* c = w.Get(); c && c->IsActiveAndEnabled() && c->IsRootCanvas()) roots.push_back(c);
  // On equal sorting order the canvas whose object was created later is on top.
  std::sort(roots.begin(), roots.end(), [](const Canvas* a, const Canvas* b) {
    if (a->sortingOrder != b->sortingOrder) return a->sortingOrder > b->sortingOrder;
    return a->GetObject().Id() > b->GetObject().Id();
  });
  return roots;
}

std::vector<Graphic*> UiSystem::RaycastAll(const core::Vector2& screenPoint) const {
  std::vector<Graphic*> out;
  for (const Canvas* canvas : RootCanvasesTopFirst()) {
    std::vector<Graphic*> drawn;
    Collect(canvas->GetObject(), screenPoint, drawn);
    // Collect lists bottom to top, so each canvas is appended reversed. If the top canvas draws A
    // then B and the one below draws C, the result is B, A, C.
    out.insert(out.end(), drawn.rbegin(), drawn.rend());
  }
  return out;
}

Graphic* UiSystem::GraphicAt(const core::Vector2& screenPoint) const {
  const std::vector<Graphic*> hits = RaycastAll(screenPoint);
  return hits.empty() ? nullptr : hits.front();
}

engine::SceneObject* UiSystem::ElementAt(const core::Vector2& screenPoint) const {
  Graphic* top = GraphicAt(screenPoint);
  if (!top) return nullptr;
  for (engine::Transform* t = &top->GetTransform(); t; t = t->Parent()) {
    engine::SceneObject& o = t->GetObject();
    // Tested before the canvas check below, so a handler on the root canvas object itself can
    // still receive the press.
    if (HasLiveHandler(o)) return &o;
    // Presses do not bubble out of the canvas they hit.
    if (const Canvas* c = o.GetComponent<Canvas>(); c && c->IsRootCanvas()) break;
  }
  // Without a handler the graphic's own object is the target. A plain panel thus blocks what lies
  // behind it, and pressing it still takes the focus from an input field.
  return &top->GetObject();
}

bool UiSystem::IsPointerOverElement(int pointerId) const {
  if (!engine_) return false;
  engine::Input& input = engine_->Input();
  if (pointerId == kMousePointerId) return GraphicAt(input.MousePosition()) != nullptr;
  for (const engine::Touch& t : input.Touches())
    if (t.fingerId == pointerId) return GraphicAt(t.position) != nullptr;
  return false;
}

engine::SceneObject* UiSystem::PressedElement(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : it->second.target.Get();
}

void UiSystem::SetFocus(InputField* field) {
  InputField* old = focused_.Get();
  if (old == field) return;
  // The focus moves before the event is raised, so an onEndEdit listener already sees the new
  // field, and a listener that sets the same focus again returns early above.
  focused_ = field;
  if (old) old->onEndEdit.Raise(*old, "onEndEdit", old->Text());
}

void UiSystem::TypeText(std::string_view utf8) { typed_ += utf8; }

// Depth is the number of ancestors, so a group at depth 2 is arranged before one at depth 5. The
// stable sort keeps registration order among groups of equal depth.
void UiSystem::UpdateLayout() {
  std::vector<std::pair<int, LayoutGroup*>> groups;
  for (const auto& w : layouts_)
    if (LayoutGroup* g = w.Get(); g && g->IsActiveAndEnabled()) groups.emplace_back(Depth(g->GetObject()), g);
  // Outer groups first, so a group sized by its parent arranges its own children afterwards.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [depth, g] : groups) g->Arrange();
}

void UiSystem::AfterInputSnapshot() {
  if (!engine_) return;
  UpdateLayout();
  engine::Input& input = engine_->Input();
  const std::vector<engine::Touch> touches = input.Touches();
  for (const engine::Touch& t : touches) {
    switch (t.phase) {
      case engine::TouchPhase::Began:
        PointerDown(t.fingerId, t.position);
        break;
      case engine::TouchPhase::Moved:
      case engine::TouchPhase::Stationary:
        PointerMove(t.fingerId, t.position);
        break;
      case engine::TouchPhase::Ended:
        PointerUp(t.fingerId, t.position, false);
        break;
      case engine::TouchPhase::Canceled:
        PointerUp(t.fingerId, t.position, true);
        break;
    }
  }
  // A held finger that is gone from the input without an end (the input was reset) is cancelled.
  std::vector<int> vanished;
  // The ids are gathered first because PointerUp erases from pointers_, which must not happen
  // while this loop walks it. The mouse is skipped since it is not among the touches and would
  // otherwise count as vanished while held.
  for (const auto& [id, state] : pointers_) {
    if (id == kMousePointerId) continue;
    if (std::none_of(touches.begin(), touches.end(), [id](const engine::Touch& t) { return t.fingerId == id; }))
      vanished.push_back(id);
  }
  for (int id : vanished) PointerUp(id, pointers_[id].lastPosition, true);

  const core::Vector2 mouse = input.MousePosition();
  // Down comes before up, so a press and release reported in the same frame can still make a
  // click. Right after a press the move does nothing, as PointerDown has just stored this
  // position.
  if (input.GetMouseButtonDown(0)) PointerDown(kMousePointerId, mouse);
  if (input.GetMouseButton(0)) PointerMove(kMousePointerId, mouse);
  if (input.GetMouseButtonUp(0)) PointerUp(kMousePointerId, mouse, false);

  if (!typed_.empty()) {
    // The queue is emptied before delivery, so text queued by a listener during Type waits for the
    // next frame. With no focused field the text is dropped.
    const std::string text = std::exchange(typed_, {});
    if (InputField* field = focused_.Get()) field->Type(text);
  }
}

void UiSystem::PointerDown(int id, const core::Vector2& position) {
  // A second press of an id still held first cancels the old one: its receivers get OnPointerUp
  // but no click.
  if (pointers_.count(id)) PointerUp(id, position, true);
  engine::SceneObject* target = ElementAt(position);
  // A press on nothing has a null target and so also clears the focus. This runs before the
  // handlers, so onEndEdit precedes the new press's OnPointerDown.
  if (InputField* field = focused_.Get(); field && &field->GetObject() != target) SetFocus(nullptr);

  PointerState state;
  state.target = target;
  state.pressPosition = state.lastPosition = position;
  // A target under a non-interactable group is still stored, but without receivers, so the press
  // is swallowed.
  if (target && GroupsAllowInteraction(*target)) {
    for (std::size_t i = 0; i < target->ComponentCount(); ++i) {
      engine::Component* c = target->ComponentAt(i);
      if (!c || !c->IsActiveAndEnabled() || !IsHandler(c)) continue;
      if (auto* s = dynamic_cast<Selectable*>(c); s && !s->IsInteractable()) continue;
      state.receivers.emplace_back(c);
    }
  }
  // Handlers run from this copy, after the state is stored, so PressedElement already answers for
  // this press inside OnPointerDown.
  const std::vector<engine::Weak<engine::Component>> receivers = state.receivers;
  pointers_[id] = std::move(state);

  const PointerEventData data{id, position, position, core::Vector2(0.0f)};
  for (const auto& w : receivers) {
    engine::Component* c = w.Get();
    if (!c || !c->IsActiveAndEnabled()) continue;
    if (auto* h = dynamic_cast<IPointerDownHandler*>(c))
      engine_->Guard(c, "OnPointerDown", [&] { h->OnPointerDown(data); });
  }
}

void UiSystem::PointerMove(int id, const core::Vector2& position) {
  auto it = pointers_.find(id);
  if (it == pointers_.end() || it->second.lastPosition == position) return;
  const PointerEventData data{id, position, it->second.pressPosition, position - it->second.lastPosition};
  // Updated before the handlers run, so each delta covers only the step since the last move: from
  // x 10 to 14 to 15 gives 4, then 1.
  it->second.lastPosition = position;
  const std::vector<engine::Weak<engine::Component>> receivers = it->second.receivers;
  for (const auto& w : receivers) {
    engine::Component* c = w.Get();
    if (!c || !c->IsActiveAndEnabled()) continue;
    if (auto* h = dynamic_cast<IDragHandler*>(c)) engine_->Guard(c, "OnDrag", [&] { h->OnDrag(data); });
  }
}

void UiSystem::PointerUp(int id, const core::Vector2& position, bool canceled) {
  auto it = pointers_.find(id);
  if (it == pointers_.end()) return;
  const PointerState state = std::move(it->second);
  pointers_.erase(it);

  const PointerEventData data{id, position, state.pressPosition, position - state.lastPosition};
  // Interactability is not asked again here, so a control switched off while held still learns
  // that its press ended. The click loop below does ask.
  for (const auto& w : state.receivers) {
    engine::Component* c = w.Get();
    if (!c || !c->IsActiveAndEnabled()) continue;
    if (auto* h = dynamic_cast<IPointerUpHandler*>(c)) engine_->Guard(c, "OnPointerUp", [&] { h->OnPointerUp(data); });
  }
  if (canceled) return;
  engine::SceneObject* pressed = state.target.Get();
  // The hit test runs after the OnPointerUp handlers, so one that hides or moves the object
  // prevents the click. Pressing a button's label and releasing on its edge still counts, because
  // both resolve to the button's object.
  if (!pressed || ElementAt(position) != pressed || !GroupsAllowInteraction(*pressed)) return;
  for (const auto& w : state.receivers) {
    engine::Component* c = w.Get();
    if (!c || !c->IsActiveAndEnabled()) continue;
    if (auto* s = dynamic_cast<Selectable*>(c); s && !s->IsInteractable()) continue;
    if (auto* h = dynamic_cast<IPointerClickHandler*>(c))
      engine_->Guard(c, "OnPointerClick", [&] { h->OnPointerClick(data); });
  }
}

}  // namespace ui
