/*
 * Resolves a binding string each time it is called, so it finds whatever object and component
 * exist at that moment. A binding that fails at some step logs a warning naming the context
 * component and returns. Guarded listener calls are handed to the Engine.
 */
#include "platform/ui/event.hpp"

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"

namespace ui::detail {

namespace {
bool TypeMatches(const std::string& typeName, std::string_view wanted) {
  if (typeName == wanted) return true;
  // "ui::Button" matches "Button", but "MyButton" does not, because "::" must stand right before
  // the wanted name.
  return typeName.size() > wanted.size() + 2 && typeName.ends_with(wanted) &&
         typeName.compare(typeName.size() - wanted.size() - 2, 2, "::") == 0;
}
}  // namespace

void CallBinding(const engine::Component& context, std::string_view target) {
  engine::Engine& engine = context.GetEngine();
  auto fail = [&](std::string_view why) {
    engine.Log().Warning(core::Format("{0} on '{1}': binding \"{2}\" {3}", context.TypeName(), context.Name(),
                                      target, why));
  };
  // Splitting from the end lets the path hold slashes and dots: "Menu/v1.2/Button.Click" gives
  // "Menu/v1.2", "Button" and "Click".
  const std::size_t dot = target.rfind('.');
  const std::size_t slash = dot == std::string_view::npos ? std::string_view::npos : target.rfind('/', dot);
  if (slash == std::string_view::npos || slash == 0 || dot == slash + 1 || dot + 1 == target.size()) {
    fail("is not of the form object/Component.Method");
    return;
  }
  const std::string_view objectPath = target.substr(0, slash);
  const std::string_view typeName = target.substr(slash + 1, dot - slash - 1);
  const std::string_view method = target.substr(dot + 1);
  engine::SceneObject* object = engine.Find(objectPath);
  if (!object) {
    fail("names no active object");
    return;
  }
  for (std::size_t i = 0; i < object->ComponentCount(); ++i) {
    engine::Component* c = object->ComponentAt(i);
    if (!c || c->IsMarkedForDestroy() || !TypeMatches(c->TypeName(), typeName)) continue;
    // The first component of a matching type decides; a later one of that type is not tried.
    if (c->CallMethod(method)) return;
    fail("names a method that component has not registered");
    return;
  }
  fail("names a component the object does not have");
}

void GuardListener(const engine::Component& context, const char* moment, const std::function<void()>& call) {
  context.GetEngine().Guard(&context, moment, call);
}

}  // namespace ui::detail
