/*
 * Runs one current state per layer and moves it along with scaled time. Advance adds the time,
 * fires the events that were passed, then checks transitions, layer by layer in index order. Play
 * and transitions both switch states through Enter, which also fires events at the entry point.
 * Parameters are shared by all layers, so a trigger consumed on one layer is gone for the layers
 * after it. Event handlers run in the middle of this and may call back into the animator.
 */
#include "platform/engine/animator.hpp"

#include "platform/engine/detail/history.hpp"

#include <cmath>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"

namespace engine {

Animator::Animator() { layers_.push_back({"Base Layer", 1.0f, {}, {}, -1, 0.0f}); }

int Animator::AddLayer(std::string name, float weight) {
  layers_.push_back({std::move(name), weight, {}, {}, -1, 0.0f});
  return static_cast<int>(layers_.size()) - 1;
}

int Animator::GetLayerIndex(std::string_view name) const {
  for (std::size_t i = 0; i < layers_.size(); ++i)
    if (layers_[i].name == name) return static_cast<int>(i);
  return -1;
}

float Animator::GetLayerWeight(int layer) const {
  return layer >= 0 && layer < LayerCount() ? layers_[static_cast<std::size_t>(layer)].weight : 0.0f;
}

void Animator::SetLayerWeight(int layer, float weight) {
  if (layer >= 0 && layer < LayerCount()) layers_[static_cast<std::size_t>(layer)].weight = weight;
}

void Animator::AddState(AnimatorStateDef state, int layer) {
  if (layer < 0 || layer >= LayerCount()) return;
  Layer& l = layers_[static_cast<std::size_t>(layer)];
  l.states.push_back(std::move(state));
  // The default state is set directly instead of through Enter, so adding it fires no events.
  if (l.current < 0) {
    l.current = 0;
    l.time = 0.0f;
  }
}

bool Animator::HasState(std::string_view name, int layer) const {
  return layer >= 0 && layer < LayerCount() && Find(layers_[static_cast<std::size_t>(layer)], name);
}

void Animator::AddTransition(AnimatorTransition transition, int layer) {
  if (layer >= 0 && layer < LayerCount())
    layers_[static_cast<std::size_t>(layer)].transitions.push_back(std::move(transition));
}

// The first match wins: a second state with the same name on a layer cannot be reached by name.
// `index` is left untouched when nothing matches.
const AnimatorStateDef* Animator::Find(const Layer& layer, std::string_view name, int* index) const {
  for (std::size_t i = 0; i < layer.states.size(); ++i) {
    if (layer.states[i].name == name) {
      if (index) *index = static_cast<int>(i);
      return &layer.states[i];
    }
  }
  return nullptr;
}

void Animator::Play(std::string_view state, int layer, float normalizedTime) {
  int found = -1;
  int stateIndex = -1;
  // Any negative layer searches from layer 0 upwards and stops at the first layer that has the
  // state.
  if (layer < 0) {
    for (int i = 0; i < LayerCount() && found < 0; ++i)
      if (Find(layers_[static_cast<std::size_t>(i)], state, &stateIndex)) found = i;
  } else if (layer < LayerCount() && Find(layers_[static_cast<std::size_t>(layer)], state, &stateIndex)) {
    found = layer;
  }
  if (found < 0) {
    GetEngine().Log().Warning(core::Format("Animator.Play: state '{0}' not found (layer {1}) on '{2}'",
                                           state, layer, Name()));
    return;
  }
  // The default of minus infinity, NaN and negative values all start at 0. Values above 1 are
  // kept.
  const float start = std::isfinite(normalizedTime) && normalizedTime > 0.0f ? normalizedTime : 0.0f;
  // Recorded before Enter, because a handler fired there may call Play itself and its record must
  // come later.
  detail::AppendBounded(plays_, PlayRecord{std::string(state), found, start, GetEngine().Clock().Time()});
  Enter(found, stateIndex, start);
}

void Animator::CrossFade(std::string_view state, float /*duration*/, int layer) { Play(state, layer, 0.0f); }

// Needs valid layer and state indexes; callers check them. Normalized time is scaled by the
// unscaled length, so 0.25 of a 4 second state starts at 1 second.
void Animator::Enter(int layer, int state, float normalizedTime) {
  Layer& l = layers_[static_cast<std::size_t>(layer)];
  l.current = state;
  l.time = normalizedTime * l.states[static_cast<std::size_t>(state)].length;
  // Events at the entry time itself fire at once.
  FireEvents(layer, l.time - 1e-6f, l.time);
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  AnimatorStateInfo info;
  if (layer < 0 || layer >= LayerCount()) return info;
  const Layer& l = layers_[static_cast<std::size_t>(layer)];
  if (l.current < 0) return info;
  const AnimatorStateDef& s = l.states[static_cast<std::size_t>(l.current)];
  info.name = s.name;
  info.speed = s.speed;
  info.loop = s.loop;
  // A 3 second state at speed 1.5 reports 2 seconds. The animator's own speed is not included.
  info.length = s.speed > 0.0f ? s.length / s.speed : s.length;
  // The layer's time already includes the speed, so it is divided by the plain length. It is not
  // capped at the end, so a state that does not loop also passes 1. A state of length zero counts
  // as finished.
  info.normalizedTime = s.length > 0.0f ? l.time / s.length : 1.0f;
  return info;
}

float Animator::StateLength(std::string_view state, int layer) const {
  if (layer < 0 || layer >= LayerCount()) return 0.0f;
  const AnimatorStateDef* s = Find(layers_[static_cast<std::size_t>(layer)], state);
  if (!s) return 0.0f;
  return s->speed > 0.0f ? s->length / s->speed : s->length;
}

// Setting a parameter replaces its old value and type. A getter for another type then reads 0 or
// false, with no conversion.
void Animator::SetInteger(std::string_view name, int value) { params_[std::string(name)] = value; }
int Animator::GetInteger(std::string_view name) const {
  auto it = params_.find(name);
  return it != params_.end() && std::holds_alternative<int>(it->second) ? std::get<int>(it->second) : 0;
}
void Animator::SetFloat(std::string_view name, float value) { params_[std::string(name)] = value; }
float Animator::GetFloat(std::string_view name) const {
  auto it = params_.find(name);
  return it != params_.end() && std::holds_alternative<float>(it->second) ? std::get<float>(it->second)
                                                                          : 0.0f;
}
void Animator::SetBool(std::string_view name, bool value) { params_[std::string(name)] = value; }
bool Animator::GetBool(std::string_view name) const {
  auto it = params_.find(name);
  return it != params_.end() && std::holds_alternative<bool>(it->second) && std::get<bool>(it->second);
}
// A trigger is set as long as its entry exists; resetting it erases the entry.
void Animator::SetTrigger(std::string_view name) { params_[std::string(name)] = Trigger{}; }
void Animator::ResetTrigger(std::string_view name) {
  auto it = params_.find(name);
  // The type check keeps a reset from deleting an ordinary parameter of the same name.
  if (it != params_.end() && std::holds_alternative<Trigger>(it->second)) params_.erase(it);
}
bool Animator::IsTriggerSet(std::string_view name) const {
  auto it = params_.find(name);
  return it != params_.end() && std::holds_alternative<Trigger>(it->second);
}

bool Animator::ConditionHolds(const TransitionCondition& c) const {
  auto it = params_.find(c.parameter);
  // A parameter that was never set satisfies IfNot alone. Even Less than 5 fails, although
  // GetInteger would read 0.
  if (it == params_.end()) return c.mode == ConditionMode::IfNot;
  const Param& p = it->second;
  // Triggers and bools leave the number at 0 for the comparing modes, while numbers count as true
  // when they are not zero.
  float number = 0.0f;
  bool truth = false;
  if (std::holds_alternative<Trigger>(p)) {
    truth = true;
  } else if (const bool* b = std::get_if<bool>(&p)) {
    truth = *b;
  } else if (const int* i = std::get_if<int>(&p)) {
    number = static_cast<float>(*i);
    truth = *i != 0;
  } else {
    number = std::get<float>(p);
    truth = number != 0.0f;
  }
  switch (c.mode) {
    case ConditionMode::If: return truth;
    case ConditionMode::IfNot: return !truth;
    case ConditionMode::Greater: return number > c.threshold;
    case ConditionMode::Less: return number < c.threshold;
    case ConditionMode::Equals: return number == c.threshold;
    case ConditionMode::NotEquals: return number != c.threshold;
  }
  return false;
}

// Takes the first transition in the order added that passes every test, so at most one is taken
// per call.
void Animator::CheckTransitions(int layer) {
  Layer& l = layers_[static_cast<std::size_t>(layer)];
  if (l.current < 0) return;
  const AnimatorStateDef& s = l.states[static_cast<std::size_t>(l.current)];
  const float normalized = s.length > 0.0f ? l.time / s.length : 1.0f;
  for (const AnimatorTransition& t : l.transitions) {
    if (!t.from.empty() && t.from != s.name) continue;
    // Without this, a transition from any state would restart its own target on each check while
    // its conditions hold. A transition that names its source may still lead back to it.
    if (t.from.empty() && t.to == s.name) continue;
    // With exit time 0.9 and a length of 2 seconds, this waits until 1.8 seconds.
    if (t.exitTime >= 0.0f && normalized < t.exitTime) continue;
    bool all = true;
    for (const TransitionCondition& c : t.conditions) all = all && ConditionHolds(c);
    if (!all) continue;
    int target = -1;
    // An unknown target is skipped before triggers are consumed, so a later transition can still
    // use them.
    if (!Find(l, t.to, &target)) continue;
    // Triggers are cleared before Enter, so handlers for entry events already see them as unset.
    for (const TransitionCondition& c : t.conditions)
      if (IsTriggerSet(c.parameter)) ResetTrigger(c.parameter);
    Enter(layer, target, 0.0f);
    // Enter may have run handlers that changed the transitions, so the loop must not continue.
    return;
  }
}

// Covers times after `from` up to and including `to`, so adjoining steps neither repeat nor miss
// an event. Time standing still or running backwards fires nothing.
void Animator::FireEvents(int layer, float from, float to) {
  // Copy what is needed: a handler may change states.
  const Layer& l = layers_[static_cast<std::size_t>(layer)];
  if (l.current < 0 || to <= from) return;
  const AnimatorStateDef state = l.states[static_cast<std::size_t>(l.current)];
  if (state.events.empty()) return;
  std::vector<const AnimationEvent*> due;
  // `due` points into this local copy, which stays valid whatever the handlers do to the layer.
  std::vector<AnimationEvent> events = state.events;
  for (const AnimationEvent& e : events) {
    if (state.loop && state.length > 0.0f) {
      // Layer time keeps growing over loops, so each cycle touched is tested. With length 2 and an
      // event at 0.5, a step from 1.9 to 2.6 covers cycles 0 and 1 and fires at 2.5. A long step
      // can fire the same event several times.
      const double firstCycle = std::floor(from / state.length);
      const double lastCycle = std::floor(to / state.length);
      for (double k = firstCycle; k <= lastCycle; k += 1.0) {
        const double at = k * state.length + e.time;
        if (at > from && at <= to) due.push_back(&e);
      }
    } else if (e.time > from && e.time <= to && e.time <= state.length) {
      due.push_back(&e);
    }
  }
  // Events run in list order, not by time. If a handler switches state, the rest of the old
  // state's due events still follow.
  for (const AnimationEvent* e : due) {
    detail::AppendBounded(fired_, EventRecord{e->function, state.name, GetEngine().Clock().Time()});
    SceneObject& o = GetObject();
    // The count is read again each round because a called method may add or remove components.
    for (std::size_t i = 0; i < o.ComponentCount(); ++i) {
      if (Component* c = o.ComponentAt(i)) c->CallMethod(e->function);
    }
    if (listener_) {
      // The copy keeps the callable alive if the listener replaces itself during the call.
      auto listener = listener_;
      GetEngine().Guard(this, "animation event", [&] { listener(*e); });
    }
  }
}

void Animator::Update() { Advance(GetEngine().Clock().DeltaTime()); }

void Animator::Advance(float seconds) {
  // Also rejects NaN. Transitions are not checked either, so a trigger set while the clock stands
  // still waits for the next positive step.
  if (!(seconds > 0.0f)) return;
  for (int i = 0; i < LayerCount(); ++i) {
    Layer& l = layers_[static_cast<std::size_t>(i)];
    if (l.current < 0) continue;
    const AnimatorStateDef& s = l.states[static_cast<std::size_t>(l.current)];
    const float from = l.time;
    l.time += seconds * speed * s.speed;
    FireEvents(i, from, l.time);
    // The current state is read afresh here, so if a handler just called Play, the new state's
    // transitions are the ones checked.
    CheckTransitions(i);
  }
}

}  // namespace engine
