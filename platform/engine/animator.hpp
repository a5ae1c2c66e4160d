// A simple animator model that gameplay drives: named states with lengths on layers, parameters,
// transitions on parameters, and animation events fired at times within a state. Time advances
// with the engine clock in the animator's Update; nothing is rendered.
#pragma once

#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/engine/scene_object.hpp"

namespace engine {

// Fired when a state's time passes `time` (seconds from the state's start). The event calls the
// method registered under `function` (Component::RegisterInvokable) on every component of the
// animator's object, and the animator's own listener.
struct AnimationEvent {
  float time = 0.0f;
  std::string function;
  std::string argument;
};

struct AnimatorStateDef {
  std::string name;
  float length = 1.0f;  // seconds at speed 1
  bool loop = false;
  float speed = 1.0f;
  std::vector<AnimationEvent> events;
};

enum class ConditionMode { If, IfNot, Greater, Less, Equals, NotEquals };

struct TransitionCondition {
  std::string parameter;
  ConditionMode mode = ConditionMode::If;  // a trigger uses If and is consumed by the transition
  float threshold = 0.0f;
};

struct AnimatorTransition {
  std::string from;  // empty: from any state
  std::string to;
  std::vector<TransitionCondition> conditions;
  // Only once the source state reached this normalized time (negative: any time).
  float exitTime = -1.0f;
};

struct AnimatorStateInfo {
  std::string name;
  float length = 0.0f;  // seconds, at the state's speed
  float normalizedTime = 0.0f;  // 1 = one full play; grows beyond 1 for loops
  float speed = 1.0f;
  bool loop = false;
  bool IsName(std::string_view n) const { return name == n; }
};

class Animator : public Component {
 public:
  struct PlayRecord {
    std::string state;
    int layer;
    float normalizedTime;
    float time;  // engine time of the call
  };
  struct EventRecord {
    std::string function;
    std::string state;
    float time;
  };

  // Layer 0 exists from the start.
  Animator();

  int AddLayer(std::string name, float weight = 1.0f);
  int LayerCount() const { return static_cast<int>(layers_.size()); }
  int GetLayerIndex(std::string_view name) const;
  float GetLayerWeight(int layer) const;
  void SetLayerWeight(int layer, float weight);
  // The first state added to a layer is its default state.
  void AddState(AnimatorStateDef state, int layer = 0);
  bool HasState(std::string_view name, int layer = 0) const;
  void AddTransition(AnimatorTransition transition, int layer = 0);

  // Plays a state from a normalized time (0 when not given); layer -1 means the first layer
  // that has the state. An unknown state logs a warning and changes nothing.
  void Play(std::string_view state, int layer = -1,
            float normalizedTime = -std::numeric_limits<float>::infinity());
  // No blending in this model: the same as Play from the start.
  void CrossFade(std::string_view state, float duration, int layer = -1);
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  float StateLength(std::string_view state, int layer = 0) const;

  void SetInteger(std::string_view name, int value);
  int GetInteger(std::string_view name) const;
  void SetFloat(std::string_view name, float value);
  float GetFloat(std::string_view name) const;
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  bool IsTriggerSet(std::string_view name) const;

  float speed = 1.0f;

  // The latest plays and fired events, oldest first (older ones are dropped past a few hundred).
  const std::vector<PlayRecord>& Plays() const { return plays_; }
  const std::vector<EventRecord>& FiredEvents() const { return fired_; }
  void SetEventListener(std::function<void(const AnimationEvent&)> listener) {
    listener_ = std::move(listener);
  }

  // Advances every layer by the frame time (called by the engine as Update).
  void Update() override;
  // Advances by an explicit amount of seconds (tests, or a manual update mode).
  void Advance(float seconds);

 private:
  struct Trigger {};
  using Param = std::variant<int, float, bool, Trigger>;
  struct Layer {
    std::string name;
    float weight;
    std::vector<AnimatorStateDef> states;
    std::vector<AnimatorTransition> transitions;
    int current = -1;
    float time = 0.0f;  // seconds into the current state
  };
  const AnimatorStateDef* Find(const Layer& layer, std::string_view name, int* index = nullptr) const;
  void Enter(int layer, int state, float normalizedTime);
  void FireEvents(int layer, float from, float to);
  void CheckTransitions(int layer);
  bool ConditionHolds(const TransitionCondition& c) const;

  std::vector<Layer> layers_;
  std::map<std::string, Param, std::less<>> params_;
  std::vector<PlayRecord> plays_;
  std::vector<EventRecord> fired_;
  std::function<void(const AnimationEvent&)> listener_;
};

}  // namespace engine
